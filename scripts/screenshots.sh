#!/usr/bin/env bash
# Renders the README's screenshots of the two windows from the real widgets, on Qt's
# offscreen platform, into docs/.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${CORVAN_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target corvan-screenshots
QT_QPA_PLATFORM=offscreen "$build/app/corvan-screenshots" docs
echo "Wrote docs/main-window.png and docs/folder-dialog.png"
