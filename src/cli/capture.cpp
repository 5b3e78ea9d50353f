#include "cli/tools.hpp"

#include <cstdio>

namespace lorvane::cli {

int run_capture(std::span<const std::string_view>) {
    std::fputs("lorvane-cli: capture is not available in this build\n", stderr);
    return 2;
}

} // namespace lorvane::cli
