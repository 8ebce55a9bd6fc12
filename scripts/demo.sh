#!/usr/bin/env bash
# Builds the system and runs its main job, copy trading, against the stand-ins:
# the simulated broker (in-process, on a free loopback port, with its default
# accounts and instruments) serves a sample account and an order account; Tradehub loads the CTP
# adapter, Followcore follows the sample account, and another terminal's orders, trades
# and cancels on the sample account become hedge orders on the order account.
# Arguments go to copytrade_demo (--verbose shows the libraries' log lines, --keep keeps
# its program folder).
set -euo pipefail
source "$(dirname "$0")/lib/common.sh"
cd "$ROOT"
ensure_packages
configure_and_build build all -DCMAKE_BUILD_TYPE=RelWithDebInfo
echo
exec "$ROOT/build/bin/copytrade_demo" "$@"
