#!/usr/bin/env python3
"""Checks that the source folders include only folders below them.

Each folder under src/ has a layer; a file may include its own folder and the
folders of lower layers, never one of its own layer or above. An unknown folder
(one missing from LAYERS) is an error too, so a new folder gets its place here.

usage: check_layers.py [SRC_DIR]   (default: the src/ beside this script's parent)
Exit 0 when every include goes down, 1 with one line per offending include.
"""
import os
import re
import sys

# Lowest first. "lorvane" is the generated version header and "logging" the compiled
# half of spdlog and fmt; neither includes a folder of ours.
LAYERS = [
    {"common", "logging", "lorvane"},
    {"process", "analysis"},
    {"hardware", "game_detect", "frames"},
    {"capture"},
    {"history"},
    {"report"},
    {"commands"},
    {"shell"},
    {"cli", "main"},
]
RANK = {folder: rank for rank, folders in enumerate(LAYERS) for folder in folders}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([A-Za-z0-9_]+)/')
SOURCE = (".cpp", ".hpp", ".h", ".in")


def arrows(src):
    for folder in sorted(os.listdir(src)):
        top = os.path.join(src, folder)
        if not os.path.isdir(top):
            continue
        for directory, _, files in os.walk(top):
            for name in sorted(files):
                if not name.endswith(SOURCE):
                    continue
                path = os.path.join(directory, name)
                with open(path, encoding="utf-8") as text:
                    for number, line in enumerate(text, 1):
                        match = INCLUDE.match(line)
                        if match:
                            yield folder, match.group(1), os.path.relpath(path, os.path.dirname(src)), number


def main():
    src = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "src")
    faults = []
    for folder, included, path, number in arrows(os.path.normpath(src)):
        for name in (folder, included):
            if name not in RANK:
                faults.append(f"{path}:{number}: src/{name}/ has no layer (tools/check_layers.py)")
        if folder in RANK and included in RANK and folder != included and RANK[included] >= RANK[folder]:
            faults.append(f"{path}:{number}: src/{folder}/ includes src/{included}/, which is not below it")
    for fault in dict.fromkeys(faults):
        print(fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
