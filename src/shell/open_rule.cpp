#include "shell/open_rule.hpp"

#include <algorithm>
#include <array>

namespace lorvane::shell {
namespace {

bool is_word(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

constexpr std::array<std::string_view, 4> schemes = {"mailto:", "tel:", "http://", "https://"};

} // namespace

// The expression written out by hand (no regex engine at run time): after the
// scheme one word character, then at least one more character that is not a
// line break, because \w+ can give all but its first character back to ".+".
bool is_openable_address(std::string_view address) {
    return std::ranges::any_of(schemes, [address](std::string_view prefix) {
        const std::size_t n = prefix.size();
        return address.starts_with(prefix) && address.size() > n + 1 && is_word(address[n]) && address[n + 1] != '\n' &&
               address[n + 1] != '\r';
    });
}

void LinkClickGate::pointer_over(std::optional<std::string> link) {
    m_under_pointer = std::move(link);
}

void LinkClickGate::clicked(Clock::time_point at) {
    m_clicked_link = m_under_pointer;
    m_clicked_at = at;
}

void LinkClickGate::followed(std::string address, Clock::time_point at) {
    m_clicked_link = std::move(address);
    m_clicked_at = at;
}

bool LinkClickGate::take(std::string_view address, Clock::time_point now) {
    if (!m_clicked_link || *m_clicked_link != address || now - m_clicked_at > fresh || now < m_clicked_at) {
        return false;
    }
    m_clicked_link.reset();
    return true;
}

} // namespace lorvane::shell
