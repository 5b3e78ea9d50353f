#!/usr/bin/env python3
"""tools/check_layers.py: the real tree passes; an upward, a sideways and an
unplaced include each fail with their file and line."""
import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.normpath(os.path.join(os.path.dirname(__file__), "..", ".."))
CHECK = os.path.join(ROOT, "tools", "check_layers.py")


def check(src):
    return subprocess.run([sys.executable, CHECK, src], capture_output=True, text=True)


class CheckLayers(unittest.TestCase):
    def test_the_project_includes_only_downwards(self):
        result = check(os.path.join(ROOT, "src"))
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_each_wrong_arrow_is_named(self):
        files = {
            "common/text.cpp": '#include "common/text.hpp"\n#include "shell/bridge.hpp"\n',
            "hardware/cpu.cpp": '#include "common/json.hpp"\n#include "game_detect/scan.hpp"\n',
            "commands/table.cpp": '#include "history/store.hpp"\n',
            "gadgets/thing.hpp": '#include "common/json.hpp"\n',
        }
        with tempfile.TemporaryDirectory() as root:
            src = os.path.join(root, "src")
            for name, text in files.items():
                os.makedirs(os.path.join(src, os.path.dirname(name)), exist_ok=True)
                with open(os.path.join(src, name), "w", encoding="utf-8") as out:
                    out.write(text)
            result = check(src)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.splitlines(), [
            "src/common/text.cpp:2: src/common/ includes src/shell/, which is not below it",
            "src/gadgets/thing.hpp:1: src/gadgets/ has no layer (tools/check_layers.py)",
            "src/hardware/cpu.cpp:2: src/hardware/ includes src/game_detect/, which is not below it",
        ])


if __name__ == "__main__":
    unittest.main()
