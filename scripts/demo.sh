#!/usr/bin/env bash
# Builds the system and runs its main job as far as it exists.
set -euo pipefail
source "$(dirname "$0")/lib/common.sh"
cd "$ROOT"
ensure_packages
configure_and_build build all -DCMAKE_BUILD_TYPE=RelWithDebInfo
echo
echo "The foundation is built (build/bin/). The copy-trading demo needs the gateway,"
echo "the CTP adapter, the simulated broker and the engine, which do not exist yet."
