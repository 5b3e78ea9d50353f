#!/usr/bin/env bash
# Builds the release tree, makes the .deb with cpack, installs it into a
# throw-away dpkg root, runs the installed programs, checks the desktop entry,
# the AppStream metainfo and the package itself (lintian: no errors), then
# purges it and checks that nothing of it is left in that root.
# Usage: scripts/package-test.sh
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/build-cache.sh

step() { printf -- '--- package: %s\n' "$*"; }
fail() { printf 'package-test: FAILED: %s\n' "$*" >&2; exit 1; }

step "building the release tree (build/release/)"
cmake --preset release >/dev/null
cmake --build --preset release
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/release/CMakeCache.txt)
[[ -n "$version" ]] || fail "no project version in build/release/CMakeCache.txt"

step "cpack"
rm -f build/release/lorvane-desktop_*.deb
(cd build/release && cpack -G DEB >/dev/null)
deb=build/release/lorvane-desktop_${version}_$(dpkg --print-architecture).deb
[[ -f "$deb" ]] || fail "cpack made no $deb"
dpkg-deb --field "$deb" Package Version Depends Recommends

root=$(mktemp -d "${TMPDIR:-/tmp}/lorvane-root.XXXXXX")
trap 'rm -rf "$root" "$root.log"' EXIT
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/log"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
before=$(cd "$root" && find . | sort)
# Only our own package is in this root, so its dependencies cannot be met there;
# the programs use the host's libraries, which the package's Depends name.
dpkg_root() { dpkg --root="$root" --force-not-root --log=/dev/null "$@"; }

step "installing $deb into $root"
dpkg_root --force-depends -i "$deb" >"$root.log" 2>&1 || { cat "$root.log"; fail "dpkg -i failed"; }
echo "installed; $(grep -c 'Package .* is not installed' "$root.log" || true) dependencies not met in that root, as expected"
while read -r path; do
    [[ -e "$root$path" ]] || fail "$path is in the package but not installed"
done < <(dpkg_root -L lorvane-desktop)

step "running the installed programs"
for program in lorvane lorvane-cli; do
    answer=$("$root/usr/bin/$program" --version)
    echo "$program --version: $answer"
    [[ "$answer" == "$program $version" ]] || fail "$program --version says '$answer', not '$program $version'"
done
"$root/usr/bin/lorvane-cli" detect_hardware | python3 -c '
import json, sys
report = json.load(sys.stdin)
missing = {"cpu", "gpus", "ram", "os", "platform"} - report.keys()
assert not missing, f"detect_hardware lacks {missing}"
assert report["cpu"]["name"], "no processor name"
print("lorvane-cli detect_hardware:", report["cpu"]["name"], "|", report["os"])
'
for size in 16 24 32 48 64 128 256; do
    [[ -f "$root/usr/share/icons/hicolor/${size}x${size}/apps/com.lorvane.desktop.png" ]] || fail "no ${size}x${size} icon"
done

step "desktop-file-validate"
desktop-file-validate "$root/usr/share/applications/com.lorvane.desktop.desktop"
step "appstreamcli validate (no network: the screenshot's address is not fetched)"
appstreamcli validate --no-net "$root/usr/share/metainfo/com.lorvane.desktop.metainfo.xml"
step "lintian (fails on errors; the README explains the warnings left)"
lintian --fail-on error --display-info "$deb"

step "purging"
dpkg_root --purge lorvane-desktop >/dev/null
after=$(cd "$root" && find . | sort)
left=$(comm -13 <(echo "$before") <(echo "$after") | grep -v '^\./var/lib/dpkg/' || true)
[[ -z "$left" ]] || fail "left behind after purge: $left"
if dpkg_root -s lorvane-desktop >/dev/null 2>&1; then fail "dpkg still knows lorvane-desktop"; fi
[[ -z "$(find "$root/var/lib/dpkg/info" -name 'lorvane-desktop.*')" ]] || fail "dpkg's records of the package remain"
echo "package-test: $deb installs, runs, validates and purges cleanly"
