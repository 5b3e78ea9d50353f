// COM for the Windows layer: the calling thread's apartment held for a scope,
// interface pointers, BSTRs and VARIANTs owned by RAII. Every place that uses
// COM goes through these, so each thread balances what it initialises and no
// reference leaks on an early return.
#pragma once

#include <windows.h>

#include <oleauto.h>

#include <utility>

namespace lorvane::win32 {

// COM on the calling thread for this object's life. A thread that has no
// apartment yet enters one of `mode` (COINIT_APARTMENTTHREADED or
// COINIT_MULTITHREADED) and leaves it when this is destroyed; a thread that is
// already in one, of either kind, goes on using it as it is and is left in it
// (the window's thread is a single-threaded apartment, and a query made there
// must work too). Same thread only: construct and destroy it on one thread.
class ComApartment {
public:
    explicit ComApartment(DWORD mode);
    ~ComApartment();
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

    // Whether COM can be used on this thread now.
    bool usable() const { return m_balance || m_result == RPC_E_CHANGED_MODE; }
    // What CoInitializeEx answered: S_OK or S_FALSE (this object balances it),
    // RPC_E_CHANGED_MODE (the thread's other apartment is used), else the failure.
    HRESULT result() const { return m_result; }

private:
    HRESULT m_result;
    bool m_balance;
};

// A COM interface pointer that holds one reference.
template <typename T> class ComPtr {
public:
    ComPtr() = default;
    ~ComPtr() { reset(); }
    ComPtr(const ComPtr& other) : m_ptr(other.m_ptr) {
        if (m_ptr != nullptr) {
            m_ptr->AddRef();
        }
    }
    ComPtr& operator=(const ComPtr& other) {
        ComPtr copy(other);
        std::swap(m_ptr, copy.m_ptr);
        return *this;
    }
    ComPtr(ComPtr&& other) noexcept : m_ptr(std::exchange(other.m_ptr, nullptr)) {}
    ComPtr& operator=(ComPtr&& other) noexcept {
        ComPtr moved(std::move(other));
        std::swap(m_ptr, moved.m_ptr);
        return *this;
    }
    // Takes a new reference to `ptr`.
    static ComPtr retain(T* ptr) {
        ComPtr result;
        result.m_ptr = ptr;
        if (ptr != nullptr) {
            ptr->AddRef();
        }
        return result;
    }

    T* get() const { return m_ptr; }
    T* operator->() const { return m_ptr; }
    explicit operator bool() const { return m_ptr != nullptr; }
    // For out-parameters: releases what is held first.
    T** out() {
        reset();
        return &m_ptr;
    }
    // For the out-parameter of CoCreateInstance and QueryInterface.
    void** out_void() { return reinterpret_cast<void**>(out()); }
    void reset() {
        if (m_ptr != nullptr) {
            std::exchange(m_ptr, nullptr)->Release();
        }
    }

private:
    T* m_ptr = nullptr;
};

// A BSTR freed with SysFreeString.
class Bstr {
public:
    explicit Bstr(const wchar_t* text) : m_bstr(SysAllocString(text)) {}
    ~Bstr() { SysFreeString(m_bstr); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    BSTR get() const { return m_bstr; }

private:
    BSTR m_bstr;
};

// A VARIANT cleared with VariantClear.
class Variant {
public:
    Variant() { VariantInit(&m_value); }
    ~Variant() { VariantClear(&m_value); }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;
    VARIANT* get() { return &m_value; }
    const VARIANT& value() const { return m_value; }

private:
    VARIANT m_value;
};

} // namespace lorvane::win32
