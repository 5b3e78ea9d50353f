#include "common/win32/com.hpp"

#include <objbase.h>

namespace lorvane::win32 {

ComApartment::ComApartment(DWORD mode)
    : m_result(CoInitializeEx(nullptr, mode)), m_balance(m_result == S_OK || m_result == S_FALSE) {}

ComApartment::~ComApartment() {
    // S_FALSE counts too: every successful CoInitializeEx needs its own CoUninitialize.
    if (m_balance) {
        CoUninitialize();
    }
}

} // namespace lorvane::win32
