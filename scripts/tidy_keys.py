#!/usr/bin/env python3
"""Prints one line per source file, "KEY FILE", for scripts/tidy.sh's result cache.

A file's key covers everything that can change its findings: the shared context
(tools, options, .clang-tidy), the file's own compile command, its text, and the
text of every project header it reaches through quoted includes. A header edit
thus re-checks only the files that include it. The checkout's own path is left
out, so clones on one machine share results.
Usage: tidy_keys.py CONTEXT LINUX_DB WINDOWS_DB FILE...
"""
import hashlib
import json
import os
import re
import sys

INCLUDE = re.compile(rb'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)
ROOT = os.getcwd()
SEARCH = ["src", "build/src/common/generated"]


def windows_file(path):
    return path.endswith("_windows.cpp") or path.startswith("src/shell/webview2/")


def commands(database):
    with open(database, encoding="utf-8") as f:
        entries = json.load(f)
    out = {}
    for entry in entries:
        path = os.path.relpath(os.path.join(entry["directory"], entry["file"]), ROOT)
        command = entry.get("command") or " ".join(entry.get("arguments", []))
        command = re.sub(r"\s-o\s+\S+", "", command).replace(ROOT, "@")
        out[path] = command
    return out


def closure(path, texts):
    """The project headers reached from path, each read once."""
    seen = set()
    pending = [path]
    while pending:
        current = pending.pop()
        text = texts.setdefault(current, open(current, "rb").read())
        for name in INCLUDE.findall(text):
            name = name.decode()
            for base in [os.path.dirname(current)] + SEARCH:
                candidate = os.path.normpath(os.path.join(base, name))
                if os.path.isfile(candidate):
                    if candidate not in seen:
                        seen.add(candidate)
                        pending.append(candidate)
                    break
    return sorted(seen)


def main():
    context, linux_db, windows_db, files = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
    databases = {False: commands(linux_db), True: commands(windows_db)}
    texts = {}
    for path in files:
        digest = hashlib.sha256()
        command = databases[windows_file(path)].get(path, "")
        digest.update(f"{context}\n{path}\n{command}\n".encode())
        for part in [path] + closure(path, texts):
            digest.update(part.encode() + b"\n" + texts[part] + b"\n")
        print(digest.hexdigest(), path)


if __name__ == "__main__":
    main()
