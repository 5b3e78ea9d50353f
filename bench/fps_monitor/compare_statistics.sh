#!/usr/bin/env bash
# A stopped capture's statistics over 10 million frames: ours (the
# fps_monitor_bench `statistics` benchmark: one pass for the total, shortest and
# longest frame, then two selections for the 99th and 99.9th percentiles)
# against python3 on the very same frame times, written out by fps_frames (sum,
# min, max, sorted() and the same interpolated percentiles). Both figures are
# CPU time per reduction, median of N runs, the data already in memory.
#
#   compare_statistics.sh [--build DIR] [--runs N] [--results FILE]
#
# Also prints the in-memory parsing rate of the capture parser
# (parse_capture, no peer) and the memory a capture's frame store holds per
# frame (memory_per_frame, no peer). --results FILE appends rows for bench/run.sh.
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$root/build/bench"
runs=3
results=""
source "$root/bench/lib.sh"
bench_args "$@"
bench="$build/bin/fps_monitor_bench"
python=/usr/bin/python3
bench_need "$python=python3"
if [[ ! -x $bench || ! -x $build/bin/fps_frames ]]; then
    (cd "$root" && cmake --preset bench >/dev/null && cmake --build --preset bench --target fps_monitor_bench fps_frames >/dev/null)
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

"$bench" --benchmark_filter='^(statistics|all_figures|parse_capture|memory_per_frame)/' --benchmark_repetitions="$runs" \
    --benchmark_report_aggregates_only=true --benchmark_format=json >"$work/ours.json" 2>/dev/null
"$build/bin/fps_frames" "$work/frames.f32"

cat >"$work/peer.py" <<'PY'
import array, math, statistics, sys, time
values = array.array("f")
with open(sys.argv[1], "rb") as f:
    values.frombytes(f.read())
frames = values.tolist()

def reduce(frames):
    total = sum(frames)
    shortest, longest = min(frames), max(frames)
    ordered = sorted(frames)
    def pct(p):
        h = (len(ordered) - 1) * p
        lo = math.floor(h)
        hi = min(lo + 1, len(ordered) - 1)
        return ordered[lo] + (h - lo) * (ordered[hi] - ordered[lo])
    return len(frames) / (total / 1000), 1000 / pct(0.99), 1000 / pct(0.999), 1000 / shortest, 1000 / longest

times = []
for _ in range(int(sys.argv[2])):
    start = time.process_time()
    figures = reduce(frames)
    times.append(time.process_time() - start)
print(len(frames), statistics.median(times) * 1e3, *figures)
PY
read -r frames python_ms _ <<<"$("$python" "$work/peer.py" "$work/frames.f32" "$runs")"

"$python" - "$work/ours.json" "$frames" "$python_ms" "$runs" "$results" <<'PY'
import json, sys
benchmarks = json.load(open(sys.argv[1]))["benchmarks"]
# With one repetition there are no aggregates: the single run is its own median.
median = {b["run_name"]: b for b in benchmarks if b.get("aggregate_name") == "median"} or \
    {b["run_name"]: b for b in benchmarks if b.get("run_type") == "iteration"}
stats = next(b for name, b in median.items() if name.startswith("statistics/"))
frames, python_ms, runs, results = int(sys.argv[2]), float(sys.argv[3]), sys.argv[4], sys.argv[5]
ours_ms = stats["cpu_time"]  # reported in milliseconds (the benchmark's unit)
print(f"statistics over {frames:,} frames, CPU time per reduction, median of {runs} runs")
print(f"  ours (compute_fps_stats)           {ours_ms:>9.1f} ms")
print(f"  python3 sum/min/max + sorted()     {python_ms:>9.1f} ms   x ours {python_ms / ours_ms:.1f}")
every = next(b for name, b in median.items() if name.startswith("all_figures/"))["cpu_time"]
print(f"  ours, every figure (goal 150 ms)   {every:>9.1f} ms")
parse = {name: b["bytes_per_second"] / 1e6 for name, b in median.items() if name.startswith("parse_capture/")}
for name, rate in parse.items():
    print(f"  capture parser in memory, {name:<20} {rate:>7.1f} MB/s")
memory = {name: b["bytes_per_frame"] for name, b in median.items() if name.startswith("memory_per_frame/")}
for name, per_frame in memory.items():
    print(f"  frame store, {name:<28} {per_frame:>7.2f} bytes per frame")
if results:
    with open(results, "a") as out:
        for name, per_frame in memory.items():
            frames_held = int(name.split("/")[1].split("_")[0])
            print(f"frame store: memory per frame, {frames_held:,} frames", f"{per_frame:.2f}", "-", "-", "bytes",
                  "lower", sep="\t", file=out)
        print(f"statistics over {frames / 1e6:.0f} M frames (CPU)", f"{ours_ms:.1f}", "python3 sum/min/max + sorted()",
              f"{python_ms:.1f}", "ms", "lower", sep="\t", file=out)
        print(f"every figure over {frames / 1e6:.0f} M frames (CPU; goal 150)", f"{every:.1f}", "-", "-", "ms", "lower",
              sep="\t", file=out)
        rate = parse.get("parse_capture/filter:1")
        if rate is not None:
            print("capture parser in memory, 8 MB, filtered by process", f"{rate:.1f}", "-", "-", "MB/s", "higher",
                  sep="\t", file=out)
PY
