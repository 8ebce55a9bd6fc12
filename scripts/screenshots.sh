#!/usr/bin/env bash
# Refreshes docs/images/ (the README shows them). First the offscreen renderer draws the
# windows over sample data (the floating order and position windows, the communication
# settings and the others); then the terminal's demo runs without a display and its first
# session writes every picture it takes over them (scripts/demo.sh): the login dialog,
# every page of the main window, the ticket, the ladder and its parameters, the
# settlement, transfer, restriction and About windows. Needs fonts-wqy-microhei for the
# Chinese texts (scripts/packages.txt).
set -euo pipefail
source "$(dirname "$0")/lib/common.sh"
cd "$ROOT"

ensure_packages
configure_and_build "${CORVANE_BUILD_DIR:-build}" terminal_screenshots -DCMAKE_BUILD_TYPE=RelWithDebInfo
QT_QPA_PLATFORM=offscreen "$ROOT/${CORVANE_BUILD_DIR:-build}/tests/terminal_screenshots" "$ROOT/docs/images"
unset DISPLAY WAYLAND_DISPLAY
exec "$ROOT/scripts/demo.sh"
