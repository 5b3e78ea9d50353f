/*
 * Finds the user's folders and the program's own folder through Win32 calls, makes uniquely named
 * working folders, and checks who may change a program file. data_dir builds on local_app_data,
 * and make_private_dir falls back to data_dir when it is given no root. A failed folder lookup
 * leaves an empty path, which home_dir and data_dir turn into an error text. The only state kept
 * between calls is the atomic counter behind the folder names.
 */
#include "common/paths.hpp"
#include "common/win32/access.hpp"
#include "common/win32/handles.hpp"

#include <shlobj.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <vector>

namespace lorvane {
namespace {

// %LOCALAPPDATA% as the process was given it (Windows sets it from the known
// folder, and a test can point it elsewhere), else the known folder itself.
std::filesystem::path local_app_data() {
    std::array<wchar_t, 32768> value{};
    const DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", value.data(), static_cast<DWORD>(value.size()));
    // Zero means unset or empty. When the buffer is too small the call returns the size it needs,
    // so a length that reaches the buffer's size holds no usable text.
    if (length > 0 && length < value.size()) {
        std::filesystem::path given(std::wstring(value.data(), length));
        if (given.is_absolute()) {
            return given;
        }
    }
    PWSTR path = nullptr;
    std::filesystem::path result;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &path))) {
        result = path;
    }
    // Freed on success and failure alike; `result` already holds its own copy of the text.
    CoTaskMemFree(path);
    return result;
}

} // namespace

std::filesystem::path executable_dir() {
    std::array<wchar_t, 32768> buffer{};
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    // A path that does not fit is cut and the returned length equals the buffer's size; the parent
    // of a cut path would be a wrong folder.
    if (length == 0 || length >= buffer.size()) {
        return {};
    }
    return std::filesystem::path(std::wstring(buffer.data(), length)).parent_path();
}

std::expected<std::filesystem::path, std::string> home_dir() {
    PWSTR path = nullptr;
    std::filesystem::path result;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, &path))) {
        result = path;
    }
    CoTaskMemFree(path);
    // An empty path is not absolute, so this one test also covers a failed lookup.
    if (!result.is_absolute()) {
        return std::unexpected(std::string("the user's profile folder is not known"));
    }
    return result;
}

std::expected<std::filesystem::path, std::string> data_dir() {
    const auto base = local_app_data();
    if (!base.is_absolute()) {
        return std::unexpected(std::string("the local application data folder is not known"));
    }
    return base / L"Lorvane";
}

std::expected<std::filesystem::path, std::string> make_private_dir(const std::string& prefix,
                                                                   const std::filesystem::path& given_root) {
    // The user's profile folder is private by its inherited access list.
    std::filesystem::path root = given_root;
    if (root.empty()) {
        const auto data = data_dir();
        if (!data) {
            return std::unexpected("cannot make a private folder: " + data.error());
        }
        root = *data / L"run";
    }
    std::error_code error;
    // `error` is not read: if the root is still missing, CreateDirectoryW fails with a code other
    // than ERROR_ALREADY_EXISTS and the loop ends at once.
    std::filesystem::create_directories(root, error);
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Prefix "run" in process 4120 gives "run-4120-0", then "run-4120-1". The atomic counter
        // keeps threads apart, and a leftover from an earlier process with the same id only costs
        // another attempt.
        const auto name = prefix + "-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++);
        auto dir = root / win32::widen(name);
        if (CreateDirectoryW(dir.c_str(), nullptr) != 0) {
            return dir;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS) {
            return std::unexpected("cannot create " + win32::narrow(dir.wstring()) + ": " +
                                   win32::system_message(GetLastError()));
        }
    }
    return std::unexpected("cannot create a folder in " + win32::narrow(root.wstring()));
}

void remove_stale_private_dirs(const std::string& /*prefix*/, const std::filesystem::path& /*root*/) {}

bool is_trusted_program(const std::filesystem::path& path) {
    std::error_code error;
    // Made absolute first so that a bare "tool.exe" has a parent folder to check.
    const auto named = std::filesystem::absolute(path, error);
    if (error || !std::filesystem::is_regular_file(named, error)) {
        return false;
    }
    const auto user = win32::Sid::current_user();
    if (!user) {
        return false;
    }
    // The file (where a link leads), the folder holding it as named, and the
    // folder holding what a link leads to.
    std::vector<std::filesystem::path> guarded{named, named.parent_path()};
    if (const auto target = std::filesystem::canonical(named, error);
        !error && target.parent_path() != named.parent_path()) {
        guarded.push_back(target.parent_path());
    }
    // One failing entry refuses the program: whoever may change a folder could swap the file
    // inside it.
    return std::ranges::all_of(guarded, [&user](const std::filesystem::path& each) {
        return win32::only_trusted_may_change(each, user->get());
    });
}

} // namespace lorvane
