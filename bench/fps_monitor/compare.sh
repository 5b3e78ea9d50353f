#!/usr/bin/env bash
# Times reading a ~50 MB capture file and reducing it to its figures: our reader
# (fps_capture_stats, the capture reader plus the statistics) against python3's
# csv module plus a percentile, and against datamash (count, mean, 99th
# percentile, max). Each is a whole process timed by hyperfine; prints the
# median wall time, MB/s and each peer's time as a multiple of ours. Beside
# them the limit: `cat` reading the same bytes from the page cache. Also as
# CPU time (user + system), which the machine's load disturbs less.
#
#   compare.sh [--build DIR] [--runs N] [--results FILE]
#
# DIR is the bench preset's tree (default build/bench). --results FILE appends
# one tab-separated row per peer for bench/run.sh.
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$root/build/bench"
runs=5
results=""
source "$root/bench/lib.sh"
bench_args "$@"
process="FarCryNewDawn.exe"
stats="$build/bin/fps_capture_stats"
# Debian's own interpreter: a version manager's shim in PATH would add its start-up to every run.
python=/usr/bin/python3

bench_need hyperfine=hyperfine datamash=datamash "$python=python3"
if [[ ! -x $stats ]]; then
    (cd "$root" && cmake --preset bench >/dev/null && cmake --build --preset bench --target fps_capture_stats >/dev/null)
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The real rows repeated to about 50 MB, one header.
capture="$work/capture.csv"
bench_capture_file "$capture"
bytes=$(stat -c %s "$capture")
rows=$(($(wc -l <"$capture") - 1))

cat >"$work/peer.py" <<'PY'
import csv, math, sys
frames = []
with open(sys.argv[1], newline="", encoding="utf-8-sig") as f:
    for row in csv.DictReader(f):
        if row["Application"].lower().removesuffix(".exe") != sys.argv[2].lower().removesuffix(".exe"):
            continue
        try:
            ms = float(row["MsBetweenPresents"])
        except ValueError:
            continue
        if ms > 0 and math.isfinite(ms):
            frames.append(ms)
frames.sort()
def pct(p):
    h = (len(frames) - 1) * p
    lo = math.floor(h)
    hi = min(lo + 1, len(frames) - 1)
    return frames[lo] + (h - lo) * (frames[hi] - frames[lo])
print(len(frames), len(frames) / (sum(frames) / 1000), 1000 / pct(0.99), 1000 / pct(0.999))
PY

# Column of MsBetweenPresents, for datamash.
column=$(head -n 1 "$capture" | tr ',' '\n' | grep -n -x -i 'MsBetweenPresents' | cut -d: -f1)
datamash_cmd="datamash -t, --header-in count $column mean $column perc:99 $column max $column <$capture"

# Each answer once (this also brings the file into the page cache), so the figures can be checked.
echo "ours:     $("$stats" "$capture" "$process")"
echo "python3:  $("$python" "$work/peer.py" "$capture" "$process")"
echo "datamash: $(sh -c "$datamash_cmd" | tr '\t' ' ')"

# datamash reads standard input only, so it runs under sh for the redirection (about 1 ms).
hyperfine --shell=none --runs "$runs" --style basic --export-json "$work/times.json" \
    -n ours "$stats $capture $process" \
    -n "python3 csv + percentile" "$python $work/peer.py $capture $process" \
    -n "datamash count/mean/perc/max" "sh -c '$datamash_cmd'" \
    -n "cat, the page-cache read (limit)" "cat $capture" >"$work/hyperfine.txt"

"$python" - "$work/times.json" "$bytes" "$rows" "$runs" "$results" <<'PY'
import json, sys
times = json.load(open(sys.argv[1]))["results"]
size, rows, runs, results = int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5]
ours = next(r for r in times if r["command"] == "ours")
mbps = lambda r: size / 1e6 / r["median"]
cpu = lambda r: r["user"] + r["system"]
print(f"\ncapture: {size / 1e6:.1f} MB, {rows:,} rows; median wall time of {runs} runs, mean CPU time")
print(f"{'tool':<36}{'seconds':>9}{'MB/s':>9}{'x ours':>9}{'CPU s':>9}{'CPU MB/s':>10}")
for r in times:
    print(f"{r['command']:<36}{r['median']:>9.3f}{mbps(r):>9.1f}{r['median'] / ours['median']:>9.1f}"
          f"{cpu(r):>9.3f}{size / 1e6 / cpu(r):>10.1f}")
if results:
    with open(results, "a") as out:
        for r in times:
            if r is not ours:
                print(f"capture file to figures, {size / 1e6:.0f} MB", f"{mbps(ours):.1f}", r["command"],
                      f"{mbps(r):.1f}", "MB/s", "higher", sep="\t", file=out)
        for r in times:
            if r is not ours:
                print(f"capture file to figures, {size / 1e6:.0f} MB (CPU time)", f"{size / 1e6 / cpu(ours):.1f}",
                      r["command"], f"{size / 1e6 / cpu(r):.1f}", "MB/s", "higher", sep="\t", file=out)
PY
