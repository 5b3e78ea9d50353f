# Sourced by the build scripts: every compile goes through ccache, whose cache
# (keyed by content, with paths taken relative to the checkout) lives outside
# the work tree, in ccache's own folder (~/.cache/ccache), so another clone on
# the same machine reuses it (for the Release trees: ccache keys a -g compile by
# its folder too). The launcher variables take effect when a build
# tree is first configured.
if command -v ccache >/dev/null 2>&1; then
    export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
    export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
    export CMAKE_C_COMPILER_LAUNCHER="${CMAKE_C_COMPILER_LAUNCHER:-ccache}"
    export CMAKE_CXX_COMPILER_LAUNCHER="${CMAKE_CXX_COMPILER_LAUNCHER:-ccache}"
fi
