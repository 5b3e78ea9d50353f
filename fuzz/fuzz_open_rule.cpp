// The link opener's address check given any text agrees with the rule:
// mail, telephone and web addresses only.
#include "shell/open_rule.hpp"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

bool word_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

// The rule stated independently: after the scheme a word character, then at
// least one more character that is not a line break (the greedy \w+ can give
// back all but its first character to ".+").
bool allowed(std::string_view address) {
    for (const std::string_view scheme : {"mailto:", "tel:", "http://", "https://"}) {
        const std::size_t n = scheme.size();
        if (address.starts_with(scheme) && address.size() > n + 1 && word_char(address[n]) && address[n + 1] != '\n' &&
            address[n + 1] != '\r') {
            return true;
        }
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view address(reinterpret_cast<const char*>(data), size);
    if (lorvane::shell::is_openable_address(address) != allowed(address)) {
        std::abort();
    }
    return 0;
}
