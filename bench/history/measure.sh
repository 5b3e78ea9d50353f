#!/usr/bin/env bash
# The capture history's figures: save and load of a 1,000,000-frame capture,
# bytes per frame on disk, list_captures with 1,000 captures (history_bench),
# and the page drawing a 1,000,000-frame capture in headless chromium
# (chart_page.mjs). No peer: each row stands alone.
#   bench/history/measure.sh --build DIR [--runs N] [--results FILE]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=build/bench runs=5 results=
source bench/lib.sh
bench_args "$@"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bin/history_bench" "$work" "$runs" >"$work/figures.tsv"
if [[ -f "$build/ui/dist/index.html" && -d tests/page/node_modules/playwright-core ]]; then
    node bench/history/chart_page.mjs "$build/ui/dist" "$runs" >>"$work/figures.tsv"
else
    echo "history: no built page in $build/ui/dist or no playwright-core in tests/page: page figures skipped" >&2
fi
cat "$work/figures.tsv"
if [[ -n $results ]]; then
    while IFS=$'\t' read -r measure value unit; do
        printf 'history: %s\t%s\t-\t-\t%s\tlower\n' "$measure" "$value" "$unit" >>"$results"
    done <"$work/figures.tsv"
fi
