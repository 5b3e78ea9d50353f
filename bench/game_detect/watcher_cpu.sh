#!/usr/bin/env bash
# CPU time the game watcher uses while it watches, beside two peers that watch
# the process table at the same 5 s pace, all in the same 60 s window:
#  - `lorvane-cli watch`: resident, one scan every 5 s (12 scans in 60 s);
#  - `ps -eo pid,comm,args` started every 5 s (12 runs): a shell loop's way;
#  - `top -b -d 5 -n 13`: resident like ours, 13 screens (the first at start).
# Each figure is user + system time from the kernel's resource usage of that
# process when it ends (wait4), so the harness's own time is not counted; the
# watcher's start-up and shutdown are included, as is every ps run's start-up.
#
#   watcher_cpu.sh [--cli PATH] [--seconds N] [--results FILE]
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
cli="$root/build/bench/bin/lorvane-cli"
seconds=60
results=""
while [[ $# -gt 0 ]]; do
    case "$1" in
    --cli) cli="$2"; shift 2 ;;
    --seconds) seconds="$2"; shift 2 ;;
    --results) results="$2"; shift 2 ;;
    *) echo "usage: $0 [--cli PATH] [--seconds N] [--results FILE]" >&2; exit 2 ;;
    esac
done
[[ -x "$cli" ]] || { echo "no lorvane-cli at $cli (cmake --preset bench && cmake --build --preset bench, or pass --cli)" >&2; exit 2; }
source "$root/bench/lib.sh"
bench_need ps=procps top=procps /usr/bin/python3=python3

/usr/bin/python3 - "$(realpath "$cli")" "$seconds" "$results" <<'PY'
import os, signal, subprocess, sys, time

cli, seconds, results = sys.argv[1], int(sys.argv[2]), sys.argv[3]
interval = 5
polls = seconds // interval
ticks = os.sysconf("SC_CLK_TCK")

def cpu_ms(usage):
    return (usage.ru_utime + usage.ru_stime) * 1e3

def stat_ms(pid):
    # utime + stime from /proc/PID/stat, in clock ticks (coarser; printed as a cross-check)
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) * 1e3 / ticks

quiet = dict(stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
start = time.monotonic()
watch = subprocess.Popen([cli, "watch"], **quiet)
top = subprocess.Popen(["top", "-b", "-w", "512", "-d", str(interval), "-n", str(polls + 1)], **quiet)
ps_ms = 0.0
for k in range(1, polls + 1):
    time.sleep(max(0.0, start + k * interval - time.monotonic()))
    ps = subprocess.Popen(["ps", "-eo", "pid,comm,args"], **quiet)
    ps_ms += cpu_ms(os.wait4(ps.pid, 0)[2])
# Half an interval after the last scan, so the watcher has made exactly `polls` scans.
time.sleep(max(0.0, start + seconds + interval / 2 - time.monotonic()))
watch_stat_ms = stat_ms(watch.pid)
watch.send_signal(signal.SIGTERM)
watch_ms = cpu_ms(os.wait4(watch.pid, 0)[2])
top_ms = cpu_ms(os.wait4(top.pid, 0)[2])

print(f"CPU time (user + system) over {seconds} s, one poll every {interval} s")
rows = [("lorvane-cli watch", watch_ms), (f"ps -eo pid,comm,args x {polls}", ps_ms),
        (f"top -b -d {interval} -n {polls + 1}", top_ms)]
for label, ms in rows:
    print(f"  {label:<28} {ms:>8.1f} ms  {ms / seconds / 10:.3f} % of one core  x ours {ms / watch_ms:.1f}")
print(f"  (the watcher's /proc/PID/stat utime + stime before it was stopped: {watch_stat_ms:.0f} ms)")
if results:
    with open(results, "a") as out:
        measure = f"game watcher CPU over {seconds} s ({polls} scans)"
        print(measure, f"{watch_ms:.1f}", f"ps -eo pid,comm,args every {interval} s", f"{ps_ms:.1f}", "ms CPU",
              "lower", sep="\t", file=out)
        print(measure, f"{watch_ms:.1f}", f"top -b -d {interval} -n {polls + 1}", f"{top_ms:.1f}", "ms CPU",
              "lower", sep="\t", file=out)
PY
