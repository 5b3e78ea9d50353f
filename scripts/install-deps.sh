#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Lorvane need,
# and the page's npm packages. Safe to run again: it installs only what is missing.
set -euo pipefail

packages=(
    # toolchain
    cmake ninja-build g++ pkg-config python3 git ccache
    # libraries of the portable core and its tests
    nlohmann-json3-dev libspdlog-dev libfmt-dev libgtest-dev libgmock-dev googletest libbenchmark-dev
    unicode-data
    # Linux platform layer and window
    libsqlite3-dev libpci-dev pci.ids libbrotli-dev libgtk-3-dev libwebkit2gtk-4.1-dev fonts-wqy-microhei xdg-utils
    # window and page tests
    xvfb xauth webkit2gtk-driver chromium procps xdotool
    # frame capture on Linux, and the games its real tests measure (software Vulkan and OpenGL)
    mangohud mesa-vulkan-drivers vulkan-tools mesa-utils
    # Windows cross build and its tests
    g++-mingw-w64-x86-64-posix wine wine64
    # fuzzing, sanitizers, format and static checks (clang-tidy 22 comes from bookworm-security)
    clang-16 libclang-rt-16-dev llvm-16 clang-format clang-tidy-22
    # the .deb and its checks
    lintian appstream desktop-file-utils
)

missing=()
# Node.js with its npm: the machine's own build when it has one (it bundles npm), else Debian's.
if ! command -v npm >/dev/null 2>&1; then
    packages+=(nodejs npm)
fi
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if ((${#missing[@]} == 0)); then
    echo "install-deps: all ${#packages[@]} packages are present"
else
    echo "install-deps: installing ${#missing[@]} missing packages: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The page bundles its chart library from npm, pinned by ui/package-lock.json.
ui="$(dirname "$0")/../ui"
stamp="$ui/node_modules/.installed-from-lock"
if [[ ! -f "$stamp" || "$ui/package-lock.json" -nt "$stamp" ]]; then
    echo "install-deps: installing the page's npm packages (ui/, pinned by its package-lock.json)"
    npm ci --prefix "$ui" --no-audit --no-fund --loglevel=error
    touch "$stamp"
fi
