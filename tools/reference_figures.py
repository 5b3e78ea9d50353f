#!/usr/bin/env python3
"""A plain second reckoning of the figures, beside `lorvane-cli analyze`.

Reads each capture file itself (PresentMon CSV by column name, MangoHud log
after its `fps,frametime` header), computes every figure of docs/METRICS.md
the slow and obvious way (a full sort, a fresh sum per window), and compares
it with what `lorvane-cli analyze FILE --process NAME --json` answers, at the
precision the terminal table prints. Prints one table per capture.

usage: reference_figures.py LORVANE_CLI FILE[:PROCESS] ...
Exit 0 when every figure agrees, 1 otherwise.
"""
import csv
import io
import json
import math
import struct
import subprocess
import sys

QUANTILES = [("p50", 0.50), ("p90", 0.90), ("p95", 0.95), ("p99", 0.99), ("p99_9", 0.999)]
STUTTER_FACTOR = 2.5
STUTTER_WINDOW_FRAMES = 30
VARIATION_MS = [2, 4, 8, 12]


def as_float32(value):
    # Lorvane keeps frame times as 32-bit floats.
    return struct.unpack("f", struct.pack("f", value))[0]


def number(text):
    try:
        value = float(text)
    except ValueError:
        return None
    return value if math.isfinite(value) and value > 0 else None


def read_mangohud(lines):
    # Two logging runs in one second append to one file: the last section is the capture.
    start = max(i for i, line in enumerate(lines) if line.startswith("fps,frametime"))
    header = lines[start].split(",")
    column = header.index("frametime")
    raw = []
    for line in lines[start + 1:]:
        fields = line.split(",")
        if len(fields) == len(header) and number(fields[column]) is not None:
            raw.append(fields[column])
    # 0.6.x logs whole microseconds; later versions milliseconds with a fraction.
    scale = 0.001 if all("." not in v for v in raw) else 1.0
    return [as_float32(float(v) * scale) for v in raw]


def read_presentmon(text, process):
    rows = list(csv.reader(io.StringIO(text)))
    header = [name.strip().lower() for name in rows[0]]
    column = next(header.index(n) for n in ("msbetweenpresents", "frametime") if n in header)
    app = header.index("application")
    frames = []
    for row in rows[1:]:
        # Rows without an application name are a process of their own.
        if len(row) > max(column, app) and (row[app] or "(unnamed)") == process:
            value = number(row[column])
            if value is not None:
                frames.append(as_float32(value))
    return frames


def read(path, process):
    with open(path, encoding="utf-8-sig") as file:
        text = file.read()
    lines = text.replace("\r\n", "\n").split("\n")
    if any(line.startswith("fps,frametime") for line in lines):
        return read_mangohud(lines)
    return read_presentmon(text, process)


def percentile(ordered, p):
    h = (len(ordered) - 1) * p
    lo = math.floor(h)
    hi = min(lo + 1, len(ordered) - 1)
    return ordered[lo] + (h - lo) * (ordered[hi] - ordered[lo])


def figures(frames):
    n = len(frames)
    ordered = sorted(frames)
    total = sum(frames)
    mean = total / n
    out = {}
    for name, p in QUANTILES:
        ms = percentile(ordered, p)
        out[name + "_ms"] = ms
        out[name + "_fps"] = 1000.0 / ms
    for name, p in (("low_1_avg_fps", 0.99), ("low_01_avg_fps", 0.999)):
        cut = percentile(ordered, p)
        slow = [f for f in frames if f >= cut]
        out[name] = 1000.0 / (sum(slow) / len(slow))
    out["frame_time_sd_ms"] = math.sqrt(sum((f - mean) ** 2 for f in frames) / n)
    stutters = []
    for i in range(1, n):
        # The mean of the (up to) 30 frames before frame i.
        window = frames[max(0, i - STUTTER_WINDOW_FRAMES):i]
        if frames[i] > STUTTER_FACTOR * sum(window) / len(window):
            stutters.append(frames[i])
    out["stutter_frames"] = len(stutters)
    out["stutter_count_pct"] = 100.0 * len(stutters) / n
    out["stutter_time_pct"] = 100.0 * sum(stutters) / total
    out["below_30_fps_time_pct"] = 100.0 * sum(f for f in frames if f > 1000.0 / 30) / total
    out["below_60_fps_time_pct"] = 100.0 * sum(f for f in frames if f > 1000.0 / 60) / total
    steps = [abs(frames[i] - frames[i - 1]) for i in range(1, n)]
    for ms in VARIATION_MS:
        out[f"variation_over_{ms}ms_pct"] = 100.0 * sum(1 for s in steps if s > ms) / len(steps) if steps else 0.0
    return out


def printed(key, value):
    # As the terminal table prints them.
    if key == "stutter_frames":
        return str(int(value))
    if key.endswith("_ms"):
        return f"{value:.2f}"
    if key.endswith("_pct"):
        return f"{value:.1f}"
    return f"{value:.1f}"


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    cli, targets = argv[1], argv[2:]
    failed = False
    for target in targets:
        path, _, process = target.partition(":")
        args = [cli, "analyze", path, "--json"] + (["--process", process] if process else [])
        answer = json.loads(subprocess.run(args, check=True, capture_output=True, text=True, timeout=60).stdout)
        frames = read(path, process or answer.get("process_name", ""))
        ours = answer["figures"]
        theirs = figures(frames)
        # A log sampled at an interval: its rows are counted, its frames estimated.
        counted = answer["sampled"]["rows"] if "sampled" in answer else answer["total_frames"]
        print(f"\n{path.rsplit('/', 1)[-1]} {process}: {len(frames)} frames or rows (lorvane: {counted})")
        if len(frames) != counted:
            print("  frame counts differ")
            failed = True
        print(f"  {'figure':26} {'lorvane':>10} {'reference':>10}")
        for key, value in theirs.items():
            mine, ref = printed(key, ours.get(key, float("nan"))), printed(key, value)
            mark = "" if mine == ref else "  <-- differs"
            failed |= mine != ref
            print(f"  {key:26} {mine:>10} {ref:>10}{mark}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
