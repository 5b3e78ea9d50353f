#include "common/fs.hpp"
#include "common/paths.hpp"
#include "history/paths.hpp"

#include <cstdlib>

namespace lorvane::history {
namespace {

namespace fs = std::filesystem;

// An XDG variable counts only when it holds an absolute path.
std::optional<fs::path> absolute_env(const char* name) {
    const char* value = std::getenv(name); // NOLINT(concurrency-mt-unsafe): nothing here sets variables
    if (value == nullptr || value[0] != '/') {
        return std::nullopt;
    }
    return fs::path(value);
}

} // namespace

std::expected<fs::path, std::string> find_download_dir() {
    auto home = lorvane::home_dir();
    if (!home) {
        return std::unexpected("Cannot find the download folder: " + home.error());
    }
    const fs::path config = absolute_env("XDG_CONFIG_HOME").value_or(*home / ".config");
    fs::path dir = *home / "Downloads";
    if (const auto text = read_file(config / "user-dirs.dirs")) {
        // XDG_DOWNLOAD_DIR="$HOME" means "no download folder": fall back.
        if (auto named = parse_user_dir(*text, "XDG_DOWNLOAD_DIR", *home); named && *named != *home) {
            dir = *named;
        }
    }
    return dir;
}

} // namespace lorvane::history
