/*
 * Asks the shell for the Downloads known folder, has it created when missing, and copies the
 * answer into a path.
 */
#include "common/win32/handles.hpp"
#include "history/paths.hpp"

#include <shlobj.h>

namespace lorvane::history {

namespace fs = std::filesystem;

std::expected<fs::path, std::string> find_download_dir() {
    PWSTR raw = nullptr;
    const HRESULT result = SHGetKnownFolderPath(FOLDERID_Downloads, KF_FLAG_CREATE, nullptr, &raw);
    fs::path dir = SUCCEEDED(result) && raw != nullptr ? fs::path(raw) : fs::path();
    // Needed on failure too; null is accepted.
    CoTaskMemFree(raw);
    if (dir.empty()) {
        return std::unexpected("Cannot find the download folder: " + win32::system_message(static_cast<DWORD>(result)));
    }
    return dir;
}

} // namespace lorvane::history
