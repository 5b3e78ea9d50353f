// Small COM helpers for the WebView2 backend: a handler object around a
// callable, and the strings the runtime hands out.
// Main thread only (the runtime calls handlers on the thread that created it).
#pragma once

#include "common/win32/com.hpp"
#include "common/win32/handles.hpp"
#include "shell/webview2/webview2_api.hpp"

#include <atomic>
#include <functional>
#include <string>
#include <utility>

namespace lorvane::shell {

// The Windows layer's owning interface pointer and UTF-8 to UTF-16, named
// here for the backend.
using win32::ComPtr;
using win32::widen;

// One handler object: `Interface::Invoke(A, B)` calls `m_call(a, b)`.
// It deletes itself on its last Release (see webview2_api.hpp on destructors).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
template <typename Interface, typename A, typename B> class Handler final : public Interface {
public:
    using Call = std::function<HRESULT(A, B)>;
    static ComPtr<Interface> make(Call call) {
        ComPtr<Interface> ptr;
        // COM objects own themselves: the last Release deletes it.
        *ptr.out() = new Handler(std::move(call)); // NOLINT(cppcoreguidelines-owning-memory)
        return ptr;
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (out == nullptr) {
            return E_POINTER;
        }
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, webview2_api::InterfaceId<Interface>::value)) {
            *out = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --m_references;
        if (left == 0) {
            delete this; // NOLINT(cppcoreguidelines-owning-memory): see make()
        }
        return left;
    }
    HRESULT STDMETHODCALLTYPE Invoke(A a, B b) override {
        try {
            return m_call(a, b);
        } catch (...) {
            // An exception must not cross into the runtime.
            return E_FAIL;
        }
    }

private:
    explicit Handler(Call call) : m_call(std::move(call)) {}
    ~Handler() = default;
    std::atomic<ULONG> m_references{1};
    Call m_call;
};
#pragma GCC diagnostic pop

// A string the runtime allocated with CoTaskMemAlloc, as UTF-8; freed here.
std::string take_string(LPWSTR text);

} // namespace lorvane::shell
