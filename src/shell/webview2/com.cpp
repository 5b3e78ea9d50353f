/*
 * Copies a runtime string to UTF-8 before freeing it; null gives an empty string.
 */
#include "shell/webview2/com.hpp"

namespace lorvane::shell {

std::string take_string(LPWSTR text) {
    if (text == nullptr) {
        return {};
    }
    std::string utf8 = win32::narrow(text);
    CoTaskMemFree(text);
    return utf8;
}

} // namespace lorvane::shell
