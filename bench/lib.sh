# Sourced by the benchmark scripts.

# Installs from Debian the package of each missing command (needs root).
# Arguments: COMMAND=PACKAGE pairs; a COMMAND with a slash is a path that must
# be executable (Debian's own python3, not a version manager's shim).
bench_need() {
    local pair command missing=()
    for pair in "$@"; do
        command=${pair%%=*}
        if [[ $command == */* ]]; then
            [[ -x $command ]] && continue
        else
            command -v "$command" >/dev/null && continue
        fi
        missing+=("${pair#*=}")
    done
    if ((${#missing[@]})); then
        echo "installing from Debian: ${missing[*]}" >&2
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
    fi
}

# Reads the options the measuring scripts share into $build, $runs and
# $results, whose defaults the caller sets first:
#   --build DIR (the bench preset's tree), --runs N, --results FILE (rows for bench/run.sh).
bench_args() {
    while [[ $# -gt 0 ]]; do
        case "$1" in
        --build) build="$2"; shift 2 ;;
        --runs) runs="$2"; shift 2 ;;
        --results) results="$2"; shift 2 ;;
        *) echo "usage: $0 [--build DIR] [--runs N] [--results FILE]" >&2; exit 2 ;;
        esac
    done
}

# Writes FILE: the real PresentMon capture's rows repeated to about 50 MB under
# its one header (uses FILE.rows beside it as scratch).
bench_capture_file() {
    local source="$root/tests/fixtures/capture/cfx_PresentMonTestOutputFilename_FarCryNewDawn.csv"
    head -n 1 "$source" >"$1"
    tail -n +2 "$source" >"$1.rows"
    while (($(stat -c %s "$1") < 50 * 1024 * 1024)); do
        cat "$1.rows" "$1.rows" "$1.rows" "$1.rows" >>"$1"
    done
    rm -f "$1.rows"
}
