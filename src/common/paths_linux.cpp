#include "common/paths.hpp"

#include "common/fs.hpp"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pwd.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace lorvane {
namespace {

// An environment folder counts only as an absolute path, as the XDG rules say.
std::filesystem::path env_dir(const char* name) {
    const char* value = std::getenv(name); // NOLINT(concurrency-mt-unsafe): nothing here sets variables
    if (value == nullptr || value[0] != '/') {
        return {};
    }
    return value;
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

constexpr const char* owner_file_name = "owner";
// A /proc/PID/stat line is a few hundred bytes; its name part is at most 64.
constexpr std::size_t stat_cap = 4096;

// "<pid> <start time>": the start time (in clock ticks since boot) tells a
// reused pid from the process that wrote it.
std::string process_identity(const std::string& pid) {
    const std::string line = read_file("/proc/" + pid + "/stat", stat_cap).value_or("");
    if (line.empty()) {
        return {};
    }
    // "pid (comm) state ppid ..." : the start time is the 20th field after the name.
    std::istringstream fields(line.substr(line.rfind(')') + 1));
    std::string field;
    for (int i = 0; i < 20 && fields >> field; ++i) {
    }
    return fields ? pid + " " + field : std::string();
}

std::expected<std::filesystem::path, std::string> private_root(const std::filesystem::path& given_root) {
    if (!given_root.empty()) {
        return given_root;
    }
    const auto runtime = env_dir("XDG_RUNTIME_DIR");
    return runtime.empty() ? data_dir() : runtime / "lorvane";
}

// Whose folder `dir` is: its owner file's text (at most 64 bytes, never through a link), empty without one.
std::string read_owner(const std::filesystem::path& dir) {
    const int fd = ::open((dir / owner_file_name).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    std::array<char, 64> buffer{};
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    ::close(fd);
    return n > 0 ? std::string(buffer.data(), static_cast<std::size_t>(n)) : std::string();
}

bool owner_is_gone(const std::filesystem::path& dir, const struct stat& info) {
    const std::string owner = read_owner(dir);
    if (owner.empty()) {
        return std::time(nullptr) - info.st_mtime > 60;
    }
    const std::string pid = owner.substr(0, owner.find(' '));
    return pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos || process_identity(pid) != owner;
}

} // namespace

std::filesystem::path executable_dir() {
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : exe.parent_path();
}

std::expected<std::filesystem::path, std::string> home_dir() {
    if (auto home = env_dir("HOME"); !home.empty()) {
        return home;
    }
    // What a login would have set HOME to.
    const passwd* entry = ::getpwuid(::geteuid()); // NOLINT(concurrency-mt-unsafe): read once, copied at once
    if (entry != nullptr && entry->pw_dir != nullptr && entry->pw_dir[0] == '/') {
        return std::filesystem::path(entry->pw_dir);
    }
    return std::unexpected(std::string("the home folder is not known (HOME is not set)"));
}

std::expected<std::filesystem::path, std::string> data_dir() {
    if (auto base = env_dir("XDG_DATA_HOME"); !base.empty()) {
        return base / "lorvane";
    }
    auto home = home_dir();
    if (!home) {
        return home;
    }
    return *home / ".local" / "share" / "lorvane";
}

std::expected<std::filesystem::path, std::string> make_private_dir(const std::string& prefix,
                                                                   const std::filesystem::path& given_root) {
    const auto found = private_root(given_root);
    if (!found) {
        return std::unexpected("cannot make a private folder: " + found.error());
    }
    const auto& root = *found;
    if (auto own = ensure_own_dir(root); !own) {
        return std::unexpected(own.error());
    }
    std::string pattern = (root / (prefix + "-XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (::mkdtemp(name.data()) == nullptr) {
        return std::unexpected("cannot create a folder in " + root.string() + ": " + std::strerror(errno));
    }
    std::filesystem::path dir(name.data());
    const int owner =
        ::open((dir / owner_file_name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (owner >= 0) {
        const std::string text = process_identity(std::to_string(::getpid()));
        (void)!::write(owner, text.data(), text.size());
        ::close(owner);
    }
    return dir;
}

void remove_stale_private_dirs(const std::string& prefix, const std::filesystem::path& given_root) {
    const auto found = private_root(given_root);
    if (!found) {
        return;
    }
    const auto& root = *found;
    struct stat root_info {};
    // Only a root of ours: another user's folder is never cleaned up here.
    if (::lstat(root.c_str(), &root_info) != 0 || !S_ISDIR(root_info.st_mode) || root_info.st_uid != ::geteuid()) {
        return;
    }
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(root, error)) {
        const auto& dir = entry.path();
        struct stat info {};
        if (!dir.filename().string().starts_with(prefix + "-") || ::lstat(dir.c_str(), &info) != 0 ||
            !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || !owner_is_gone(dir, info)) {
            continue;
        }
        // remove_all removes links themselves, never what they lead to.
        std::error_code removed;
        std::filesystem::remove_all(dir, removed);
    }
}

namespace {

// Owned by this user or root, and writable by nobody else.
bool safe_owner_and_mode(const struct stat& info) {
    return (info.st_uid == ::geteuid() || info.st_uid == 0) && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool safe_folder(const std::filesystem::path& dir) {
    struct stat info {};
    return ::stat(dir.empty() ? "." : dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && safe_owner_and_mode(info);
}

} // namespace

bool is_trusted_program(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || !safe_owner_and_mode(info) ||
        !safe_folder(path.parent_path())) {
        return false;
    }
    // A link may lead elsewhere: the folder it leads to must be as safe.
    std::error_code error;
    const auto target = std::filesystem::canonical(path, error);
    return !error && safe_folder(target.parent_path());
}

} // namespace lorvane
