// The link opener's address check given any text agrees with the regular
// expression it stands for, evaluated by the standard regex engine.
#include "shell/open_rule.hpp"

#include <cstdint>
#include <cstdlib>
#include <regex>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::regex rule(R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)");
    const std::string_view address(reinterpret_cast<const char*>(data), size);
    if (lorvane::shell::is_openable_address(address) != std::regex_search(address.begin(), address.end(), rule)) {
        std::abort();
    }
    return 0;
}
