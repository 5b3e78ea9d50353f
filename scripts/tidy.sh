#!/usr/bin/env bash
# Runs clang-tidy 22 (.clang-tidy) over the product sources, one file per core;
# any finding fails the run. The portable and Linux files are checked with the
# dev tree's compile database, the *_windows.cpp files and the WebView2 backend
# (src/shell/webview2/) with a Windows tree's (mingw-w64 headers, as the cross
# build sees them). The windows preset builds in unity batches, whose database
# names the batch files, so tidy configures a per-file Windows tree of its own
# (build/windows-tidy/, configured on every run so new files are listed, never
# built).
# A file that passed is remembered in ~/.cache/lorvane/tidy/, keyed by its
# text together with everything else that can change its findings (the project
# headers it includes, its compile command, .clang-tidy, the tools; see
# tidy_keys.py), so an edit re-checks only what it reaches and another clone on
# the same machine reuses the rest; remove that folder to check everything again.
# The static analyzer (the clang-analyzer-* checks) runs in its shallow mode, which
# inlines only small callees: in deep mode it spent over half of the run, up to 25 s
# on one file, exploring the standard library's paths. LORVANE_TIDY_ANALYZER=deep
# asks for the deep analysis.
# Usage: scripts/tidy.sh [FILE...]   (default: src/**/*.cpp but src/logging/, and tools/*.cpp)
set -euo pipefail
cd "$(dirname "$0")/.."

[[ -f build/compile_commands.json ]] || cmake --preset dev >/dev/null
windows_db=build/windows-tidy
cmake --preset windows -B "$windows_db" -DCMAKE_UNITY_BUILD=OFF >/dev/null
# text.cpp includes the generated lower-case table: build that one file, not the tree.
cmake --build --preset dev --target src/common/generated/lower_table.hpp >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# clang finds no C++ library in Debian's "12-posix" mingw-w64 folder: hand it the
# cross compiler's own C++ include folders.
cross=x86_64-w64-mingw32-g++-posix
windows_args=(--extra-arg=--target=x86_64-w64-mingw32 --extra-arg=-nostdinc++)
while read -r dir; do
    windows_args+=("--extra-arg=-isystem$dir")
done < <(echo | "$cross" -xc++ -E -v - 2>&1 | sed -n '/^#include <...>/,/^End of search/p' | grep '/c++' | sed 's/^ *//')

analyzer=${LORVANE_TIDY_ANALYZER:-shallow}
[[ $analyzer == shallow || $analyzer == deep ]] || { echo "tidy: LORVANE_TIDY_ANALYZER is shallow or deep" >&2; exit 2; }
common_args=(--extra-arg=-Xclang --extra-arg=-analyzer-config --extra-arg=-Xclang "--extra-arg=mode=$analyzer")

if (($# > 0)); then
    files=("$@")
else
    # Not src/logging/: its two files only instantiate spdlog's and fmt's own code,
    # and only trees with LORVANE_STATIC_RUNTIME (not the dev tree read here) build them.
    mapfile -t files < <(git ls-files 'src/*.cpp' 'tools/*.cpp' ':!src/logging/')
fi

# What every file's findings depend on besides its own text, headers and command.
cache="${TIDY_CACHE_DIR:-$HOME/.cache/lorvane/tidy}"
mkdir -p "$cache"
context=$({
    clang-tidy-22 --version
    "$cross" --version
    printf '%s\n' "${windows_args[@]}" "${common_args[@]}"
    cat .clang-tidy
} | sha256sum | cut -d' ' -f1)

# The databases' GCC-only warning options are not clang's business. libstdc++ 12's
# std::stable_sort calls its own deprecated std::get_temporary_buffer, which clang
# reports inside the library's header; GCC, which builds the product, still warns
# about any deprecated call of ours.
tidy_one() {
    local stamp="$TIDY_CACHE/$1" file=$2 log args=()
    [[ -e "$stamp" ]] && return 0
    mapfile -t args <<<"$TIDY_COMMON_ARGS"
    log="$TIDY_WORK/$(printf '%s' "$file" | tr / _).log"
    local db=build
    if [[ "$file" == *_windows.cpp || "$file" == src/shell/webview2/* ]]; then
        db=$TIDY_WINDOWS_DB
        mapfile -t -O "${#args[@]}" args <<<"$TIDY_WINDOWS_ARGS"
    fi
    if clang-tidy-22 -p "$db" --quiet --warnings-as-errors='*' "${args[@]}" \
        --extra-arg=-Wno-unknown-warning-option --extra-arg=-Wno-deprecated-declarations \
        "$file" >"$log" 2>&1; then
        touch "$stamp"
        return 0
    fi
    # One file's report at a time, without the count of suppressed system-header warnings.
    grep -v -e ' warnings\? generated\.$' -e '^Suppressed ' -e '^Use -header-filter' "$log" >&2 || true
    return 1
}
export -f tidy_one
export TIDY_WORK="$work" TIDY_CACHE="$cache" TIDY_WINDOWS_DB="$windows_db"
TIDY_WINDOWS_ARGS=$(printf '%s\n' "${windows_args[@]}")
TIDY_COMMON_ARGS=$(printf '%s\n' "${common_args[@]}")
export TIDY_WINDOWS_ARGS TIDY_COMMON_ARGS

start=$SECONDS
status=0
scripts/tidy_keys.py "$context" build/compile_commands.json "$windows_db/compile_commands.json" "${files[@]}" |
    xargs -n2 -P"$(nproc)" bash -c 'tidy_one "$0" "$1"' || status=$?
elapsed=$((SECONDS - start))
if ((status != 0)); then
    echo "tidy: findings above (${#files[@]} files, ${elapsed} s)" >&2
    exit 1
fi
echo "tidy: ${#files[@]} files clean (${elapsed} s)"
