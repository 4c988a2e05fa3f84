#!/usr/bin/env bash
# Renders docs/backup-progress.png: the real main window, offscreen, halfway through a backup
# that a throttled stand-in serves, taken by the backup tests' rendered-bar check.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${CORVAN_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target console_backup_tests corvan-standin
mkdir -p docs
QT_QPA_PLATFORM=offscreen CORVAN_STANDIN_EXE="$PWD/$build/standin/corvan-standin" \
  CORVAN_SCREENSHOT_DIR="$PWD/docs" \
  "$build/tests/console/console_backup_tests" \
  --gtest_filter='BackupCommandTest.TheRenderedBarMovesWhileAThrottledBackupRuns'
echo "Wrote docs/backup-progress.png"
