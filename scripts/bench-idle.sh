#!/usr/bin/env bash
# What an idle client costs, in a real X display (Xvfb) with the client's default renderer.
# Starts Xvfb, the development server and the client, logs in with xdotool, and prints the client
# process's CPU (all threads, utime+stime from /proc/<pid>/stat) over 10 idle seconds on the login
# screen, on the desktop with "camera.exe" closed and with it open; next to it the same figure for a
# minimal Dear ImGui + SDL3 login window (the reference, tests/idle). Then the latencies, with
# "camera.exe" open (a frame every 16 ms) and closed (the loop waits for events):
#   input-to-present: a key press is injected with XTest by a small helper (tests/idle), which prints
#     the wall-clock time right after the X server has taken the event (XSync); the client, run with
#     ORBITRA_TRACE_PRESENT=1, prints the wall-clock time at which the first frame that handled a
#     key press was presented. The difference, per key, median over the presses.
#   message-to-present: the client prints, for the first frame presented after payloads arrived,
#     the time its network thread queued the oldest of them and the time of the present (the
#     server's own sending and the TLS transport are not part of it).
#   start-up: from the client's start to its first frame presented, next to the same for the reference.
#   chat flood: a second player (a small helper, tests/idle) says numbered chat lines at 200 a second
#     through the development server, which broadcasts each; with "camera.exe" open the client's CPU
#     over the flood, whether every line arrived in order, and its resident memory before and after.
# Usage: scripts/bench-idle.sh [--smoke] [build-dir]    ORBITRA_CLIENT=<binary> to measure another client
#   --smoke: a short run (2 s per state, fewer keys), for CI: it checks that the benchmark still runs.
# Needs: Xvfb, xdotool, and a build of the tests (its helpers are in tests/idle). Prints to standard output only.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
smoke=0
if [ "${1:-}" = "--smoke" ]; then smoke=1; shift; fi
build=$(cd "${1:-$root/build}" && pwd)
client=${ORBITRA_CLIENT:-$build/orbitra}
server=${ORBITRA_DEVSERVER:-$build/tools/devserver/orbitra-devserver}
if [ $smoke = 1 ]; then seconds=${BENCH_SECONDS:-2} settle=1 keys=5; else seconds=${BENCH_SECONDS:-10} settle=3 keys=20; fi
flood_rate=200
for tool in Xvfb xdotool; do command -v "$tool" >/dev/null || { echo "bench-idle: $tool is missing" >&2; exit 1; }; done
[ -x "$client" ] && [ -x "$server" ] || { echo "bench-idle: build orbitra and orbitra-devserver first ($build)" >&2; exit 1; }

work=$(mktemp -d /tmp/orbitra-bench.XXXXXX)
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; wait "${pids[i]}" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# ---- helpers, built with the tests (tests/idle): the reference window, the key injector, the flood
reference=$build/tests/idle/idle_reference presskey=$build/tests/idle/idle_presskey flood=$build/tests/idle/idle_flood
for helper in "$reference" "$presskey" "$flood"; do
  [ -x "$helper" ] || { echo "bench-idle: $helper is missing: build the tests first ($build)" >&2; exit 1; }
done

# ---- X display, server
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x720x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/display")"
mkdir -p "$work/run" "$work/xdg"
ln -s "$build/assets" "$work/run/assets"
"$server" --port 0 --cert-out "$work/run/server.crt" --data "$work/server-data" >"$work/server.log" 2>&1 &
pids+=($!)
port=""
for _ in $(seq 300); do
  port=$(sed -n 's/^Server: Listening on .*:\([0-9][0-9]*\)$/\1/p' "$work/server.log")
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { cat "$work/server.log" >&2; exit 1; }

# CPU seconds (user+system, all threads) of a process, as ticks.
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
cpu_percent() {  # pid seconds [name] -> percent of one core; with BENCH_PROFILE=<dir>, a perf profile <dir>/<name>.data
  local a b prof=""
  if [ -n "${BENCH_PROFILE:-}" ] && [ -n "${3:-}" ] && command -v perf >/dev/null; then
    mkdir -p "$BENCH_PROFILE"
    perf record -q -e cpu-clock -g -p "$1" -o "$BENCH_PROFILE/$3.data" -- sleep "$2" >/dev/null 2>&1 &
    prof=$!
  fi
  date +%s%N >"$work/window-from"
  a=$(ticks "$1"); sleep "$2"; b=$(ticks "$1")
  date +%s%N >"$work/window-to"
  [ -z "$prof" ] || wait "$prof" || true
  awk -v d=$((b - a)) -v hz="$(getconf CLK_TCK)" -v s="$2" 'BEGIN { printf "%.1f", 100 * d / hz / s }'
}
# Frames the client drew and presented per second over the last cpu_percent window, from its trace.
updates_per_second() {
  sed -n 's/^Client Trace: screen updated at \([0-9]*\)$/\1/p' "$work/client.log" |
    awk -v a="$(cat "$work/window-from")" -v b="$(cat "$work/window-to")" '$1 >= a && $1 <= b { n++ } END { printf "%.1f", n / ((b - a) / 1e9) }'
}
median() { sort -n | awk '{v[NR] = $1} END { if (NR == 0) print "n/a"; else printf "%.1f", (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

# ---- reference
ref_started_ns=$(date +%s%N)
"$reference" >"$work/reference.log" 2>&1 &
ref=$!
pids+=("$ref")
sleep "$settle"
ref_cpu=$(cpu_percent "$ref" "$seconds" reference)
kill "$ref"; wait "$ref" 2>/dev/null || true

# ---- the client
started_ns=$(date +%s%N)
(cd "$work/run" && exec env XDG_CONFIG_HOME="$work/xdg/config" XDG_STATE_HOME="$work/xdg/state" XDG_DATA_HOME="$work/xdg/data" \
  SDL_AUDIO_DRIVER=dummy ORBITRA_TRACE_PRESENT=1 "$client" --connect 127.0.0.1 --port "$port" >"$work/client.log" 2>&1) &
cpid=$!
pids+=("$cpid")
# A client that does not start must not leave the script waiting for its window for ever.
win=$(timeout 30 xdotool search --sync --name '^Orbitra$' | head -n1 || true)
[ -n "$win" ] || { echo "bench-idle: the client opened no window" >&2; tail -20 "$work/client.log" >&2; exit 1; }
for _ in $(seq 50); do grep -q '^Client Trace: first frame shown at' "$work/client.log" && break; sleep 0.1; done
# start_ms <log> <started ns>: from the start to the first frame presented, as the log prints it.
start_ms() {
  local ms
  ms=$(sed -n 's/^\(Client Trace: \)\{0,1\}first frame shown at \([0-9]*\).*/\2/p' "$1" | head -n1 | awk -v s="$2" '{ printf "%.0f", ($1 - s) / 1e6 }')
  echo "${ms:-n/a}"
}
startup_ms=$(start_ms "$work/client.log" "$started_ns")
ref_startup_ms=$(start_ms "$work/reference.log" "$ref_started_ns")
xdotool windowfocus --sync "$win"
xdotool mousemove --window "$win" --sync 640 150
sleep "$settle"
login_cpu=$(cpu_percent "$cpid" "$seconds" login)
login_fps=$(updates_per_second)

# Log in: the login window is 500 x 180 at (380, 270) in a 1280 x 720 window.
xdotool mousemove --window "$win" --sync 640 318 click 1
xdotool type --delay 30 bench_pilot
xdotool mousemove --window "$win" --sync 640 350 click 1
xdotool type --delay 30 secret
xdotool mousemove --window "$win" --sync 455 382 click 1
for _ in $(seq 100); do grep -q "LOBBY_WELCOME" "$work/client.log" && break; sleep 0.1; done
grep -q "LOBBY_WELCOME" "$work/client.log" || { echo "bench-idle: login failed" >&2; tail -20 "$work/client.log" >&2; exit 1; }
xdotool mousemove --window "$win" --sync 1100 700
sleep "$settle"
desktop_camera_cpu=$(cpu_percent "$cpid" "$seconds" camera-open)
desktop_camera_fps=$(updates_per_second)

# Key press to present: $keys keys, one every 300 ms; the median in ms.
key_latency() {
  local mark
  mark=$(wc -l <"$work/client.log")
  printf 'a\n%.0s' $(seq "$keys") | while read -r k; do echo "$k"; sleep 0.3; done | "$presskey" >"$work/injected"
  sleep 1
  tail -n +"$((mark + 1))" "$work/client.log" | sed -n 's/^Client Trace: key press handled at [0-9]* shown at \([0-9]*\).*/\1/p' >"$work/shown"
  awk 'NR == FNR { inj[NR] = $1; n = NR; next }
    { s = $1; for (i = 1; i <= n; i++) if (!(i in used) && s >= inj[i] && (i == n || s < inj[i + 1])) { used[i] = 1; print (s - inj[i]) / 1e6; break } }' \
    "$work/injected" "$work/shown" | median
}
# Payload queued to present over lines [$1, $2] of the client's log: "<median ms> (<count> payloads)".
message_latency() {
  local lines
  lines=$(sed -n "$1,$2p" "$work/client.log" | sed -n 's/^Client Trace: payload queued at .* (\([0-9]*\) us)$/\1/p')
  echo "$(echo "$lines" | awk 'NF {print $1 / 1000}' | median) ms ($(echo "$lines" | grep -c . || true) payloads)"
}

# Latencies with the camera open (the cmd.exe field has the focus: frames are drawn all the time).
input_latency_camera=$(key_latency)
camera_payloads_end=$(wc -l <"$work/client.log")

# The chat flood, with "camera.exe" open: $flood_rate lines a second for $seconds seconds.
rss_kb() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status"; }
flood_rows=$((flood_rate * seconds))
flood_mark=$(wc -l <"$work/client.log")
rss_before=$(rss_kb "$cpid")
"$flood" "$port" "$work/run/server.crt" "$flood_rate" "$flood_rows" >"$work/flood.log" 2>&1 &
fpid=$!
pids+=("$fpid")
sleep 0.6  # its login
flood_cpu=$(cpu_percent "$cpid" "$seconds" flood)
flood_fps=$(updates_per_second)
wait "$fpid" || { echo "bench-idle: the flood failed" >&2; cat "$work/flood.log" >&2; exit 1; }
sleep 0.5
rss_after=$(rss_kb "$cpid")
flood_end=$(wc -l <"$work/client.log")
flood_seen=$(sed -n "$((flood_mark + 1)),\$p" "$work/client.log" | sed -n 's/^Client Chat RCV: \[flooder\]: flood \([0-9]*\)$/\1/p')
flood_in_order=$(echo "$flood_seen" | awk -v n="$flood_rows" 'NF { if ($1 != ++k) bad = 1 } END { print (k == n && !bad) ? "yes" : "NO" }')
flood_count=$(echo "$flood_seen" | grep -c . || true)

# Close "camera.exe" with its title bar's close button: the window is 325 x 365 at (225, 30) on
# first use (the run folder has no layout file).
xdotool mousemove --window "$win" --sync 537 41 click 1
xdotool mousemove --window "$win" --sync 1100 700
sleep "$settle"
closed_at=$(wc -l <"$work/client.log")
desktop_cpu=$(cpu_percent "$cpid" "$seconds" camera-closed)
desktop_fps=$(updates_per_second)
# ...and with it closed (the loop waits for events between frames).
input_latency_idle=$(key_latency)
message_latency_camera=$(message_latency 1 "$camera_payloads_end")
message_latency_flood=$(message_latency "$((flood_mark + 1))" "$flood_end")
message_latency_idle=$(message_latency "$((closed_at + 1))" '$')
import -display "$DISPLAY" -window root "$work/desktop.png" 2>/dev/null && cp "$work/desktop.png" /tmp/orbitra-bench-desktop.png || true

cp "$work/client.log" "${TMPDIR:-/tmp}/orbitra-bench-client.log"  # kept for a closer look
ratio() { awk -v a="$1" -v b="$ref_cpu" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }
echo "client: $client$([ $smoke = 1 ] && echo ' (smoke run: figures are rough)')"
echo "start-up to the first frame presented: $startup_ms ms (reference: $ref_startup_ms ms)"
echo "CPU over ${seconds} s, percent of one core (all threads), times the reference, frames presented per second:"
printf '  %-36s %6s %%  %5s   %5s\n' "reference (minimal UI login window)" "$ref_cpu" "1.00x" "60"
for row in "login screen:$login_cpu:$login_fps" "desktop, camera.exe closed:$desktop_cpu:$desktop_fps" \
  "desktop, camera.exe open:$desktop_camera_cpu:$desktop_camera_fps" "chat flood ($flood_rate/s), camera.exe open:$flood_cpu:$flood_fps"; do
  IFS=: read -r name cpu fps <<<"$row"
  printf '  %-36s %6s %%  %5sx  %5s\n' "$name" "$cpu" "$(ratio "$cpu")" "$fps"
done
echo "machine load (1-minute average) at the end: $(cut -d' ' -f1 /proc/loadavg) on $(nproc) cores"
echo "chat flood: $flood_count of $flood_rows lines received, in order: $flood_in_order; resident memory ${rss_before} kB before, ${rss_after} kB after"
echo "latency, median:"
printf '  %-44s %s ms\n' "key press to present, camera.exe open" "$input_latency_camera" \
  "key press to present, camera.exe closed" "$input_latency_idle"
printf '  %-44s %s\n' "payload to present, camera.exe open" "$message_latency_camera" \
  "payload to present, camera.exe closed" "$message_latency_idle" "payload to present, chat flood" "$message_latency_flood"
[ "$flood_in_order" = yes ] || { echo "bench-idle: chat lines were lost or out of order" >&2; exit 1; }
