// The WebView2 loader beside the program, the dialog shown when the runtime
// cannot be used, and the system's handler for addresses.
#include "common/log.hpp"
#include "shell/webview2/state.hpp"

#include <shellapi.h>
#include <shlobj.h>

#include <array>

namespace lorvane::shell {
namespace {

std::wstring program_folder() {
    std::array<wchar_t, 32768> path{};
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    const std::wstring folder(path.data(), length);
    const auto slash = folder.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : folder.substr(0, slash + 1);
}

} // namespace

std::expected<Loader, std::string> load_loader() {
    // Only the program's own folder: a loader found on the search path could be anyone's.
    const std::wstring path = program_folder() + L"WebView2Loader.dll";
    const HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr) {
        return std::unexpected("WebView2Loader.dll could not be loaded from the program's folder (error " +
                               std::to_string(GetLastError()) + ")");
    }
    const FARPROC entry = GetProcAddress(module, webview2_api::create_environment_entry);
    if (entry == nullptr) {
        FreeLibrary(module);
        return std::unexpected(std::string("WebView2Loader.dll has no ") + webview2_api::create_environment_entry);
    }
    // A FARPROC is the entry's address; its real type is the loader's documented one. GCC takes the
    // generic void (*)() as the way between function types, where a direct cast warns.
    using AnyFunction = void (*)();
    return Loader{module,
                  reinterpret_cast<webview2_api::CreateEnvironmentFunction>(reinterpret_cast<AnyFunction>(entry))};
}

void show_runtime_missing(const std::string& detail) {
    log::get(log::root).error("the WebView2 runtime cannot be used: {}", detail);
    const std::wstring text = L"The WebView2 runtime cannot be found. Lorvane needs the Microsoft Edge WebView2 "
                              L"Runtime: please install it, then start Lorvane again.\n\n(" +
                              widen(detail) + L")";
    MessageBoxW(nullptr, text.c_str(), L"Lorvane", MB_OK | MB_ICONERROR);
}

std::expected<void, std::string> open_with_system(const std::string& address) {
    const std::wstring wide = widen(address);
    // The address is the one argument of the "open" verb; no command line is built from it.
    const auto result =
        reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (result <= 32) {
        return std::unexpected("no handler opened " + address + " (code " + std::to_string(result) + ")");
    }
    return {};
}

std::wstring user_data_folder(const Identity& identity) {
    PWSTR local = nullptr;
    std::wstring folder;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local))) {
        folder = local;
    }
    CoTaskMemFree(local);
    return folder + L"\\" + widen(identity.identifier) + L"\\EBWebView";
}

} // namespace lorvane::shell
