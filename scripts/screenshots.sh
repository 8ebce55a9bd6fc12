#!/usr/bin/env bash
# Renders the terminal's windows offscreen into docs/images/ (the README shows them): the
# login dialog, the main window on each of its pages, the market board over a few quotes,
# an order ticket, the price ladder and its parameters, the About box, the settlement,
# transfer, instrument list and restriction windows, the copy-trading view and contract
# pair editor, and the floating order and position windows. Views that are not built yet
# show their placeholders. Needs fonts-wqy-microhei for the Chinese texts.
set -euo pipefail
source "$(dirname "$0")/lib/common.sh"
cd "$ROOT"

ensure_packages
configure_and_build build terminal_screenshots -DCMAKE_BUILD_TYPE=RelWithDebInfo
QT_QPA_PLATFORM=offscreen "$ROOT/build/tests/terminal_screenshots" "$ROOT/docs/images"
