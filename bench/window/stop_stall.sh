#!/usr/bin/env bash
# The window's main loop during a stop: the longest it took the page to answer
# while a stop waits out a PresentMon (the test double) that ignores the
# request to end. Each answer is a WebDriver round trip through the web
# process, so the figure is an upper bound of the main loop's own stall.
# It runs the window test "the window keeps answering while a stop waits" RUNS
# times and prints each figure, then the median and the longest.
# Usage: bench/window/stop_stall.sh [BUILD_DIR] [RUNS]
#        (defaults: build and 5; a tree with the test hooks, as the dev preset builds)
set -euo pipefail
cd "$(dirname "$0")/../.."

build=${1:-build}
runs=${2:-5}
[[ -x $build/bin/lorvane && -x $build/bin/presentmon_double ]] ||
    { echo "no $build/bin/lorvane or presentmon_double: build the dev tree first" >&2; exit 2; }

figures=()
for ((i = 1; i <= runs; ++i)); do
    out=$(LORVANE_BIN_DIR=$PWD/$build/bin \
        LORVANE_CAPTURE_FIXTURE=$PWD/tests/fixtures/capture/cfx_PresentMonTestOutputFilename_FarCryNewDawn.csv \
        node --test --test-name-pattern 'keeps answering' tests/e2e/capture.test.mjs 2>&1) ||
        { echo "$out" >&2; exit 1; }
    figure=$(sed -n 's/.*longest main-loop wait meanwhile: \([0-9.]*\) ms.*/\1/p' <<<"$out")
    [[ -n $figure ]] || { echo "$out" >&2; echo "no figure in the test's output" >&2; exit 1; }
    echo "run $i: longest wait during a stop $figure ms"
    figures+=("$figure")
done
printf '%s\n' "${figures[@]}" | sort -n | awk '{v[NR] = $1} END {
    printf "median of %d runs: longest wait during a stop %.1f ms (longest of all %.1f ms)\n", NR, v[int((NR + 1) / 2)], v[NR]
}'
