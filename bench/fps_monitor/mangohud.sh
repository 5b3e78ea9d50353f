#!/usr/bin/env bash
# MangoHud figures: a 10-minute, 300 fps MangoHud log (180,000 rows) read to its
# figures by `lorvane-cli analyze`, timed by hyperfine against python3's csv
# module plus a percentile and beside `cat` reading the same bytes from the
# page cache (the limit), by wall and CPU time; the same read inside one process (median wall and
# CPU time, from mangohud_bench); the parser alone on the log in memory (CPU time); and how soon a stopped capture answers after
# MangoHud's "LoggingFinished" when the whole log arrives at the stop (0.6.8).
#
#   mangohud.sh [--build DIR] [--runs N] [--results FILE]
#
# DIR is the bench preset's tree (default build/bench). --results FILE appends
# tab-separated rows for bench/run.sh.
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$root/build/bench"
runs=5
results=""
source "$root/bench/lib.sh"
bench_args "$@"
rows=180000
python=/usr/bin/python3
bench_need hyperfine=hyperfine "$python=python3"
if [[ ! -x $build/bin/mangohud_bench || ! -x $build/bin/lorvane-cli ]]; then
    (cd "$root" && cmake --preset bench >/dev/null && cmake --build --preset bench --target mangohud_bench lorvane-cli >/dev/null)
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The 0.7-layout fixture's rows repeated to 180,000, one section.
log="$work/game_2026-01-02_10-11-12.csv"
fixture="$root/tests/fixtures/capture/mangohud-0.7-layout.csv"
head -n 3 "$fixture" >"$log"
tail -n +4 "$fixture" >"$work/rows"
while (($(wc -l <"$log") < rows + 3)); do cat "$work/rows" >>"$log"; done
head -n $((rows + 3)) "$log" >"$work/trimmed" && mv "$work/trimmed" "$log"
bytes=$(stat -c %s "$log")

cat >"$work/peer.py" <<'PY'
import csv, math, sys
frames = []
with open(sys.argv[1], newline="") as f:
    for row in csv.reader(f):
        if row and row[0] == "fps":
            header, frames = row, []
            column = header.index("frametime")
        elif frames is not None and len(row) > 2 and row[0] not in ("os",):
            try:
                ms = float(row[column])
            except (ValueError, NameError):
                continue
            if ms > 0:
                frames.append(ms)
frames.sort()
def pct(p):
    h = (len(frames) - 1) * p
    lo = math.floor(h)
    hi = min(lo + 1, len(frames) - 1)
    return frames[lo] + (h - lo) * (frames[hi] - frames[lo])
print(len(frames), len(frames) / (sum(frames) / 1000), 1000 / pct(0.99), 1000 / pct(0.999))
PY

echo "ours:    $("$build/bin/lorvane-cli" analyze "$log")"
echo "python3: $("$python" "$work/peer.py" "$log")"
hyperfine --shell=none --runs "$runs" --style basic --export-json "$work/times.json" \
    -n ours "$build/bin/lorvane-cli analyze $log" \
    -n "python3 csv + percentile" "$python $work/peer.py $log" \
    -n "cat, the page-cache read (limit)" "cat $log" >"$work/hyperfine.txt"
"$build/bin/mangohud_bench" "$rows" "$runs" | tee "$work/inprocess.txt"

"$python" - "$work/times.json" "$work/inprocess.txt" "$bytes" "$rows" "$runs" "$results" <<'PY'
import json, re, sys
times = json.load(open(sys.argv[1]))["results"]
inprocess = open(sys.argv[2]).read()
size, rows, runs, results = int(sys.argv[3]), int(sys.argv[4]), sys.argv[5], sys.argv[6]
ours = next(r for r in times if r["command"] == "ours")
mbps = lambda r: size / 1e6 / r["median"]
cpu_s = lambda r: r["user"] + r["system"]
print(f"\nMangoHud log: {size / 1e6:.1f} MB, {rows:,} rows; median wall time of {runs} runs, mean CPU time")
print(f"{'tool':<36}{'seconds':>9}{'MB/s':>9}{'x ours':>9}{'CPU s':>9}{'CPU MB/s':>10}")
for r in times:
    print(f"{r['command']:<36}{r['median']:>9.3f}{mbps(r):>9.1f}{r['median'] / ours['median']:>9.1f}"
          f"{cpu_s(r):>9.3f}{size / 1e6 / cpu_s(r):>10.1f}")
wall, cpu = re.search(r"analyze median [0-9.]+ s ([0-9.]+) MB/s \(CPU time [0-9.]+ s, ([0-9.]+) MB/s\)", inprocess).groups()
parse = re.search(r"parse median CPU time [0-9.]+ s, ([0-9.]+) MB/s", inprocess).group(1)
stop = re.search(r"stop median ([0-9.]+) ms", inprocess).group(1)
if results:
    with open(results, "a") as out:
        for r in times:
            if r is not ours:
                print(f"MangoHud log to figures (analyze), {size / 1e6:.0f} MB", f"{mbps(ours):.1f}", r["command"],
                      f"{mbps(r):.1f}", "MB/s", "higher", sep="\t", file=out)
        for r in times:
            if r is not ours:
                print(f"MangoHud log to figures (analyze), {size / 1e6:.0f} MB (CPU time)",
                      f"{size / 1e6 / cpu_s(ours):.1f}", r["command"], f"{size / 1e6 / cpu_s(r):.1f}", "MB/s", "higher",
                      sep="\t", file=out)
        print(f"MangoHud log read in process, {rows:,} rows (CPU-time rate {cpu} MB/s)", wall, "-", "-", "MB/s",
              "higher", sep="\t", file=out)
        print(f"MangoHud log parser in memory, {rows:,} rows (CPU)", parse, "-", "-", "MB/s", "higher", sep="\t",
              file=out)
        print(f"capture stop: answer after LoggingFinished, {rows:,}-row log", stop, "-", "-", "ms", "lower",
              sep="\t", file=out)
PY
