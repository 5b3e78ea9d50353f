#!/usr/bin/env bash
# Per-process cost of `lorvane-cli scan_running_games` beside `ps -eo pid,comm,args`,
# each timed as a whole program run (start-up included), median of several runs.
#
#   compare_ps.sh [--cli PATH] [--runs N] [--extra N]
#
# --extra N starts N sleeping processes for the measurement and ends them after.
set -euo pipefail

cli="$(dirname "$0")/../../build-games-bench/bin/lorvane-cli"
runs=15
extra=0
while [[ $# -gt 0 ]]; do
    case "$1" in
    --cli) cli="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --extra) extra="$2"; shift 2 ;;
    *) echo "usage: $0 [--cli PATH] [--runs N] [--extra N]" >&2; exit 2 ;;
    esac
done
[[ -x "$cli" ]] || { echo "no lorvane-cli at $cli (build it, or pass --cli)" >&2; exit 2; }

sleepers=()
end_sleepers() {
    for pid in "${sleepers[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${sleepers[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap end_sleepers EXIT
for ((i = 0; i < extra; i++)); do
    sleep 3600 &
    sleepers+=("$!")
done

# Median wall time in microseconds of running "$@" with its output discarded.
median_us() {
    local times=()
    for ((r = 0; r < runs; r++)); do
        local start end
        start=$(date +%s%N)
        "$@" >/dev/null 2>&1
        end=$(date +%s%N)
        times+=($(((end - start) / 1000)))
    done
    printf '%s\n' "${times[@]}" | sort -n | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : int((a[NR / 2] + a[NR / 2 + 1]) / 2) }'
}

"$cli" scan_running_games >/dev/null # warm the page cache
processes=$(find /proc -maxdepth 1 -name '[0-9]*' | wc -l)
scan=$(median_us "$cli" scan_running_games)
ps_time=$(median_us ps -eo pid,comm,args)

echo "processes: $processes (extra sleepers: $extra), runs: $runs, median of whole program runs"
awk -v n="$processes" -v s="$scan" -v p="$ps_time" 'BEGIN {
    printf "%-36s %10d us %8.2f us/process\n", "lorvane-cli scan_running_games", s, s / n
    printf "%-36s %10d us %8.2f us/process\n", "ps -eo pid,comm,args", p, p / n
    printf "ratio scan/ps: %.2f\n", s / p
}'
