#!/usr/bin/env bash
# Builds Lorvane (release) and starts it. Installs what is missing first.
# Usage: scripts/run.sh
set -euo pipefail
cd "$(dirname "$0")/.."

say() { printf '\n==> %s\n' "$*"; }

say "Installing build dependencies (Debian packages)"
scripts/install-deps.sh

say "Configuring and building the release tree (build/release/)"
cmake --preset release >/dev/null
cmake --build --preset release

cli=build/release/bin/lorvane-cli
say "Running: $cli detect_hardware"
if ! "$cli" detect_hardware 2>/tmp/lorvane-run.err; then
    if grep -q '^Command detect_hardware not found' /tmp/lorvane-run.err; then
        say "detect_hardware is not built yet; running: $cli get_known_games"
        "$cli" get_known_games
    else
        cat /tmp/lorvane-run.err >&2
        exit 1
    fi
fi
