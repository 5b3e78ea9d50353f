// Graphics adapters on Windows: the Win32_VideoController rows of WMI, read
// into property maps. A 32-bit AdapterRAM that has saturated is replaced by
// the adapter's 64-bit memory size from its driver record. Any thread: one
// that is in no COM apartment enters one for the query and leaves it after;
// one that is (the window's thread is a single-threaded apartment) uses its own.
#include "common/win32/com.hpp"
#include "common/win32/handles.hpp"
#include "hardware/registry_windows.hpp"
#include "hardware/sources.hpp"

#include <wbemidl.h>

#include <array>
#include <cstdio>
#include <string>
#include <string_view>

namespace lorvane::hardware {
namespace {

constexpr std::uint32_t saturated_adapter_ram = 0xFFF00000;
// How long one row may take to come, and how many rows are read at most: a
// stuck WMI service must not hold up the capture saved after the query.
constexpr LONG row_wait_ms = 10'000;
constexpr std::size_t max_rows = 64;
constexpr std::wstring_view display_class_key =
    L"SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e968-e325-11ce-bfc1-08002be10318}";

std::string hresult_text(HRESULT hr) {
    std::array<char, 16> hex{};
    std::snprintf(hex.data(), hex.size(), "0x%08lX", static_cast<unsigned long>(hr));
    return std::string("HRESULT Call failed with: ") + hex.data();
}

PropertyValue to_property(const VARIANT& value, CIMTYPE type) {
    switch (value.vt) {
    case VT_BSTR:
        return win32::narrow({value.bstrVal, SysStringLen(value.bstrVal)});
    case VT_I4: // WMI hands CIM uint32 over as VT_I4
        if (type == CIM_UINT32) {
            return static_cast<std::uint32_t>(value.lVal);
        }
        return static_cast<std::int32_t>(value.lVal);
    case VT_UI4:
        return static_cast<std::uint32_t>(value.ulVal);
    default:
        return OtherValue{};
    }
}

std::expected<GpuRow, std::string> read_row(IWbemClassObject& object) {
    GpuRow row;
    for (const wchar_t* name :
         {L"Name", L"AdapterRAM", L"DriverVersion", L"CurrentHorizontalResolution", L"CurrentVerticalResolution"}) {
        win32::Variant value;
        CIMTYPE type = CIM_EMPTY;
        if (const HRESULT hr = object.Get(name, 0, value.get(), &type, nullptr); FAILED(hr)) {
            return std::unexpected(hresult_text(hr));
        }
        row.emplace(win32::narrow(name), to_property(value.value(), type));
    }
    return row;
}

// The driver record's 64-bit memory size of the adapter named `name`.
std::optional<std::uint64_t> registry_memory_size(const std::string& name) {
    for (int index = 0; index < 100; ++index) {
        std::array<wchar_t, 8> subkey{};
        std::swprintf(subkey.data(), subkey.size(), L"\\%04d", index);
        const std::wstring key = std::wstring(display_class_key) + subkey.data();
        const auto description = read_registry_text(HKEY_LOCAL_MACHINE, key, L"DriverDesc");
        if (!description) {
            if (index > 0) {
                return std::nullopt;
            }
            continue;
        }
        if (*description == name) {
            return read_registry_u64(HKEY_LOCAL_MACHINE, key, L"HardwareInformation.qwMemorySize");
        }
    }
    return std::nullopt;
}

void widen_saturated_memory(GpuRow& row) {
    const auto ram = row.find("AdapterRAM");
    const auto name = row.find("Name");
    if (ram == row.end() || name == row.end() || !std::holds_alternative<std::string>(name->second)) {
        return;
    }
    std::uint32_t bytes = 0;
    if (const auto* u = std::get_if<std::uint32_t>(&ram->second)) {
        bytes = *u;
    } else if (const auto* s = std::get_if<std::int32_t>(&ram->second)) {
        bytes = static_cast<std::uint32_t>(*s);
    }
    if (bytes >= saturated_adapter_ram) {
        if (const auto size = registry_memory_size(std::get<std::string>(name->second)); size && *size > bytes) {
            ram->second = *size;
        }
    }
}

std::expected<std::vector<GpuRow>, std::string> run_query() {
    // Declared first: every interface below is released before COM is left.
    const win32::ComApartment apartment(COINIT_MULTITHREADED);
    if (!apartment.usable()) {
        return std::unexpected(hresult_text(apartment.result()));
    }
    // Process-wide and settable once: RPC_E_TOO_LATE means it is set already.
    if (const HRESULT hr = CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT,
                                                RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr);
        FAILED(hr) && hr != RPC_E_TOO_LATE) {
        return std::unexpected(hresult_text(hr));
    }
    win32::ComPtr<IWbemLocator> locator;
    if (const HRESULT hr =
            CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator, locator.out_void());
        FAILED(hr)) {
        return std::unexpected(hresult_text(hr));
    }
    win32::ComPtr<IWbemServices> services;
    const win32::Bstr name_space(L"ROOT\\CIMV2");
    if (const HRESULT hr = locator->ConnectServer(name_space.get(), nullptr, nullptr, nullptr,
                                                  WBEM_FLAG_CONNECT_USE_MAX_WAIT, nullptr, nullptr, services.out());
        FAILED(hr)) {
        return std::unexpected(hresult_text(hr));
    }
    win32::ComPtr<IWbemContext> context;
    if (const HRESULT hr =
            CoCreateInstance(CLSID_WbemContext, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemContext, context.out_void());
        FAILED(hr)) {
        return std::unexpected(hresult_text(hr));
    }
    if (const HRESULT hr = CoSetProxyBlanket(services.get(), RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr,
                                             RPC_C_AUTHN_LEVEL_CALL, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
        FAILED(hr)) {
        return std::unexpected(hresult_text(hr));
    }
    locator.reset();
    win32::ComPtr<IEnumWbemClassObject> rows;
    const win32::Bstr language(L"WQL");
    const win32::Bstr query(L"SELECT Name, AdapterRAM, DriverVersion, CurrentHorizontalResolution, "
                            L"CurrentVerticalResolution FROM Win32_VideoController");
    if (const HRESULT hr =
            services->ExecQuery(language.get(), query.get(), WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY,
                                context.get(), rows.out());
        FAILED(hr)) {
        return std::unexpected(hresult_text(hr));
    }
    std::vector<GpuRow> result;
    while (result.size() < max_rows) {
        win32::ComPtr<IWbemClassObject> object;
        ULONG returned = 0;
        const HRESULT hr = rows->Next(row_wait_ms, 1, object.out(), &returned);
        if (FAILED(hr)) {
            return std::unexpected(hresult_text(hr));
        }
        if (hr == WBEM_S_TIMEDOUT) {
            return std::unexpected("WMI gave no answer within " + std::to_string(row_wait_ms / 1000) + " s");
        }
        if (returned == 0) {
            break;
        }
        auto row = read_row(*object.get());
        if (!row) {
            return std::unexpected(row.error());
        }
        result.push_back(std::move(*row));
    }
    return result;
}

} // namespace

std::expected<std::vector<GpuRow>, std::string> query_video_controllers() {
    auto rows = run_query();
    if (rows) {
        for (GpuRow& row : *rows) {
            widen_saturated_memory(row);
        }
    }
    return rows;
}

} // namespace lorvane::hardware
