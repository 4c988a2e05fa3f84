#!/usr/bin/env bash
# Installs the npm packages of the stand-in's client tests (tedious), pinned by the lock file.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=tests/standin/node
if [ -f "$dir/package-lock.json" ] && [ ! -d "$dir/node_modules" ]; then
  (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
fi
