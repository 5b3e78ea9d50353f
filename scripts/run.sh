#!/usr/bin/env bash
# Builds Lorvane (release) and starts its window. Installs what is missing first.
# Without a display it starts a virtual one (Xvfb), waits until the hardware
# cards are shown, saves a screenshot to build/lorvane-window.png, scrolls to
# the frame-rate capture section and saves build/lorvane-window-capture.png,
# prints both paths and exits, ending the program and Xvfb.
# Usage: scripts/run.sh          (LORVANE_LOG=debug shows the bridge's calls)
set -euo pipefail
cd "$(dirname "$0")/.."

say() { printf '\n==> %s\n' "$*"; }

say "Installing build dependencies (Debian packages)"
scripts/install-deps.sh

say "Configuring and building the release tree (build/release/)"
cmake --preset release >/dev/null
cmake --build --preset release

program=build/release/bin/lorvane
if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
    say "Starting $program"
    exec "$program"
fi

say "No display: starting the window on a virtual one (Xvfb)"
source scripts/virtual-display.sh
start_virtual_display

"$program" &
pids=("$!" "${pids[@]}")

# The cards' background colour fills a large area only once the cards are shown.
shot=build/lorvane-window.png
if build/release/bin/lorvane-snap "$shot" --colour 1a2233 --min-pixels 150000 --timeout 60 >/dev/null; then
    say "The hardware cards are shown; screenshot saved"
    echo "$(pwd)/$shot"
else
    echo "The hardware cards did not show within 60 s; screenshot of what is shown: $(pwd)/$shot" >&2
    exit 1
fi

# The frame-rate capture section is below the fold: the End key scrolls to it.
capture_shot=build/lorvane-window-capture.png
window_id=$(xdotool search --sync --onlyvisible --limit 1 --name '^Lorvane$')
xdotool windowfocus --sync "$window_id" key --window "$window_id" End
sleep 2 # the section asks for the games and the history once it is shown
build/release/bin/lorvane-snap "$capture_shot" >/dev/null
say "The frame-rate capture section; screenshot saved"
echo "$(pwd)/$capture_shot"
