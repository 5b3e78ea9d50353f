#!/usr/bin/env python3
"""Fails when a folder under src/ includes a folder above it.

The layers, lowest first; a file may include its own folder and any folder of
a lower layer, never one of its own layer or above:
  common < hardware, game_detect < fps_monitor < history < commands < shell < cli, main
Usage: tools/check_layers.py [SRC_DIR]   (default: src)
"""
import pathlib
import re
import sys

LAYERS = {
    "common": 0,
    "hardware": 1,
    "game_detect": 1,
    "fps_monitor": 2,
    "history": 3,
    "commands": 4,
    "shell": 5,
    "cli": 6,
    "main": 6,
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_0-9]+)/', re.MULTILINE)


def main() -> int:
    src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "src")
    problems = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in {".cpp", ".hpp", ".h", ".in"} or not path.is_file():
            continue
        folder = path.relative_to(src).parts[0]
        if folder not in LAYERS:
            problems.append(f"{path}: folder '{folder}' has no layer (add it to tools/check_layers.py)")
            continue
        for target in INCLUDE.findall(path.read_text(encoding="utf-8", errors="replace")):
            if target == folder or target not in LAYERS:
                continue
            if LAYERS[target] >= LAYERS[folder]:
                problems.append(f"{path}: {folder} includes {target}/, which is not below it")
    for problem in problems:
        print(problem, file=sys.stderr)
    if problems:
        return 1
    print(f"layers: every include under {src}/ points down")
    return 0


if __name__ == "__main__":
    sys.exit(main())
