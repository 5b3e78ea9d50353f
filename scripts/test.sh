#!/usr/bin/env bash
# Builds Lorvane and runs every test. Installs what is missing first.
# Stages, in order: format (code format, include layers), windows (the cross build and its tests
# under Wine), tidy (clang-tidy), asan and tsan (the sanitizer builds and their
# tests), fuzz (a short fuzzing run), package (the .deb installed, run and purged in
# a throw-away root), dev (the development tree's settings built as build/check/, in unity
# batches with line tables only, and every test there, the page and the real window
# included; its CTest summary ends the output).
# Compiles go through ccache and clang-tidy results are remembered, both keyed by
# content and kept outside the work tree (~/.cache/ccache, ~/.cache/lorvane/tidy), so a second run on
# the same machine redoes only what changed.
# Usage: scripts/test.sh [--list] [--only STAGE...]
set -euo pipefail
cd "$(dirname "$0")/.."

stages=(format windows tidy asan tsan fuzz package dev)
selected=("${stages[@]}")
case "${1:-}" in
    --list)
        printf '%s\n' "${stages[@]}"
        exit 0
        ;;
    --only)
        shift
        (($# > 0)) || { echo "usage: scripts/test.sh [--list] [--only STAGE...]" >&2; exit 2; }
        for stage in "$@"; do
            [[ " ${stages[*]} " == *" $stage "* ]] || { echo "test.sh: no stage '$stage' (--list)" >&2; exit 2; }
        done
        selected=("$@")
        ;;
    "") ;;
    *)
        echo "usage: scripts/test.sh [--list] [--only STAGE...]" >&2
        exit 2
        ;;
esac
wanted() { [[ " ${selected[*]} " == *" $1 "* ]]; }
say() { printf '\n==> %s\n' "$*"; }
started=$SECONDS

say "Installing build and test dependencies (Debian packages)"
scripts/install-deps.sh
source scripts/build-cache.sh

if wanted dev; then
    say "Installing the page tests' npm packages (tests/page, pinned by its package-lock.json)"
    npm ci --prefix tests/page --no-audit --no-fund --loglevel=error
fi

if wanted format; then
    say "format: checking the C++ format (.clang-format) and that src/ folders include only layers below them"
    git ls-files '*.cpp' '*.hpp' | xargs clang-format --dry-run --Werror
    tools/check_layers.py
fi

if wanted windows; then
    say "windows: cross-building with mingw-w64 (build/windows/) and running its tests under Wine"
    cmake --preset windows >/dev/null
    cmake --build --preset windows
    source scripts/wine-env.sh
    wine_setup
    trap wine_teardown EXIT
    ctest --preset windows
    wine_teardown
    trap - EXIT
fi

if wanted tidy; then
    say "tidy: clang-tidy (.clang-tidy) on the Linux and Windows sources; any finding fails the run"
    scripts/tidy.sh
fi

for sanitizer in asan tsan; do
    wanted "$sanitizer" || continue
    say "$sanitizer: the sanitizer build (build/$sanitizer/) and its tests; any report fails the run"
    cmake --preset "$sanitizer" >/dev/null
    cmake --build --preset "$sanitizer"
    ctest --preset "$sanitizer" -j2
done

if wanted fuzz; then
    say "fuzz: each libFuzzer target for 30 s (fuzz/run.sh SECONDS runs longer)"
    fuzz/run.sh 30
fi

if wanted package; then
    say "package: the release .deb installed into a throw-away root, run, checked (lintian, AppStream) and purged"
    scripts/package-test.sh
fi

if wanted dev; then
    say "dev: configuring and building the development tree's settings in build/check/ (unity batches, line tables)"
    cmake --preset check >/dev/null
    cmake --build --preset check
    echo "test.sh: $(ccache --print-stats 2>/dev/null | awk -F'\t' '$1=="direct_cache_hit"||$1=="preprocessed_cache_hit"{h+=$2} $1=="cache_miss"{m=$2} END{printf "ccache %d hits, %d misses so far", h, m}')"
    say "dev: running the tests ($(((SECONDS - started) / 60)) min so far)"
    ctest --preset check
fi
