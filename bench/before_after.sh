#!/usr/bin/env bash
# The capture pipeline's figures of two builds side by side, measured turn
# about in one run so both see the same load: CPU time (user + system, from
# wait4) of whole processes, median of N runs each.
#
#   bench/before_after.sh BEFORE_BIN AFTER_BIN [RUNS]
#
# Each BIN is a bench preset's bin/ folder (say a copy of build/bench/bin made
# before a change). Rows: a ~50 MB PresentMon capture through fps_capture_stats
# (the capture reader and the statistics), a 180,000-row MangoHud log through
# `lorvane-cli analyze`, the statistics over 10 M frames (the `statistics`
# benchmark's CPU time), and `lorvane-cli detect_hardware`. Also checks that
# both builds print the same figures for the capture and the log.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
[[ $# -ge 2 ]] || { echo "usage: $0 BEFORE_BIN AFTER_BIN [RUNS]" >&2; exit 2; }
before=$(realpath "$1") after=$(realpath "$2") runs=${3:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

source "$root/bench/lib.sh"
capture="$work/capture.csv"
bench_capture_file "$capture"
fixture="$root/tests/fixtures/capture/mangohud-0.7-layout.csv"
log="$work/game_2026-01-02_10-11-12.csv"
head -n 3 "$fixture" >"$log"
tail -n +4 "$fixture" >"$work/mrows"
while (($(wc -l <"$log") < 180003)); do cat "$work/mrows" >>"$log"; done
head -n 180003 "$log" >"$work/trimmed" && mv "$work/trimmed" "$log"

for f in "$capture FarCryNewDawn.exe" "$log"; do
    read -r file process <<<"$f"
    if [[ -n ${process:-} ]]; then
        a=$("$before/fps_capture_stats" "$file" "$process") b=$("$after/fps_capture_stats" "$file" "$process")
    else
        a=$("$before/lorvane-cli" analyze "$file") b=$("$after/lorvane-cli" analyze "$file")
    fi
    [[ $a == "$b" ]] || { echo "the figures differ for $file:"$'\n'"  $a"$'\n'"  $b" >&2; exit 1; }
done
echo "same figures from both builds for the capture and the log"

/usr/bin/python3 - "$before" "$after" "$runs" "$capture" "$log" <<'PY'
import json, os, statistics, subprocess, sys
before, after, runs, capture, log = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4], sys.argv[5]

def cpu_ms(argv):
    child = subprocess.Popen(argv, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    if status != 0:
        sys.exit(f"failed: {argv}")
    return (usage.ru_utime + usage.ru_stime) * 1e3

def statistics_ms(bin):
    out = subprocess.run([f"{bin}/fps_monitor_bench", "--benchmark_filter=^statistics/", "--benchmark_format=json"],
                         capture_output=True, text=True, check=True).stdout
    return json.loads(out)["benchmarks"][0]["cpu_time"]

rows = [
    (f"PresentMon capture, {os.path.getsize(capture) / 1e6:.0f} MB, to figures", "MB/s",
     lambda b: cpu_ms([f"{b}/fps_capture_stats", capture, "FarCryNewDawn.exe"]), os.path.getsize(capture)),
    (f"MangoHud log, {os.path.getsize(log) / 1e6:.0f} MB, analyze (start-up included)", "MB/s",
     lambda b: cpu_ms([f"{b}/lorvane-cli", "analyze", log]), os.path.getsize(log)),
    ("statistics over 10 M frames", "ms", statistics_ms, None),
    ("detect_hardware, whole process", "ms", lambda b: cpu_ms([f"{b}/lorvane-cli", "detect_hardware"]), None),
]
load = lambda: open("/proc/loadavg").read().split()[0]
print(f"CPU time, median of {runs} runs each, the two builds in turn; load average (1 min) at start {load()}")
print(f"{'measure':<56}{'unit':>6}{'before':>10}{'after':>10}{'ratio':>8}")
for name, unit, measure, size in rows:
    times = {before: [], after: []}
    for _ in range(runs):
        for b in (before, after):
            times[b].append(measure(b))
    a, b = statistics.median(times[before]), statistics.median(times[after])
    shown = (size / 1e3 / a, size / 1e3 / b) if size else (a, b)
    print(f"{name:<56}{unit:>6}{shown[0]:>10.1f}{shown[1]:>10.1f}{a / b:>8.2f}")
print(f"load average (1 min) at end {load()}; ratio: before's CPU time / after's")
PY
