#!/usr/bin/env bash
# Concurrency soak.
#  1. ThreadSanitizer build (build/tsan/): for 60 s the game watcher runs,
#     captures with the PresentMon double start and stop in loops and commands
#     are called from another thread as fast as they answer. Any report fails.
#  2. Development build (build/): 10,000 capture start/stop cycles; threads,
#     open descriptors and child processes must be back to their first values.
# Usage: bench/soak/run.sh [--quick]   (--quick: 10 s and 500 cycles)
set -euo pipefail
cd "$(dirname "$0")/../.."

seconds=60
cycles=10000
case "${1:-}" in
    --quick) seconds=10 cycles=500 ;;
    "") ;;
    *) echo "usage: $0 [--quick]" >&2; exit 2 ;;
esac

say() { printf '\n==> %s\n' "$*"; }
log_dir=$(mktemp -d)
trap 'rm -rf "$log_dir"' EXIT

say "Building the soak in the ThreadSanitizer tree (build/tsan/)"
cmake --preset tsan >/dev/null
cmake --build --preset tsan --target lorvane_soak presentmon_double

say "ThreadSanitizer: watcher, capture loops and commands for ${seconds} s"
status=0
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" \
    build/tsan/bin/lorvane_soak concurrent "$seconds" 2>"$log_dir/tsan.err" || status=$?
reports=$(grep -c '^WARNING: ThreadSanitizer' "$log_dir/tsan.err" || true)
echo "ThreadSanitizer reports: $reports (exit code $status)"
if [[ $status -ne 0 || $reports -ne 0 ]]; then
    cat "$log_dir/tsan.err" >&2
    exit 1
fi

say "Building the soak in the development tree (build/)"
cmake --preset dev >/dev/null
cmake --build --preset dev --target lorvane_soak presentmon_double

say "Development build: ${cycles} capture start/stop cycles"
# The double's own chatter goes to the log; shown when the run fails.
if ! build/bin/lorvane_soak cycles "$cycles" 2>"$log_dir/cycles.err"; then
    grep -v '^Capturing ' "$log_dir/cycles.err" >&2 || true
    exit 1
fi
