// MangoHud, which `launch` and `launch-option` set up, exists on Linux only.
#include "cli/tools.hpp"

#include <cstdio>

namespace lorvane::cli {
namespace {

int linux_only(const char* tool) {
    std::fprintf(stderr, "lorvane-cli: %s sets a game up for MangoHud, which runs on Linux only\n", tool);
    return 1;
}

} // namespace

int run_launch(std::span<const std::string_view> /*args*/) {
    return linux_only("launch");
}

int run_launch_option(std::span<const std::string_view> /*args*/) {
    return linux_only("launch-option");
}

} // namespace lorvane::cli
