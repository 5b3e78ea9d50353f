#!/usr/bin/env python3
"""Builds the page: copies ui/index.html and bundles ui/src/main.js with the
modules it imports into one ES module, the script index.html loads, keeping the
bridge client's exports (invoke, listen) at its end. Each NAME=VALUE argument
fills the script's @NAME@ places (names the program shares with the page,
defined in cmake/page.cmake); a place left unfilled stops the build.

Only the import forms this page uses are understood: `import { a, b } from './x.js';`
with a relative path, and `import name from 'package';` for the npm files listed
in VENDOR (installed in ui/node_modules from ui/package-lock.json): a script is
inlined as it is; a style sheet is copied into assets/ and the import becomes
its address, for a <link> (the page's content policy refuses style text a
script adds). Anything else stops the build, so a new form is noticed. Nothing
is fetched at build or run time.

usage: build_page.py UI_DIR DIST_DIR [NAME=VALUE...]
"""
import json
import os
import re
import shutil
import sys

SCRIPT_TAG = re.compile(r'<script type="module"[^>]* src="/(assets/[^"]+)"')
PLACE = re.compile(r"@(LORVANE_[A-Z0-9_]+)@")
IMPORT = re.compile(r"^import\s*\{[^}]*\}\s*from\s*'(\./[^']+)';\s*$")
VENDOR_IMPORT = re.compile(r"^import\s+([A-Za-z_$][\w$]*)\s+from\s*'([^./'][^']*)';\s*$")
# Package specifier -> (file under node_modules, the global name its script defines).
VENDOR = {
    "uplot": ("uplot/dist/uPlot.iife.min.js", "uPlot"),
    "uplot/dist/uPlot.min.css": ("uplot/dist/uPlot.min.css", None),
}
EXPORT = re.compile(r"^export\s+(async\s+function|function|const|let|class)\s+([A-Za-z_$][\w$]*)")


def vendor(ui, dist, name, specifier):
    if specifier not in VENDOR:
        raise SystemExit(f"unknown package import: {specifier}")
    file, defines = VENDOR[specifier]
    path = os.path.join(ui, "node_modules", file)
    if not os.path.exists(path):
        raise SystemExit(f"{path} is missing: run `npm ci --prefix ui` (scripts/install-deps.sh does)")
    if defines is None:
        address = "assets/" + os.path.basename(file)
        shutil.copyfile(path, os.path.join(dist, address))
        return f"const {name} = {json.dumps('/' + address)};\n"
    with open(path, encoding="utf-8") as source:
        text = source.read()
    if name != defines or not re.search(rf"\bvar {defines}\s*=", text):
        raise SystemExit(f"{path}: expected it to define {defines} for `import {name}`")
    # In a scope of its own. It reads navigator.language only, to format
    # numbers; where the system has no locale that is "C", which Intl refuses
    # (and the script would stop the page), so it gets the page's language.
    return (f"const {name} = (function (navigator) {{\n{text.rstrip()}\nreturn {defines};\n}})({{\n"
            "  language: (() => {\n"
            "    try {\n"
            "      return new Intl.NumberFormat(navigator.language).resolvedOptions().locale;\n"
            "    } catch {\n"
            "      return document.documentElement.lang || 'en-US';\n"
            "    }\n"
            "  })(),\n"
            "});\n")


def bundle(path, seen, exports, ui, dist):
    if path in seen:
        return ""
    seen.add(path)
    out = []
    with open(path, encoding="utf-8") as source:
        for line in source:
            imported = IMPORT.match(line)
            if imported:
                out.append(bundle(os.path.normpath(os.path.join(os.path.dirname(path), imported[1])), seen, exports, ui, dist))
                continue
            package = VENDOR_IMPORT.match(line)
            if package:
                if package[2] not in seen:
                    seen.add(package[2])
                    out.append(vendor(ui, dist, package[1], package[2]))
                continue
            if line.lstrip().startswith(("import ", "export {", "export default")):
                raise SystemExit(f"{path}: unsupported module syntax: {line.strip()}")
            exported = EXPORT.match(line)
            if exported:
                exports.append(exported[2])
                line = line[len("export "):]
            out.append(line)
    return "".join(out)


def fill(script, names):
    def value(place):
        if place[1] not in names:
            raise SystemExit(f"the page's scripts use @{place[1]}@, which the build does not define")
        return names[place[1]]
    return PLACE.sub(value, script)


def main():
    ui, dist = sys.argv[1], sys.argv[2]
    names = dict(argument.split("=", 1) for argument in sys.argv[3:])
    with open(os.path.join(ui, "index.html"), encoding="utf-8") as source:
        page = source.read()
    script_name = SCRIPT_TAG.search(page)
    if not script_name:
        raise SystemExit("ui/index.html loads no module script from /assets/")
    os.makedirs(os.path.join(dist, "assets"), exist_ok=True)
    exports = []
    script = bundle(os.path.join(ui, "src", "main.js"), set(), exports, ui, dist)
    script = fill(script, names) + f"\nexport {{ {', '.join(exports)} }};\n"
    with open(os.path.join(dist, script_name[1]), "w", encoding="utf-8") as out:
        out.write(script)
    with open(os.path.join(dist, "index.html"), "w", encoding="utf-8") as out:
        out.write(page)


if __name__ == "__main__":
    main()
