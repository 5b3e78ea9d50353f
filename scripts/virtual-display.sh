# Sourced: start_virtual_display starts Xvfb on a free display number, exports
# DISPLAY, and ends Xvfb and every pid added to `pids` when the script exits
# (the newest first, so a program goes before its display).
pids=()
end_started() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
}

start_virtual_display() {
    trap end_started EXIT
    local displayfd display_number
    exec {displayfd}<> <(:)
    Xvfb -displayfd "$displayfd" -screen 0 1100x720x24 -nolisten tcp >/dev/null 2>&1 &
    pids=("$!" "${pids[@]}")
    read -r -t 15 -u "$displayfd" display_number || { echo "Xvfb did not start" >&2; exit 1; }
    exec {displayfd}>&-
    export DISPLAY=":$display_number" NO_AT_BRIDGE=1
}
