#!/usr/bin/env bash
# Runs the SQL Server stand-in for the console on 127.0.0.1 with the demo database.
#
#   standin/run-standin.sh [DATA_DIR] [PORT]     (defaults: .corvan-demo, 1433)
#
# The login is "sa" with a random password made once per data folder, kept in DATA_DIR/logins
# (owner-only) and printed here. THROTTLE (bytes per second, default 4 MiB) slows backups and
# restores so the console's progress bar can be seen moving; THROTTLE=0 turns it off.
set -euo pipefail
cd "$(dirname "$0")/.."
data=${1:-.corvan-demo}
port=${2:-1433}
exe=${CORVAN_STANDIN_EXE:-build/standin/corvan-standin}
throttle=${THROTTLE:-4194304}

if [ ! -x "$exe" ]; then
  echo "run-standin: $exe not found; build first (cmake --build build --target corvan-standin)" >&2
  exit 1
fi
mkdir -p "$data"
chmod 700 "$data"
logins="$data/logins"
if [ ! -s "$logins" ]; then
  (umask 077 && printf 'sa:%s\n' "$(head -c 24 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 20)" >"$logins")
fi
chmod 600 "$logins"
echo "SQL login: sa   password: $(head -n 1 "$logins" | cut -d: -f2-)"
args=(--listen "127.0.0.1:$port" --data "$data" --logins "$logins" --seed-demo)
if [ "$throttle" != 0 ]; then
  args+=(--throttle "$throttle")
fi
exec "$exe" "${args[@]}"
