#!/usr/bin/env bash
# Runs a Wine command with a virtual display (Xvfb) and a Wine prefix of its
# own, both ended with it. Wine's desktop takes its display when the prefix's
# server starts, so the shared prefix of the other tests (started without one)
# cannot show windows.
set -euo pipefail
here=$(dirname "$0")
source "$here/../../scripts/wine-env.sh"
# A screen larger than the window, so the window keeps its configured size.
exec {displayfd}<> <(:)
Xvfb -displayfd "$displayfd" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
read -r -t 15 -u "$displayfd" display_number || { echo "Xvfb did not start" >&2; kill "$xvfb"; exit 1; }
exec {displayfd}>&-
export WINEPREFIX
WINEPREFIX=$(mktemp -d /tmp/lorvane-wine-window.XXXXXX)
export WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=' WINEARCH=win64 DISPLAY=":$display_number"
finish() {
    wine_teardown
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
}
trap finish EXIT
wineserver -p
wineboot -i >/dev/null 2>&1
status=0
"$@" || status=$?
exit "$status"
