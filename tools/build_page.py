#!/usr/bin/env python3
"""Builds the page: copies ui/index.html and bundles ui/src/main.js with the
modules it imports into one ES module, assets/index-Bq54y8Fs.js, keeping the
bridge client's exports (invoke, listen) at its end.

Only the import form this page uses is understood: `import { a, b } from './x.js';`
with a relative path. Anything else stops the build, so a new form is noticed.

usage: build_page.py UI_DIR DIST_DIR
"""
import os
import re
import sys

SCRIPT_NAME = "assets/index-Bq54y8Fs.js"
IMPORT = re.compile(r"^import\s*\{[^}]*\}\s*from\s*'(\./[^']+)';\s*$")
EXPORT = re.compile(r"^export\s+(async\s+function|function|const|let|class)\s+([A-Za-z_$][\w$]*)")


def bundle(path, seen, exports):
    if path in seen:
        return ""
    seen.add(path)
    out = []
    with open(path, encoding="utf-8") as source:
        for line in source:
            imported = IMPORT.match(line)
            if imported:
                out.append(bundle(os.path.normpath(os.path.join(os.path.dirname(path), imported[1])), seen, exports))
                continue
            if line.lstrip().startswith(("import ", "export {", "export default")):
                raise SystemExit(f"{path}: unsupported module syntax: {line.strip()}")
            exported = EXPORT.match(line)
            if exported:
                exports.append(exported[2])
                line = line[len("export "):]
            out.append(line)
    return "".join(out)


def main():
    ui, dist = sys.argv[1], sys.argv[2]
    os.makedirs(os.path.join(dist, "assets"), exist_ok=True)
    exports = []
    script = bundle(os.path.join(ui, "src", "main.js"), set(), exports)
    script += f"\nexport {{ {', '.join(exports)} }};\n"
    with open(os.path.join(dist, SCRIPT_NAME), "w", encoding="utf-8") as out:
        out.write(script)
    with open(os.path.join(ui, "index.html"), encoding="utf-8") as source:
        page = source.read()
    with open(os.path.join(dist, "index.html"), "w", encoding="utf-8") as out:
        out.write(page)


if __name__ == "__main__":
    main()
