#include "shell/webview2/com.hpp"

#include "common/text.hpp"

#include <cwchar>

namespace lorvane::shell {

std::string take_string(LPWSTR text) {
    if (text == nullptr) {
        return {};
    }
    std::string utf8 = utf16_to_utf8({reinterpret_cast<const char16_t*>(text), std::wcslen(text)});
    CoTaskMemFree(text);
    return utf8;
}

std::wstring widen(std::string_view text) {
    const std::u16string wide = utf8_to_utf16(text);
    return {wide.begin(), wide.end()};
}

} // namespace lorvane::shell
