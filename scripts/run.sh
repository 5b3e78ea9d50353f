#!/usr/bin/env bash
# Builds Lorvane (release) and starts its window. Installs what is missing first.
# Without a display it starts a virtual one (Xvfb), waits until the hardware
# cards are shown, saves a screenshot to build/lorvane-window.png, then walks
# through the window as the README does (a game started with `lorvane-cli
# launch`, two captures, their comparison) and saves a screenshot at each step
# in build/screenshots/, prints the paths and exits, ending all it started.
# Usage: scripts/run.sh          (LORVANE_LOG=debug shows the bridge's calls)
set -euo pipefail
cd "$(dirname "$0")/.."

say() { printf '\n==> %s\n' "$*"; }

say "Installing build dependencies (Debian packages)"
scripts/install-deps.sh

say "Configuring and building the release tree (build/release/)"
source scripts/build-cache.sh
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

kill "${pids[0]}" 2>/dev/null || true

# The walk drives the window through WebDriver, which only a build with the
# test hooks allows: the same program, built once more in build/tour/.
say "Building the window with its WebDriver hooks for the walk-through (build/tour/)"
cmake --preset tour >/dev/null
cmake --build --preset tour
say "Walking through the window: screenshots in build/screenshots/"
node scripts/tour.mjs build/tour/bin build/screenshots
