#!/usr/bin/env bash
# Builds the libFuzzer targets and runs each for a while (default 30 s).
# Usage: fuzz/run.sh [SECONDS]      e.g. fuzz/run.sh 3600 for a long run
# A crash stops the run with its input saved in build/fuzz/artifacts/; add that
# input to the target's test and to fuzz/corpus/<target>/ once it is fixed.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-16/bin/llvm-symbolizer
artifacts=build/fuzz/artifacts
mkdir -p "$artifacts"
for target in capture_reader dispatcher page_lookup open_rule; do
    binary=build/fuzz/bin/fuzz_$target
    [[ -x $binary ]] || { echo "fuzz: $target not built (needs the window libraries)"; continue; }
    work=$(mktemp -d)
    cp fuzz/corpus/$target/* "$work"/
    options=(-max_len=65536)
    if [[ $target == capture_reader ]]; then
        # Lines of several MiB, past the reader's line cap, in bounded memory: no
        # single allocation may exceed 64 MiB, nor the process 512 MiB.
        options=(-max_len=8388608 -rss_limit_mb=512 -malloc_limit_mb=64)
        python3 fuzz/long_lines.py "$work"
    fi
    echo "fuzz: $target for ${seconds}s"
    status=0
    "$binary" -max_total_time="$seconds" "${options[@]}" -artifact_prefix="$artifacts/$target-" "$work" \
        >"$artifacts/$target.log" 2>&1 || status=$?
    grep -E '^(Done|SUMMARY)|ERROR' "$artifacts/$target.log" || true
    rm -rf "$work"
    if ((status != 0)); then
        echo "fuzz: $target FAILED (exit $status); input in $artifacts/" >&2
        exit 1
    fi
done
echo "fuzz: no crash found"
