#!/usr/bin/env bash
# The window's start-up time and memory, on a virtual display (Xvfb):
#  - from exec to the hardware cards on screen (watched by lorvane-snap, which
#    looks at pixels only, so the program runs as shipped, without hooks); this
#    includes the page's own 500 ms wait before it asks for the hardware;
#  - the proportional set size (PSS, /proc/PID/smaps_rollup) of the program and
#    every process under it (WebKit's web and network processes, the sandbox),
#    5 s after the cards are shown.
# Usage: bench/window/startup_memory.sh [BUILD_DIR] [RUNS]
#        (defaults: build/release and 5; build it with `cmake --preset release &&
#        cmake --build --preset release`)
set -euo pipefail
cd "$(dirname "$0")/../.."

build=${1:-build/release}
runs=${2:-5}
program=$build/bin/lorvane
snap=$build/bin/lorvane-snap
[[ -x $program && -x $snap ]] || { echo "no $program or $snap: build the release tree first" >&2; exit 2; }

source scripts/virtual-display.sh
start_virtual_display
unset LORVANE_LOG

# The pid and every descendant of it.
tree() {
    local all=" $1 " added=1
    local table
    table=$(ps -eo pid=,ppid=)
    while ((added)); do
        added=0
        while read -r pid ppid; do
            if [[ $all == *" $ppid "* && $all != *" $pid "* ]]; then
                all+="$pid "
                added=1
            fi
        done <<<"$table"
    done
    echo "$all"
}

# "TOTAL_KIB name=KIB ..." for a process tree.
pss() {
    local total=0 parts=""
    for pid in $(tree "$1"); do
        local kib name
        kib=$(awk '/^Pss:/ {print $2}' "/proc/$pid/smaps_rollup" 2>/dev/null) || continue
        [[ -n $kib ]] || continue
        name=$(cat "/proc/$pid/comm" 2>/dev/null || echo "?")
        total=$((total + kib))
        parts+=" $name=$((kib / 1024))"
    done
    echo "$total$parts"
}

median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }

times=() memories=()
for ((run = 1; run <= runs; run++)); do
    start=$(date +%s%3N)
    "$program" 2>/dev/null &
    pid=$!
    shown=$("$snap" /tmp/lorvane-bench-window.png --colour 1a2233 --min-pixels 150000 --timeout 60 |
        sed -n 's/^shown_at_ms=//p') || true
    if [[ -z $shown ]]; then
        echo "run $run: the hardware cards did not show within 60 s" >&2
        kill "$pid"
        exit 1
    fi
    sleep 5
    read -r total parts <<<"$(pss "$pid")"
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    times+=($((shown - start)))
    memories+=($((total / 1024)))
    printf 'run %d: cards shown %5d ms after exec; PSS %4d MiB (%s)\n' "$run" "${times[-1]}" "${memories[-1]}" "${parts# }"
    sleep 1
done
printf 'median of %d runs: cards shown %s ms after exec; PSS of the process tree %s MiB\n' "$runs" \
    "$(printf '%s\n' "${times[@]}" | median)" "$(printf '%s\n' "${memories[@]}" | median)"
