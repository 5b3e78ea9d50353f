// lorvane: the desktop program on Linux (GTK3 + WebKitGTK). Reads one
// argument, --version, answered before anything starts.
#include "common/log.hpp"
#include "lorvane/version.hpp"
#include "main/desktop.hpp"

#include <cstdio>
#include <cstdlib>
#include <string_view>

int main(int argc, char** argv) {
    if (argc > 1 && std::string_view(argv[1]) == "--version") {
        std::puts("lorvane " LORVANE_VERSION_TEXT);
        return EXIT_SUCCESS;
    }
    lorvane::log::install();
    return lorvane::desktop::run(lorvane::shell::shell_plugin(), "Linux");
}
