#include "common/paths.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace lorvane {
namespace {

// An environment folder counts only as an absolute path, as the XDG rules say.
std::filesystem::path env_dir(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') {
        return {};
    }
    return value;
}

std::filesystem::path home_dir() {
    return env_dir("HOME");
}

// Creates `dir` as 0700 when it is missing; an existing one must be a folder
// of ours that nobody else can write to.
std::expected<void, std::string> ensure_own_dir(const std::filesystem::path& dir) {
    std::error_code error;
    std::filesystem::create_directories(dir.parent_path(), error);
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        return std::unexpected("cannot create " + dir.string() + ": " + std::strerror(errno));
    }
    struct stat info {};
    if (::lstat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() ||
        (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return std::unexpected(dir.string() + " is not a private folder of this user");
    }
    return {};
}

} // namespace

std::filesystem::path executable_dir() {
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : exe.parent_path();
}

std::filesystem::path data_dir() {
    auto base = env_dir("XDG_DATA_HOME");
    if (base.empty()) {
        base = home_dir() / ".local" / "share";
    }
    return base / "lorvane";
}

std::expected<std::filesystem::path, std::string> make_private_dir(const std::string& prefix,
                                                                   const std::filesystem::path& given_root) {
    const auto runtime = env_dir("XDG_RUNTIME_DIR");
    auto root = given_root;
    if (root.empty()) {
        root = runtime.empty() ? data_dir() : runtime / "lorvane";
    }
    if (auto own = ensure_own_dir(root); !own) {
        return std::unexpected(own.error());
    }
    std::string pattern = (root / (prefix + "-XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (::mkdtemp(name.data()) == nullptr) {
        return std::unexpected("cannot create a folder in " + root.string() + ": " + std::strerror(errno));
    }
    return std::filesystem::path(name.data());
}

bool is_trusted_program(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & S_IWOTH) == 0;
}

} // namespace lorvane
