// A file of the page as the build wrote it, for the shell's tests.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace lorvane::shell::test {

inline std::string read_built_file(const std::string& relative) {
    std::ifstream in(std::string(LORVANE_PAGE_DIST) + "/" + relative, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

} // namespace lorvane::shell::test
