#!/usr/bin/env bash
# `lorvane-cli detect_hardware` as a whole process beside the tools a Linux
# user would run for the same facts (neofetch, inxi, lshw), timed by hyperfine
# in one run: median wall time per tool and its ratio to ours; and beside a
# bare C++ program that prints one line (print_one_line, the start-up every
# process pays), also as CPU time (user + system), which the machine's load
# disturbs less than wall time.
#
#   compare.sh [--cli PATH] [--runs N] [--results FILE]
#
# --results FILE appends one tab-separated row per peer for bench/run.sh.
# Installs hyperfine and the peers from Debian when they are missing (root).
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
cli="$root/build/bench/bin/lorvane-cli"
runs=20
results=""
while [[ $# -gt 0 ]]; do
    case "$1" in
    --cli) cli="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --results) results="$2"; shift 2 ;;
    *) echo "usage: $0 [--cli PATH] [--runs N] [--results FILE]" >&2; exit 2 ;;
    esac
done
[[ -x "$cli" ]] || { echo "no lorvane-cli at $cli (cmake --preset bench && cmake --build --preset bench, or pass --cli)" >&2; exit 2; }
cli="$(realpath "$cli")"
bare="$(dirname "$cli")/print_one_line"
if [[ ! -x $bare ]]; then
    (cd "$root" && cmake --preset bench >/dev/null && cmake --build --preset bench --target print_one_line >/dev/null)
fi

source "$root/bench/lib.sh"
bench_need hyperfine=hyperfine neofetch=neofetch inxi=inxi lshw=lshw /usr/bin/python3=python3

out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT

# Comparable questions: processor, graphics, memory, operating system.
hyperfine --shell=none --warmup 3 --runs "$runs" --ignore-failure --style basic \
    --export-json "$out/times.json" \
    -n lorvane "$cli detect_hardware" \
    -n "bare C++ program printing one line" "$bare" \
    -n "neofetch --stdout" "neofetch --stdout" \
    -n "inxi -CGIS -c 0" "inxi -CGIS -c 0" \
    -n "lshw -class processor,memory,display" "lshw -quiet -class processor -class memory -class display" \
    >"$out/hyperfine.txt"

/usr/bin/python3 - "$out/times.json" "$runs" "$results" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
ours = next(r for r in results if r["command"] == "lorvane")
print(f"whole-process wall time, median of {sys.argv[2]} runs (after 3 warm-up runs)")
print(f"{'tool':<38} {'median ms':>10} {'min ms':>8} {'max ms':>8} {'x lorvane':>10}")
for r in results:
    print(f"{r['command']:<38} {r['median'] * 1e3:>10.2f} {r['min'] * 1e3:>8.2f} {r['max'] * 1e3:>8.2f}"
          f" {r['median'] / ours['median']:>10.1f}")
bare = next(r for r in results if r["command"].startswith("bare"))
cpu = lambda r: (r["user"] + r["system"]) * 1e3
print(f"CPU time (user + system, mean): lorvane {cpu(ours):.2f} ms, bare program {cpu(bare):.2f} ms,"
      f" difference {cpu(ours) - cpu(bare):.2f} ms; wall-time difference of the medians"
      f" {(ours['median'] - bare['median']) * 1e3:.2f} ms")
if sys.argv[3]:
    with open(sys.argv[3], "a") as out:
        for r in results:
            if r is not ours:
                print("hardware report, whole process", f"{ours['median'] * 1e3:.2f}", r["command"],
                      f"{r['median'] * 1e3:.2f}", "ms", "lower", sep="\t", file=out)
        print("hardware report, whole process (CPU, user + system)", f"{cpu(ours):.2f}", bare["command"],
              f"{cpu(bare):.2f}", "ms", "lower", sep="\t", file=out)
PY
