#!/usr/bin/env bash
# Builds Orbitra, starts the local development server in the background and runs the client
# connected to it; closing the client stops the server.
#   scripts/run.sh [server options]     e.g. --password secret, --seed 7 (see orbitra-devserver --help)
#   ORBITRA_PORT=12345 scripts/run.sh   a fixed port instead of any free one
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

if [ "$(id -u)" = 0 ]; then ./scripts/install-deps.sh; else sudo ./scripts/install-deps.sh; fi

cmake -S "$root" -B "$root/build" -G Ninja >/dev/null
cmake --build "$root/build" -j "$(nproc)"

cd "$root/build"  # the client reads ./assets and ./server.crt from here
log="$root/build/devserver.log"
rm -f server.crt
./tools/devserver/orbitra-devserver --port "${ORBITRA_PORT:-0}" --data "$root/.devserver" --cert-out server.crt "$@" >"$log" 2>&1 &
server_pid=$!
stop_server() {
  if kill -0 "$server_pid" 2>/dev/null; then
    kill -TERM "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
}
trap stop_server EXIT
trap 'exit 130' INT TERM

# Wait until the server listens (it writes server.crt before that) or gives up.
port=""
for _ in $(seq 300); do
  port=$(sed -n 's/^Server: Listening on .*:\([0-9][0-9]*\)$/\1/p' "$log")
  [ -n "$port" ] && break
  if ! kill -0 "$server_pid" 2>/dev/null; then
    cat "$log" >&2
    echo "run.sh: the development server did not start" >&2
    exit 1
  fi
  sleep 0.1
done
if [ -z "$port" ] || [ ! -s server.crt ]; then
  cat "$log" >&2
  echo "run.sh: the development server is not listening after 30 seconds" >&2
  exit 1
fi

echo "run.sh: development server on 127.0.0.1:$port (log: build/devserver.log)."
echo "run.sh: another client can join with: (cd build && ./orbitra --connect 127.0.0.1 --port $port)"
status=0
./orbitra --connect 127.0.0.1 --port "$port" || status=$?
exit "$status"
