#include "cli/tools.hpp"

#include <cstdio>

namespace lorvane::cli {

int run_watch(std::span<const std::string_view>) {
    std::fputs("lorvane-cli: watch is not available in this build\n", stderr);
    return 2;
}

} // namespace lorvane::cli
