#include "shell/open_rule.hpp"

#include <regex>

namespace lorvane::shell {

bool is_openable_address(std::string_view address) {
    static const std::regex rule(R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)");
    return std::regex_search(address.begin(), address.end(), rule);
}

} // namespace lorvane::shell
