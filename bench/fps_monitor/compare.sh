#!/usr/bin/env bash
# Times reading a ~50 MB capture file and reducing it to its figures: our reader
# (fps_capture_stats) against python3's csv module plus a percentile, and
# against datamash. Prints seconds (best of 3), MB/s and each peer's time as a
# multiple of ours. Usage: bench/fps_monitor/compare.sh [BUILD_DIR]
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build-capture-bench}"
source_csv="$root/tests/fixtures/capture/cfx_PresentMonTestOutputFilename_FarCryNewDawn.csv"
process="FarCryNewDawn.exe"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

if ! command -v datamash >/dev/null 2>&1; then
    echo "compare: installing datamash" >&2
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends datamash >/dev/null
fi
if [[ ! -x "$build/bin/fps_capture_stats" ]]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLORVANE_BUILD_BENCH=ON \
        -DLORVANE_BUILD_TESTS=OFF -DLORVANE_BUILD_WINDOW=OFF >/dev/null
fi
cmake --build "$build" --target fps_capture_stats >/dev/null

# The real rows repeated to about 50 MB, one header.
capture="$work/capture.csv"
head -n 1 "$source_csv" >"$capture"
tail -n +2 "$source_csv" >"$work/rows"
while (($(stat -c %s "$capture") < 50 * 1024 * 1024)); do
    cat "$work/rows" "$work/rows" "$work/rows" "$work/rows" >>"$capture"
done
bytes=$(stat -c %s "$capture")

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

best_of_3() {
    local best=""
    for _ in 1 2 3; do
        local start end
        start=$(date +%s.%N)
        "$@" >"$work/out" 2>&1
        end=$(date +%s.%N)
        best=$(python3 -c "print(min(float('${best:-inf}'), $end - $start))")
    done
    echo "$best"
}

ours=$(best_of_3 "$build/bin/fps_capture_stats" "$capture" "$process")
echo "ours:     $(cat "$work/out")"
python=$(best_of_3 python3 "$work/peer.py" "$capture" "$process")
echo "python3:  $(cat "$work/out")"
datamash=$(best_of_3 sh -c "datamash -t, --header-in count $column mean $column perc:99 $column max $column <'$capture'")
echo "datamash: $(tr '\t' ' ' <"$work/out")"
rows=$(($(wc -l <"$capture") - 1))

python3 - "$bytes" "$rows" "$ours" "$python" "$datamash" <<'PY'
import sys
size, rows, ours, python, datamash = int(sys.argv[1]), int(sys.argv[2]), *map(float, sys.argv[3:])
print(f"\ncapture: {size / 1e6:.1f} MB, {rows:,} rows")
print(f"{'tool':<36}{'seconds':>9}{'MB/s':>9}{'x ours':>9}")
for name, t in [("ours (fps_capture_stats)", ours), ("python3 csv + percentile", python), ("datamash count/mean/perc", datamash)]:
    print(f"{name:<36}{t:>9.3f}{size / 1e6 / t:>9.1f}{t / ours:>9.1f}")
PY
