# Sourced by scripts/test.sh: a fresh Wine prefix in a temporary folder and a
# persistent wineserver for the Windows tests. Without the persistent server
# every test waits about 3 s for the server to start; without the warm-up the
# first test can hang.
wine_setup() {
    export WINEPREFIX
    WINEPREFIX=$(mktemp -d /tmp/lorvane-wine.XXXXXX)
    export WINEDEBUG=-all,err+module
    export WINEDLLOVERRIDES='mscoree,mshtml='
    export WINEARCH=win64
    unset DISPLAY
    wineserver -p # started first: asking a running server to persist fails
    wineboot -i >/dev/null 2>&1
    wine winecfg /v win10 >/dev/null 2>&1
    wine cmd /c exit >/dev/null 2>&1
}

wine_teardown() {
    if [[ -n "${WINEPREFIX:-}" && -d "$WINEPREFIX" ]]; then
        wineserver -k >/dev/null 2>&1 || true
        wineserver -w >/dev/null 2>&1 || true
        rm -rf "$WINEPREFIX"
    fi
}
