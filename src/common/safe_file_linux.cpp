/*
 * Prepares the program's private folder, replaces files whole and reads them up to a size limit,
 * refusing a link at the file's own name. Writing a setting runs prepare_private_dir on its folder
 * and then replace_file, which fills a temporary file and renames it into place. Reading one runs
 * read_owned_file and turns an absent file into an empty optional. Folders and files are held open
 * as descriptors, so later steps act on the object that was opened, even if its path changes
 * meanwhile.
 */
#include "common/safe_file.hpp"

#include "common/fs.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace lorvane {
namespace {

std::string reason(int error) {
    return std::strerror(error); // NOLINT(concurrency-mt-unsafe): glibc's texts are static for known codes
}

// A descriptor closed when it goes out of scope.
class Fd {
public:
    // Takes ownership of `fd`. The -1 of a failed open is accepted: the object then tests false
    // and closes nothing.
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    // Neither copied nor moved, so one object alone closes the number; a second close could hit an
    // unrelated file that was given the same number since.
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&&) = delete;
    Fd& operator=(Fd&&) = delete;
    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    // Closes now, answering close's errno (0 when fine): a write's failure may show only here.
    int close() {
        const int code = ::close(m_fd) == 0 ? 0 : errno;
        // Cleared even when close failed, because Linux has released the number by then and the
        // destructor must not close it again.
        m_fd = -1;
        return code;
    }

private:
    // Negative when there is nothing to close: after a failed open or after close().
    int m_fd;
};

std::string refused_link_text(const std::filesystem::path& file) {
    return fmt::format("{} is a symbolic link; Lorvane does not write through links (remove it and try again)",
                       file.string());
}

// One write may take only part of the text: if 6 of 10 bytes are taken, the loop goes on with the
// last 4. A call interrupted by a signal is simply repeated.
std::expected<void, std::string> write_all(int fd, std::string_view content) {
    while (!content.empty()) {
        const ssize_t n = ::write(fd, content.data(), content.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A write of 0 bytes sets no errno, so it is reported as EIO; going on could loop forever.
        if (n <= 0) {
            return std::unexpected(reason(n < 0 ? errno : EIO));
        }
        content.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

// A free name beside the target: ".NAME.XXXXXX" with random letters.
std::string temporary_name(const std::string& name, std::mt19937_64& random) {
    static constexpr std::string_view letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string out = "." + name + ".";
    // Eight signs from a set of 62, so "a.json" might become ".a.json.k3Zr90Qb". Uniqueness does
    // not rest on this: replace_file creates the file with O_EXCL and draws again when the name is
    // taken.
    for (int i = 0; i < 8; ++i) {
        out += letters[random() % letters.size()];
    }
    return out;
}

} // namespace

std::expected<void, std::string> prepare_private_dir(const std::filesystem::path& dir) {
    std::error_code ignored;
    std::filesystem::create_directories(dir.parent_path(), ignored); // a failure shows at mkdir
    // EEXIST says only that something has this name; the open and the checks after it decide
    // whether it is usable.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        return std::unexpected(fmt::format("cannot create the folder {}: {}", dir.string(), reason(errno)));
    }
    // The owner check and the chmod both use this descriptor, so they cannot land on a different
    // folder put under the name in between.
    const Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        // Saved first, since lstat may overwrite errno.
        const int error = errno;
        struct stat info {};
        // Opening a link with O_DIRECTORY and O_NOFOLLOW can also give ENOTDIR, so links are told
        // apart before that code is looked at.
        if (::lstat(dir.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
            return std::unexpected(fmt::format(
                "{} is a symbolic link; Lorvane keeps its files only in a folder of its own", dir.string()));
        }
        if (error == ENOTDIR) {
            return std::unexpected(fmt::format("{} is not a folder", dir.string()));
        }
        return std::unexpected(fmt::format("cannot open the folder {}: {}", dir.string(), reason(error)));
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        return std::unexpected(fmt::format("cannot open the folder {}: {}", dir.string(), reason(errno)));
    }
    // Checked before the mode is changed: root could otherwise narrow a folder that belongs to
    // someone else.
    if (info.st_uid != ::geteuid()) {
        return std::unexpected(fmt::format(
            "{} belongs to another user; Lorvane keeps its files only in a folder of its own", dir.string()));
    }
    // A folder made by an earlier version (0755) is narrowed; on a read-only
    // file system that fails, and nobody can plant anything there either.
    if ((info.st_mode & 077) != 0 && ::fchmod(fd.get(), 0700) != 0 && (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        // Reached only when narrowing failed and group or others may write: 0775 & 022 leaves 020
        // and is refused, while 0755 & 022 leaves 0 and passes.
        return std::unexpected(fmt::format("{} can be written by other users and cannot be made private: {}",
                                           dir.string(), reason(errno)));
    }
    return {};
}

std::expected<void, std::string> replace_file(const std::filesystem::path& file, std::string_view content,
                                              unsigned mode) {
    // A bare file name has an empty parent, which open would reject, so the current folder stands
    // in.
    const auto folder = file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
    const std::string name = file.filename().string();
    // The look-up, creation, rename and clean-up below all work relative to this descriptor, so
    // they stay in one folder even if its path is changed meanwhile.
    const Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) {
        return std::unexpected(fmt::format("cannot write {}: {}", file.string(), reason(errno)));
    }
    struct stat old {};
    if (::fstatat(dir.get(), name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(old.st_mode)) {
            return std::unexpected(refused_link_text(file));
        }
        if (!S_ISREG(old.st_mode)) {
            return std::unexpected(fmt::format("{} is not a regular file; it is not replaced", file.string()));
        }
        // A rename gives only this name the new content; the file's other names would keep the old
        // one.
        if (old.st_nlink > 1) {
            return std::unexpected(
                fmt::format("{} has other hard links; Lorvane does not write through links (remove it and try again)",
                            file.string()));
        }
    } else if (errno != ENOENT) {
        return std::unexpected(fmt::format("cannot write {}: {}", file.string(), reason(errno)));
    }

    std::mt19937_64 random(std::random_device{}());
    std::string temporary;
    int created = -1;
    // Only a taken name is tried again, up to 16 times; any other error would repeat. O_EXCL also
    // fails on a link, even a dangling one. The umask may clear bits of `mode`: 0666 under 022
    // gives 0644.
    for (int attempt = 0; attempt < 16 && created < 0; ++attempt) {
        temporary = temporary_name(name, random);
        created = ::openat(dir.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                           static_cast<mode_t>(mode));
        if (created < 0 && errno != EEXIST) {
            return std::unexpected(fmt::format("cannot write {}: {}", file.string(), reason(errno)));
        }
    }
    if (created < 0) {
        return std::unexpected(fmt::format("cannot write {}: no free temporary name beside it", file.string()));
    }
    Fd out(created);
    // `written` keeps the first failure, and fsync and rename run only while it is good. The data
    // is synced before the rename so that a crash does not leave the name on a file whose content
    // never reached the disk.
    auto written = write_all(out.get(), content);
    if (written && ::fsync(out.get()) != 0) {
        written = std::unexpected(reason(errno));
    }
    // Closing happens even after a failure; its result counts only when nothing failed earlier.
    if (const int closed = out.close(); written && closed != 0) {
        written = std::unexpected(reason(closed));
    }
    // If a link has appeared at the name since the check, rename replaces the link itself, not its
    // target.
    if (written && ::renameat(dir.get(), temporary.c_str(), dir.get(), name.c_str()) != 0) {
        written = std::unexpected(reason(errno));
    }
    // The rename is the last step, so on any failure the old file is untouched and only the
    // temporary one has to go.
    if (!written) {
        ::unlinkat(dir.get(), temporary.c_str(), 0);
        return std::unexpected(fmt::format("cannot write {}: {}", file.string(), written.error()));
    }
    return {};
}

std::expected<std::string, ReadRefusal> read_owned_file(const std::filesystem::path& file, std::size_t cap) {
    // O_NONBLOCK lets the open of a FIFO without a writer return at once, and O_NOCTTY keeps a
    // terminal from becoming the controlling one; both are then refused by the type check, before
    // any read.
    const Fd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) {
        const int error = errno;
        // The only case that sets `missing`; it also covers a folder on the way that does not
        // exist.
        if (error == ENOENT) {
            return std::unexpected(ReadRefusal{true, fmt::format("{} does not exist", file.string())});
        }
        if (error == ELOOP) {
            return std::unexpected(ReadRefusal{false, fmt::format("{} is a symbolic link", file.string())});
        }
        return std::unexpected(ReadRefusal{false, fmt::format("cannot open {}: {}", file.string(), reason(error))});
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        return std::unexpected(ReadRefusal{false, fmt::format("cannot read {}: {}", file.string(), reason(errno))});
    }
    if (!S_ISREG(info.st_mode)) {
        return std::unexpected(ReadRefusal{false, fmt::format("{} is not a regular file", file.string())});
    }
    if (info.st_uid != ::getuid() && info.st_uid != 0) {
        return std::unexpected(ReadRefusal{false, fmt::format("{} belongs to another user", file.string())});
    }
    // Compares the signed size with the unsigned cap by value. With a cap of 10, a file of 10
    // bytes passes and one of 11 is refused unread.
    if (std::cmp_greater(info.st_size, cap)) {
        return std::unexpected(ReadRefusal{false, fmt::format("{} is larger than {} bytes", file.string(), cap)});
    }
    // The size may change while reading: never more than `cap` bytes either way.
    auto content = read_descriptor(fd.get(), cap, static_cast<std::size_t>(info.st_size));
    // Handles a file that passed the size check but outgrew the cap before it was read; the text
    // is the same as above.
    if (!content && content.error() == EFBIG) {
        return std::unexpected(ReadRefusal{false, fmt::format("{} is larger than {} bytes", file.string(), cap)});
    }
    if (!content) {
        return std::unexpected(
            ReadRefusal{false, fmt::format("cannot read {}: {}", file.string(), reason(content.error()))});
    }
    return std::move(*content);
}

std::expected<std::optional<std::string>, std::string> read_setting_file(const std::filesystem::path& file,
                                                                         std::size_t cap) {
    auto content = read_owned_file(file, cap);
    if (content) {
        return std::optional(std::move(*content));
    }
    // Absence is a normal answer, so callers can tell it from a file that exists but was refused.
    if (content.error().missing) {
        return std::nullopt;
    }
    return std::unexpected(std::move(content.error().text));
}

std::expected<void, std::string> write_setting_file(const std::filesystem::path& file, std::string_view content) {
    // The folder comes first: replace_file does not create it or check its owner. `file` needs a
    // folder part, since mkdir rejects an empty path.
    if (auto dir = prepare_private_dir(file.parent_path()); !dir) {
        return std::unexpected(std::move(dir.error()));
    }
    return replace_file(file, content);
}

} // namespace lorvane
