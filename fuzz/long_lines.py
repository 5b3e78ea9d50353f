#!/usr/bin/env python3
"""Writes seeds of several MiB for the capture reader's fuzzer into a folder:
lines far longer than the reader holds (commas, digits, bytes that are not
UTF-8, no line feed at all) around ordinary rows. Generated at run time so the
repository keeps no multi-MiB files. The first two bytes pick the process
filter and the piece size (see fuzz_capture_reader.cpp).

usage: long_lines.py FOLDER
"""
import os
import sys

MIB = 1024 * 1024
HEADER = b"Application,MsBetweenPresents\r\n"
ROW = b"g.exe,16.6\r\n"

SEEDS = {
    "long_commas": HEADER + ROW + b"g.exe" + b"," * (4 * MIB) + b"\r\n" + ROW,
    "long_digits": HEADER + b"g.exe,1" + b"0" * (3 * MIB) + b"\r\n" + ROW,
    "long_not_utf8": ROW + b"\xff" * (5 * MIB) + b"\n" + HEADER + ROW,
    "no_line_feed": HEADER + b"x" * (6 * MIB),
    "long_header": b"," * (2 * MIB) + b"MsBetweenPresents\n" + ROW,
}


def main():
    folder = sys.argv[1]
    for name, body in SEEDS.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(b"\x00\x3f" + body)


if __name__ == "__main__":
    main()
