#!/usr/bin/env bash
# Builds the libFuzzer targets and runs each for a while (default 30 s).
# Usage: fuzz/run.sh [SECONDS]      e.g. fuzz/run.sh 3600 for a long run
# A crash fails the run, with its input saved in build/fuzz/artifacts/; add that
# input to the target's test and to fuzz/corpus/<target>/ once it is fixed.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-16/bin/llvm-symbolizer
artifacts=build/fuzz/artifacts
mkdir -p "$artifacts"
# One target per core: each fuzzer is a single process, so two run side by side
# in the time of one.
fuzz_one() {
    local target=$1 binary=build/fuzz/bin/fuzz_$1 work status=0
    [[ -x $binary ]] || { echo "fuzz: $target not built (needs the window libraries)"; return 0; }
    work=$(mktemp -d)
    cp fuzz/corpus/"$target"/* "$work"/
    local options=(-max_len=65536)
    if [[ $target == capture_reader ]]; then
        # Lines of several MiB, past the reader's line cap, in bounded memory: no
        # single allocation may exceed 64 MiB, nor the process 512 MiB.
        options=(-max_len=8388608 -rss_limit_mb=512 -malloc_limit_mb=64)
        python3 fuzz/long_lines.py "$work"
    elif [[ $target == mangohud_log ]]; then
        # Room for a line past the reader's 64 KiB cap, and for the whole fixture logs in the corpus.
        options=(-max_len=200000 -rss_limit_mb=512)
        { printf '\x03\x01\x02\x03\x04fps,frametime,elapsed\n60,16.6,1000\n'
          head -c 70000 /dev/zero | tr '\0' ,
          printf '\n60,16.6,2000\n'; } >"$work/long_line"
    fi
    "$binary" -max_total_time="$FUZZ_SECONDS" "${options[@]}" -artifact_prefix="$FUZZ_ARTIFACTS/$target-" "$work" \
        >"$FUZZ_ARTIFACTS/$target.log" 2>&1 || status=$?
    rm -rf "$work"
    # One report per target, written at once, so two targets' lines do not mix.
    local report
    report="fuzz: $target for ${FUZZ_SECONDS}s
$(grep -E '^(Done|SUMMARY)|ERROR' "$FUZZ_ARTIFACTS/$target.log" || true)"
    ((status == 0)) || report+="
fuzz: $target FAILED (exit $status); input in $FUZZ_ARTIFACTS/"
    printf '%s\n' "$report"
    return $((status != 0))
}
export -f fuzz_one
export FUZZ_SECONDS=$seconds FUZZ_ARTIFACTS=$artifacts
if ! printf '%s\n' capture_reader mangohud_log dispatcher page_lookup open_rule |
    xargs -P"$(nproc)" -I{} bash -c 'fuzz_one "$0"' {}; then
    echo "fuzz: a target failed (above)" >&2
    exit 1
fi
echo "fuzz: no crash found"
