#!/usr/bin/env bash
# Builds Lorvane and runs every test. Installs what is missing first.
# Stages: code format; the Windows build under Wine; clang-tidy; the AddressSanitizer and
# ThreadSanitizer builds; a short fuzzing run; then the development build with
# the page and real-window tests, whose CTest summary ends the output.
# Usage: scripts/test.sh
set -euo pipefail
cd "$(dirname "$0")/.."

say() { printf '\n==> %s\n' "$*"; }

say "Installing build and test dependencies (Debian packages)"
scripts/install-deps.sh

say "Installing the page tests' npm packages (tests/page, pinned by its package-lock.json)"
npm ci --prefix tests/page --no-audit --no-fund --loglevel=error

say "Checking the C++ format (.clang-format)"
git ls-files '*.cpp' '*.hpp' | xargs clang-format --dry-run --Werror

say "Windows: cross-building with mingw-w64 (build/windows/) and running its tests under Wine"
cmake --preset windows >/dev/null
cmake --build --preset windows
source scripts/wine-env.sh
wine_setup
trap wine_teardown EXIT
ctest --preset windows
wine_teardown
trap - EXIT

say "Static checks: clang-tidy (.clang-tidy) on the Linux and Windows sources; any finding fails the run"
scripts/tidy.sh

for sanitizer in asan tsan; do
    say "Sanitizers: the $sanitizer build (build/$sanitizer/) and its tests; any report fails the run"
    cmake --preset "$sanitizer" >/dev/null
    cmake --build --preset "$sanitizer"
    ctest --preset "$sanitizer" -j2
done

say "Fuzzing each libFuzzer target for 30 s (fuzz/run.sh SECONDS runs longer)"
fuzz/run.sh 30

say "Configuring and building the development tree (build/)"
cmake --preset dev >/dev/null
cmake --build --preset dev

say "Running the tests"
ctest --preset dev
