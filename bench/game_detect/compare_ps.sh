#!/usr/bin/env bash
# Per-process cost of `lorvane-cli scan_running_games` beside `ps -eo pid,comm,args`,
# each timed by hyperfine as a whole program run (start-up included): median
# wall time of several runs.
#
#   compare_ps.sh [--cli PATH] [--runs N] [--extra N] [--results FILE]
#
# --extra N starts N sleeping processes for the measurement and ends them after.
# --results FILE appends one tab-separated row for bench/run.sh.
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
cli="$root/build/bench/bin/lorvane-cli"
runs=15
extra=0
results=""
while [[ $# -gt 0 ]]; do
    case "$1" in
    --cli) cli="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --extra) extra="$2"; shift 2 ;;
    --results) results="$2"; shift 2 ;;
    *) echo "usage: $0 [--cli PATH] [--runs N] [--extra N] [--results FILE]" >&2; exit 2 ;;
    esac
done
[[ -x "$cli" ]] || { echo "no lorvane-cli at $cli (cmake --preset bench && cmake --build --preset bench, or pass --cli)" >&2; exit 2; }
cli="$(realpath "$cli")"

source "$root/bench/lib.sh"
bench_need hyperfine=hyperfine ps=procps /usr/bin/python3=python3

out="$(mktemp -d)"
sleepers=()
finish() {
    for pid in "${sleepers[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${sleepers[@]}"; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$out"
}
trap finish EXIT
for ((i = 0; i < extra; i++)); do
    sleep 3600 &
    sleepers+=("$!")
done

processes=$(find /proc -maxdepth 1 -name '[0-9]*' | wc -l)
hyperfine --shell=none --warmup 3 --runs "$runs" --style basic --export-json "$out/times.json" \
    -n scan "$cli scan_running_games" \
    -n ps "ps -eo pid,comm,args" >"$out/hyperfine.txt"

/usr/bin/python3 - "$out/times.json" "$processes" "$extra" "$runs" "$results" <<'PY'
import json, sys
times = {r["command"]: r["median"] * 1e3 for r in json.load(open(sys.argv[1]))["results"]}
processes, extra, runs, results = int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5]
print(f"processes: {processes} (extra sleepers: {extra}), median wall time of {runs} whole program runs")
for name, label in [("scan", "lorvane-cli scan_running_games"), ("ps", "ps -eo pid,comm,args")]:
    print(f"{label:<36} {times[name]:>9.2f} ms {times[name] * 1e3 / processes:>8.2f} us/process")
print(f"ratio ps/scan: {times['ps'] / times['scan']:.2f}")
if results:
    measure = f"running-game scan, {processes} processes" + (f" ({extra} sleepers added)" if extra else "")
    with open(results, "a") as out:
        print(measure, f"{times['scan']:.2f}", "ps -eo pid,comm,args", f"{times['ps']:.2f}", "ms", "lower",
              sep="\t", file=out)
PY
