// Windows handles owned by RAII, text in and out of the wide-character calls,
// and the system's message for an error code. Windows layer only; every
// *_windows.cpp uses these so no handle leaks on an early return (COM's own
// helpers are in com.hpp).
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <utility>

namespace lorvane::win32 {

// A kernel handle closed with CloseHandle; INVALID_HANDLE_VALUE and null are empty.
class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(HANDLE handle) : m_handle(handle) {}
    ~UniqueHandle() { reset(); }
    UniqueHandle(UniqueHandle&& other) noexcept : m_handle(std::exchange(other.m_handle, nullptr)) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) {
            reset(std::exchange(other.m_handle, nullptr));
        }
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;

    HANDLE get() const { return m_handle; }
    explicit operator bool() const { return m_handle != nullptr && m_handle != INVALID_HANDLE_VALUE; }
    void reset(HANDLE handle = nullptr) {
        if (*this) {
            CloseHandle(m_handle);
        }
        m_handle = handle;
    }

private:
    HANDLE m_handle = nullptr;
};

// A registry key closed with RegCloseKey.
class UniqueHkey {
public:
    UniqueHkey() = default;
    ~UniqueHkey() {
        if (m_key != nullptr) {
            RegCloseKey(m_key);
        }
    }
    UniqueHkey(const UniqueHkey&) = delete;
    UniqueHkey& operator=(const UniqueHkey&) = delete;

    HKEY get() const { return m_key; }
    HKEY* out() { return &m_key; }

private:
    HKEY m_key = nullptr;
};

// UTF-8 <-> UTF-16 for Windows calls (common/text's converters): ill-formed
// UTF-8 and unpaired surrogates become U+FFFD.
std::wstring widen(std::string_view text);
std::string narrow(std::wstring_view text);

// The system's description of an error code (FormatMessageW), without the
// trailing line break; "unknown error" when the system has none.
std::string system_message(DWORD code);

} // namespace lorvane::win32
