#!/usr/bin/env bash
# The README's run command: installs what is missing, builds what is out of date and starts
# Corvan. It first starts the SQL Server stand-in on 127.0.0.1:1433 (the server Corvan proposes
# by default) with a demo database, and prints how to log in; the stand-in stops when Corvan
# exits.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/setup-deps.sh

build=${CORVAN_BUILD_DIR:-build}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" --target Corvan corvan-standin

# Checked after the build, so that xvfb-run and the program are there when we point to them.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  cat >&2 <<'TEXT'
Corvan is built, but it is a desktop program and needs a graphical display, which this
session lacks (neither DISPLAY nor WAYLAND_DISPLAY is set). Start it from a desktop session,
or under a virtual X server (xvfb-run is installed with the other packages):

  xvfb-run -a scripts/run.sh
TEXT
  exit 1
fi

standin="$build/standin/corvan-standin"
demo="$root/.corvan-demo"
mkdir -p "$demo/data" "$demo/registry"
chmod 700 "$demo"
logins="$demo/logins"
if [ ! -s "$logins" ]; then
  # One random password per demo folder, readable by its owner only.
  password=$(LC_ALL=C tr -dc 'A-Za-z0-9' </dev/urandom | head -c 20 || true)
  (umask 077 && printf 'sa:%s\n' "$password" >"$logins")
fi
chmod 600 "$logins"
password=$(sed -n 's/^sa://p' "$logins" | head -n 1)

ready="$demo/standin.out"
log="$demo/standin.log"
: >"$ready"
# 1 MB a second: the 8 MB demo database takes a few seconds, so the bar visibly moves.
"$standin" --listen 127.0.0.1:1433 --data "$demo/data" --logins "$logins" --seed-demo \
  --throttle 1048576 >"$ready" 2>"$log" &
standin_pid=$!
stop_standin() {
  kill "$standin_pid" 2>/dev/null || true
  wait "$standin_pid" 2>/dev/null || true
}
trap stop_standin EXIT
trap 'exit 130' INT TERM

for _ in $(seq 150); do
  grep -q '^corvan-standin ready on' "$ready" && break
  if ! kill -0 "$standin_pid" 2>/dev/null; then
    echo "The SQL Server stand-in did not start. Its log ($log):" >&2
    cat "$log" >&2
    echo "Is another SQL Server (or a stand-in) already using 127.0.0.1:1433?" >&2
    exit 1
  fi
  sleep 0.1
done
if ! grep -q '^corvan-standin ready on' "$ready"; then
  echo "The SQL Server stand-in did not get ready; its log: $log" >&2
  exit 1
fi

cat <<TEXT
A demo SQL Server stand-in runs on 127.0.0.1:1433 (data in .corvan-demo/, log in
.corvan-demo/standin.log). Log in with:

  服务器名 (server):    127.0.0.1
  登录用户 (user):      sa
  登录密码 (password):  $password
  数据库名 (database):  demo

TEXT
# The registry hand-off after a restore goes to the demo folder, not to the machine.
export CORVAN_REGISTRY_FILE="$demo/registry/HKEY_LOCAL_MACHINE.reg"

status=0
"$build/app/Corvan" || status=$?
exit "$status"
