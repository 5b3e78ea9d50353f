/*
 * Carries text across the wide-character boundary of Windows calls with the shared converters, and
 * fetches system error messages as UTF-8.
 */
#include "common/text.hpp"
#include "common/win32/handles.hpp"

namespace lorvane::win32 {

std::wstring widen(std::string_view text) {
    const std::u16string wide = utf8_to_utf16(text);
    // Copied unit by unit, because the two string types are distinct even where their units match
    // in size.
    return {wide.begin(), wide.end()};
}

std::string narrow(std::wstring_view text) {
    // wchar_t is a UTF-16 code unit on Windows.
    return utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

std::string system_message(DWORD code) {
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER the call stores a pointer to its own allocation in `buffer`, hence the
    // cast and the LocalFree below.
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (length == 0 || buffer == nullptr) {
        return "unknown error";
    }
    std::string message = narrow({buffer, length});
    LocalFree(buffer);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
        message.pop_back();
    }
    return message;
}

} // namespace lorvane::win32
