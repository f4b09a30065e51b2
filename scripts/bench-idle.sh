#!/usr/bin/env bash
# What an idle client costs, in a real X display (Xvfb) with the client's default renderer.
# Starts Xvfb, the development server and the client, logs in with xdotool, and prints the client
# process's CPU (all threads, utime+stime from /proc/<pid>/stat) over 10 idle seconds on the login
# screen, on the desktop with "camera.exe" closed and with it open; next to it the same figure for a
# minimal Dear ImGui + SDL3 login window built here (the reference). Then the latencies, with
# "camera.exe" open (a frame every 16 ms) and closed (the loop waits for events):
#   input-to-present: a key press is injected with XTest by a small helper built here, which prints
#     the wall-clock time right after the X server has taken the event (XSync); the client, run with
#     ORBITRA_TRACE_PRESENT=1, prints the wall-clock time at which the first frame that handled a
#     key press was presented. The difference, per key, median over the presses.
#   message-to-present: the client prints, for the first frame presented after payloads arrived,
#     the time its network thread queued the oldest of them and the time of the present (the
#     server's own sending and the TLS transport are not part of it).
# Usage: scripts/bench-idle.sh [build-dir]      ORBITRA_CLIENT=<binary> to measure another client
# Needs: Xvfb, xdotool, g++, the X11 and XTest development files. Prints to standard output only.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
client=${ORBITRA_CLIENT:-$build/orbitra}
server=${ORBITRA_DEVSERVER:-$build/tools/devserver/orbitra-devserver}
deps=${ORBITRA_DEPS:-/opt/orbitra-deps}
seconds=${BENCH_SECONDS:-10}
for tool in Xvfb xdotool g++; do command -v "$tool" >/dev/null || { echo "bench-idle: $tool is missing" >&2; exit 1; }; done
[ -x "$client" ] && [ -x "$server" ] || { echo "bench-idle: build orbitra and orbitra-devserver first ($build)" >&2; exit 1; }

work=$(mktemp -d /tmp/orbitra-bench.XXXXXX)
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; wait "${pids[i]}" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# ---- helpers built here: the reference window and the key injector
cat >"$work/reference.cpp" <<'EOF'
// A minimal login window of the same UI library: SDL3 renderer, poll, one frame per 16 ms.
#include <SDL3/SDL.h>
#include <imgui.h>
#include <imgui_impl_sdl3.h>
#include <imgui_impl_sdlrenderer3.h>
int main() {
    if (!SDL_Init(SDL_INIT_VIDEO)) return 1;
    SDL_Window* w = SDL_CreateWindow("Reference", 1280, 720, SDL_WINDOW_RESIZABLE);
    SDL_Renderer* r = SDL_CreateRenderer(w, nullptr);
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ImGui_ImplSDL3_InitForSDLRenderer(w, r);
    ImGui_ImplSDLRenderer3_Init(r);
    static char user[64] = "", pass[64] = "";
    for (bool run = true; run;) {
        const Uint64 start = SDL_GetTicks();
        for (SDL_Event e; SDL_PollEvent(&e);) {
            ImGui_ImplSDL3_ProcessEvent(&e);
            if (e.type == SDL_EVENT_QUIT) run = false;
        }
        ImGui_ImplSDLRenderer3_NewFrame();
        ImGui_ImplSDL3_NewFrame();
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(380, 270));
        ImGui::SetNextWindowSize(ImVec2(500, 180));
        ImGui::Begin("Login", nullptr, ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse);
        ImGui::InputText("Username", user, sizeof user);
        ImGui::InputText("Password", pass, sizeof pass, ImGuiInputTextFlags_Password);
        ImGui::Button("Login");
        ImGui::End();
        ImGui::Render();
        SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
        SDL_RenderClear(r);
        ImGui_ImplSDLRenderer3_RenderDrawData(ImGui::GetDrawData(), r);
        SDL_RenderPresent(r);
        const Uint64 spent = SDL_GetTicks() - start;
        if (spent < 16) SDL_Delay(static_cast<Uint32>(16 - spent));
    }
}
EOF
cat >"$work/presskey.cpp" <<'EOF'
// Presses and releases one key through XTest per line read from stdin ("<keysym name>"), and
// prints the wall-clock nanoseconds right after the X server has taken the press.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <string>
int main() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return 1;
    for (std::string name; std::getline(std::cin, name);) {
        const KeyCode code = XKeysymToKeycode(d, XStringToKeysym(name.c_str()));
        XTestFakeKeyEvent(d, code, True, CurrentTime);
        XSync(d, False);
        timespec t{};
        clock_gettime(CLOCK_REALTIME, &t);
        XTestFakeKeyEvent(d, code, False, CurrentTime);
        XSync(d, False);
        std::cout << static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec << std::endl;
    }
}
EOF
imgui=$deps/imgui
g++ -O2 -std=c++20 -o "$work/reference" "$work/reference.cpp" "$imgui"/imgui.cpp "$imgui"/imgui_draw.cpp "$imgui"/imgui_tables.cpp \
  "$imgui"/imgui_widgets.cpp "$imgui"/backends/imgui_impl_sdl3.cpp "$imgui"/backends/imgui_impl_sdlrenderer3.cpp \
  -I"$imgui" -I"$imgui"/backends -I"$deps"/include -L"$deps"/lib -Wl,-rpath,"$deps"/lib -lSDL3
g++ -O2 -o "$work/presskey" "$work/presskey.cpp" -lX11 -lXtst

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
cpu_percent() {  # pid seconds -> percent of one core
  local a b
  a=$(ticks "$1"); sleep "$2"; b=$(ticks "$1")
  awk -v d=$((b - a)) -v hz="$(getconf CLK_TCK)" -v s="$2" 'BEGIN { printf "%.1f", 100 * d / hz / s }'
}
median() { sort -n | awk '{v[NR] = $1} END { if (NR == 0) print "n/a"; else printf "%.1f", (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

# ---- reference
"$work/reference" >/dev/null 2>&1 &
ref=$!
pids+=("$ref")
sleep 3
ref_cpu=$(cpu_percent "$ref" "$seconds")
kill "$ref"; wait "$ref" 2>/dev/null || true

# ---- the client
(cd "$work/run" && exec env XDG_CONFIG_HOME="$work/xdg/config" XDG_STATE_HOME="$work/xdg/state" XDG_DATA_HOME="$work/xdg/data" \
  SDL_AUDIO_DRIVER=dummy ORBITRA_TRACE_PRESENT=1 "$client" --server 127.0.0.1 --port "$port" >"$work/client.log" 2>&1) &
cpid=$!
pids+=("$cpid")
win=$(xdotool search --sync --name '^Orbitra$' | head -n1)
xdotool windowfocus --sync "$win"
xdotool mousemove --window "$win" --sync 640 150
sleep 3
login_cpu=$(cpu_percent "$cpid" "$seconds")

# Log in: the login window is 500 x 180 at (380, 270) in a 1280 x 720 window.
xdotool mousemove --window "$win" --sync 640 318 click 1
xdotool type --delay 30 bench_pilot
xdotool mousemove --window "$win" --sync 640 350 click 1
xdotool type --delay 30 secret
xdotool mousemove --window "$win" --sync 455 382 click 1
for _ in $(seq 100); do grep -q "LOBBY_WELCOME" "$work/client.log" && break; sleep 0.1; done
grep -q "LOBBY_WELCOME" "$work/client.log" || { echo "bench-idle: login failed" >&2; tail -20 "$work/client.log" >&2; exit 1; }
xdotool mousemove --window "$win" --sync 1100 700
sleep 3
desktop_camera_cpu=$(cpu_percent "$cpid" "$seconds")

# Key press to present: 20 keys, one every 300 ms; the median in ms.
key_latency() {
  local mark
  mark=$(wc -l <"$work/client.log")
  printf 'a\n%.0s' $(seq 20) | while read -r k; do echo "$k"; sleep 0.3; done | "$work/presskey" >"$work/injected"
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

# Close "camera.exe" with its title bar's close button: the window is 325 x 365 at (225, 30) on
# first use (the run folder has no layout file).
xdotool mousemove --window "$win" --sync 537 41 click 1
xdotool mousemove --window "$win" --sync 1100 700
sleep 3
closed_at=$(wc -l <"$work/client.log")
desktop_cpu=$(cpu_percent "$cpid" "$seconds")
# ...and with it closed (the loop waits for events between frames).
input_latency_idle=$(key_latency)
message_latency_camera=$(message_latency 1 "$closed_at")
message_latency_idle=$(message_latency "$((closed_at + 1))" '$')
import -display "$DISPLAY" -window root "$work/desktop.png" 2>/dev/null && cp "$work/desktop.png" /tmp/orbitra-bench-desktop.png || true

cp "$work/client.log" "${TMPDIR:-/tmp}/orbitra-bench-client.log"  # kept for a closer look
echo "client: $client"
echo "CPU over ${seconds} s, percent of one core (all threads):"
printf '  %-36s %6s %%\n' "reference (minimal UI login window)" "$ref_cpu" \
  "login screen" "$login_cpu" "desktop, camera.exe closed" "$desktop_cpu" "desktop, camera.exe open" "$desktop_camera_cpu"
echo "latency, median:"
printf '  %-44s %s ms\n' "key press to present, camera.exe open" "$input_latency_camera" \
  "key press to present, camera.exe closed" "$input_latency_idle"
printf '  %-44s %s\n' "payload to present, camera.exe open" "$message_latency_camera" \
  "payload to present, camera.exe closed" "$message_latency_idle"
