#!/usr/bin/env bash
# Builds Lorvane and runs every test. Installs what is missing first.
# Usage: scripts/test.sh
set -euo pipefail
cd "$(dirname "$0")/.."

say() { printf '\n==> %s\n' "$*"; }

say "Installing build and test dependencies (Debian packages)"
scripts/install-deps.sh

say "Installing the page tests' npm packages (tests/page, pinned by its package-lock.json)"
npm ci --prefix tests/page --no-audit --no-fund --loglevel=error

say "Configuring and building the development tree (build/)"
cmake --preset dev >/dev/null
cmake --build --preset dev

say "Running the tests"
ctest --preset dev
