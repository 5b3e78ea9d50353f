#!/usr/bin/env bash
# Lorvane's figures beside general-purpose peers, measured in one run, as one table.
#
#   bench/run.sh [--quick] [--window-build DIR]
#
# Builds the benchmarks (the `bench` CMake preset, build/bench/bin/), installs
# the peers from Debian when they are missing (root), runs the per-module
# comparisons and prints one table: our figure, the peer's figure from the same
# run, and the ratio. Wall-time and CPU figures are medians of several runs
# (the watcher's CPU is one 60 s window).
#
# --quick skips the long measures (the scan with 1,000 extra processes, the
#         60 s watcher window, the window's start-up) and runs fewer repetitions.
# --window-build DIR  release tree holding lorvane and lorvane-snap for the
#         window's start-up figures (default build/release, made by
#         scripts/run.sh); skipped when it is not built. Full mode only.
#
# Each module's script also runs on its own and prints its details:
#   bench/hardware/compare.sh, bench/game_detect/compare_ps.sh,
#   bench/game_detect/watcher_cpu.sh, bench/fps_monitor/compare.sh,
#   bench/fps_monitor/compare_statistics.sh, bench/fps_monitor/mangohud.sh,
#   bench/window/startup_memory.sh, bench/window/stop_stall.sh, bench/history/measure.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"

quick=0
window_build=build/release
while [[ $# -gt 0 ]]; do
    case "$1" in
    --quick) quick=1; shift ;;
    --window-build) window_build="$2"; shift 2 ;;
    -h | --help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "usage: $0 [--quick] [--window-build DIR]" >&2; exit 2 ;;
    esac
done

if ((quick)); then
    hardware_runs=5 scan_runs=5 capture_runs=3 statistics_runs=3
else
    hardware_runs=20 scan_runs=20 capture_runs=5 statistics_runs=5
fi
began=$(date +%s)
load_before=$(cut -d' ' -f1-3 /proc/loadavg)

# Peers, and Debian's own python3 (a version manager's shim would add its start-up to each run).
source "$root/bench/lib.sh"
bench_need hyperfine=hyperfine neofetch=neofetch inxi=inxi lshw=lshw datamash=datamash ps=procps top=procps \
    /usr/bin/python3=python3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
log=$work/details.log
results=$work/results.tsv
: >"$results"

# What was built: the commit, and whether the tree under it differed.
source_state="commit $(git rev-parse --short HEAD 2>/dev/null || echo '?')"
changed=$(git status --porcelain -- src CMakeLists.txt cmake 2>/dev/null | wc -l)
((changed == 0)) || source_state+=", with $changed uncommitted change(s) under src/ or cmake/"
echo "building the benchmarks (cmake --preset bench)" >&2
if ! { cmake --preset bench && cmake --build --preset bench; } >"$work/build.log" 2>&1; then
    cat "$work/build.log" >&2
    exit 1
fi
bin=$root/build/bench/bin

# Runs one module's script; the rows it adds get the load average (1 min) at
# their start and end, so each figure says how busy the machine was.
step() {
    echo "measuring: $1" >&2
    shift
    local rows_before load_start
    rows_before=$(wc -l <"$results")
    load_start=$(cut -d' ' -f1 /proc/loadavg)
    if ! "$@" >>"$log" 2>&1; then
        cat "$log" >&2
        echo "failed: $*" >&2
        exit 1
    fi
    tag_load "$rows_before" "$load_start"
}

tag_load() {
    local load="$2-$(cut -d' ' -f1 /proc/loadavg)"
    awk -v from="$1" -v load="$load" -F'\t' 'BEGIN { OFS = FS } NR > from && NF == 6 { $7 = load } { print }' \
        "$results" >"$results.tagged" && mv "$results.tagged" "$results"
}

step "hardware report vs neofetch, inxi, lshw" \
    bench/hardware/compare.sh --cli "$bin/lorvane-cli" --runs "$hardware_runs" --results "$results"
step "running-game scan vs ps" \
    bench/game_detect/compare_ps.sh --cli "$bin/lorvane-cli" --runs "$scan_runs" --results "$results"
if ((!quick)); then
    step "running-game scan vs ps, 1,000 sleeping processes added" \
        bench/game_detect/compare_ps.sh --cli "$bin/lorvane-cli" --runs "$scan_runs" --extra 1000 --results "$results"
fi
step "capture file vs python3 csv and datamash" \
    bench/fps_monitor/compare.sh --build build/bench --runs "$capture_runs" --results "$results"
step "MangoHud log (180,000 rows) vs python3 csv; stop-to-answer" \
    bench/fps_monitor/mangohud.sh --build build/bench --runs "$capture_runs" --results "$results"
step "statistics over 10 M frames vs python3" \
    bench/fps_monitor/compare_statistics.sh --build build/bench --runs "$statistics_runs" --results "$results"
step "capture history: store, list and the page's charts (no peer)" \
    bench/history/measure.sh --build build/bench --runs "$capture_runs" --results "$results"
if ((!quick)); then
    step "game watcher CPU over 60 s vs ps and top" \
        bench/game_detect/watcher_cpu.sh --cli "$bin/lorvane-cli" --seconds 60 --results "$results"
    if [[ -x $window_build/bin/lorvane && -x $window_build/bin/lorvane-snap ]] && command -v Xvfb >/dev/null; then
        echo "measuring: the window's start-up and memory (no peer)" >&2
        rows_before=$(wc -l <"$results") load_start=$(cut -d' ' -f1 /proc/loadavg)
        if bench/window/startup_memory.sh "$window_build" 5 >"$work/window.log" 2>&1; then
            cat "$work/window.log" >>"$log"
            read -r shown pss < <(sed -n 's/^median of .*cards shown \([0-9.]*\) ms.*tree \([0-9.]*\) MiB$/\1 \2/p' "$work/window.log")
            printf '%s\t%s\t-\t-\t%s\tlower\n' "window: exec to hardware cards shown" "$shown" ms \
                "window: PSS of the process tree, 5 s after" "$pss" MiB >>"$results"
            tag_load "$rows_before" "$load_start"
        else
            cat "$work/window.log" >&2
            echo "the window measurement failed; the table goes on without it" >&2
        fi
    else
        echo "skipping the window: no $window_build/bin/lorvane and lorvane-snap (or no Xvfb)" >&2
    fi
    if [[ -x build/bin/lorvane && -x build/bin/presentmon_double ]] && command -v WebKitWebDriver >/dev/null; then
        echo "measuring: the window's main loop during a stop (no peer)" >&2
        rows_before=$(wc -l <"$results") load_start=$(cut -d' ' -f1 /proc/loadavg)
        if bench/window/stop_stall.sh build 5 >"$work/stall.log" 2>&1; then
            cat "$work/stall.log" >>"$log"
            stall=$(sed -n 's/^median of .*during a stop \([0-9.]*\) ms.*/\1/p' "$work/stall.log")
            printf '%s\t%s\t-\t-\t%s\tlower\n' "window: longest wait during a stop" "$stall" ms >>"$results"
            tag_load "$rows_before" "$load_start"
        else
            cat "$work/stall.log" >&2
            echo "the stop measurement failed; the table goes on without it" >&2
        fi
    else
        echo "skipping the stop stall: no dev tree with the test hooks (build/bin/lorvane, presentmon_double)" >&2
    fi
fi

load_after=$(cut -d' ' -f1-3 /proc/loadavg)
elapsed=$(($(date +%s) - began))

echo
echo "----- details -----"
cat "$log"
echo
/usr/bin/python3 - "$results" "$quick" "$elapsed" "$load_before" "$load_after" "$source_state" <<'PY'
import os, platform, sys
rows = [line.rstrip("\n").split("\t") for line in open(sys.argv[1]) if line.strip()]
quick, elapsed, load_before, load_after = sys.argv[2] == "1", int(sys.argv[3]), sys.argv[4], sys.argv[5]

cpu = next((l.split(":", 1)[1].strip() for l in open("/proc/cpuinfo") if l.startswith("model name")), "?")
mem = next(int(l.split()[1]) for l in open("/proc/meminfo") if l.startswith("MemTotal"))
print(f"machine: {cpu}, {os.cpu_count()} cores, {mem / 1024 / 1024:.1f} GiB, Linux {platform.release()}")
print(f"load average (1/5/15 min): {load_before} at start, {load_after} at end;"
      f" {'quick' if quick else 'full'} run, {elapsed} s")
print(f"source: {sys.argv[6]}")
print()

def figure(text):
    return text if text == "-" else f"{float(text):,.1f}" if float(text) >= 10 else f"{float(text):.2f}"

table = []
for measure, ours, peer, theirs, unit, better, *load in rows:
    if peer == "-":
        ratio = "no peer"
    else:
        o, t = float(ours), float(theirs)
        ratio = f"{(t / o if better == 'lower' else o / t):.1f}"
    table.append((measure, unit, figure(ours), "no peer" if peer == "-" else peer, figure(theirs), ratio,
                  load[0] if load else "?"))
head = ("measure", "unit", "Lorvane", "peer", "peer's", "ratio", "load")
widths = [max(len(r[i]) for r in table + [head]) for i in range(len(head))]
right = {2, 4, 5}
def line(cells):
    return "| " + " | ".join(c.rjust(w) if i in right else c.ljust(w) for i, (c, w) in enumerate(zip(cells, widths))) + " |"
print(line(head))
print("|" + "|".join(("-" * (w + 1) + ":") if i in right else ("-" * (w + 2)) for i, w in enumerate(widths)) + "|")
previous = None
for r in table:
    shown = r if r[0] != previous else ("", "") + r[2:]
    previous = r[0]
    print(line(shown))
print()
print("ratio: how many times Lorvane is ahead: the peer's time or CPU divided by ours, or our MB/s")
print("divided by the peer's; above 1 means Lorvane is faster or cheaper. Beside a limit (cat reading")
print("the page cache, a bare program) the ratio is the share of the limit reached.")
print("load: the 1-minute load average as the row's measurement began and ended; rows marked CPU are")
print("user + system time, which the load disturbs less than wall time.")
if quick:
    print("quick run: no 1,000-process scan, no 60 s watcher window, no window figures; fewer repetitions.")
PY
