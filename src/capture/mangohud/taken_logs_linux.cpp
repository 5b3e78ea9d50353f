/*
 * Keeps a text list in a log folder of the frame logs already read, and hands finished logs that
 * are not listed to a callback. Access to the list goes through Locked, whose exclusive flock
 * lasts as long as the object, so reading the list, scanning the folder and appending form one
 * step for other processes using it. Lines are only ever added: a log noted again gets another
 * line, and reading folds them into the largest size per name. A log counts as finished by the
 * write time of its summary, which logs_in pairs with it.
 */
#include "capture/mangohud/taken_logs.hpp"

#include "common/log.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <chrono>
#include <map>
#include <string_view>
#include <system_error>

namespace lorvane::fps_monitor {
namespace {

// A list longer than this is read up to here: the newest logs are at its end,
// and a log missed for that is picked up once more, never lost.
constexpr std::size_t most_list_bytes = std::size_t{4} << 20;
constexpr std::string_view summary_suffix = "_summary.csv";

class Locked {
public:
    // Opens (creating when `create`) the folder's list and locks it; never through a link.
    static std::optional<Locked> open(const std::filesystem::path& folder, bool create) {
        const auto path = folder / taken_list_name;
        // O_APPEND puts each write at the current end of the list. O_NONBLOCK keeps the open from
        // waiting on a special file under this name, which the S_ISREG test then refuses.
        const int flags = O_RDWR | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (create ? O_CREAT : 0);
        const int fd = ::open(path.c_str(), flags, 0600);
        if (fd < 0) {
            return std::nullopt;
        }
        // Owns the descriptor from here on, so the failing return below closes it too.
        Locked locked(fd);
        struct stat info {};
        // flock waits without a time limit. The lock belongs to this one open, so a second open of
        // the same list waits even within the same process.
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || ::flock(fd, LOCK_EX) != 0) {
            return std::nullopt;
        }
        return locked;
    }
    // The source is left with -1, so its destructor does not close the descriptor and drop the
    // lock under the new owner.
    Locked(Locked&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
    Locked& operator=(Locked&&) = delete;
    ~Locked() {
        if (m_fd >= 0) {
            ::close(m_fd); // also lets go of the lock
        }
    }

    // name -> the largest size taken.
    std::map<std::string, std::uint64_t, std::less<>> read() const {
        std::map<std::string, std::uint64_t, std::less<>> taken;
        std::string text(most_list_bytes, '\0');
        std::size_t have = 0;
        // pread may give less than asked, so it repeats until the end, an error or the cap; what
        // was read before an error still counts.
        while (have < text.size()) {
            const auto n = ::pread(m_fd, text.data() + have, text.size() - have, static_cast<off_t>(have));
            if (n <= 0) {
                break;
            }
            have += static_cast<std::size_t>(n);
        }
        std::string_view rest(text.data(), have);
        while (!rest.empty()) {
            const auto lf = rest.find('\n');
            const auto line = rest.substr(0, lf);
            rest.remove_prefix(lf == std::string_view::npos ? rest.size() : lf + 1);
            // Only the first space splits the line: "2048 my game.csv" gives the size 2048 and the
            // name "my game.csv".
            const auto space = line.find(' ');
            if (space == std::string_view::npos) {
                continue;
            }
            const auto digits = line.substr(0, space);
            std::uint64_t size = 0;
            if (std::from_chars(digits.data(), digits.data() + digits.size(), size).ec != std::errc{}) {
                continue;
            }
            // A new name starts at 0. After "1500 a.csv" and "1000 a.csv" the entry holds 1500,
            // whatever the order of the lines.
            auto& known = taken[std::string(line.substr(space + 1))];
            known = std::max(known, size);
        }
        return taken;
    }

    void append(std::string_view name, std::uint64_t size) const {
        const std::string line = std::to_string(size) + ' ' + std::string(name) + '\n';
        // A short write counts as failed too. The caller is not told, only the program's log.
        if (::write(m_fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
            log::get(log::fps_monitor).warn("cannot note the MangoHud log {} as read", name);
        }
    }

private:
    explicit Locked(int fd) : m_fd(fd) {}
    int m_fd;
};

struct FolderLog {
    std::string name;
    std::uint64_t size = 0;
    std::optional<std::filesystem::file_time_type> finished; // its summary's time, once written
};

// The frame logs in `folder` (a name with no line feed or space trouble), each with
// its summary's time.
std::vector<FolderLog> logs_in(const std::filesystem::path& folder) {
    std::vector<FolderLog> logs;
    std::map<std::string, std::filesystem::file_time_type, std::less<>> summaries;
    std::error_code error;
    std::filesystem::directory_iterator it(folder, error);
    // The directory's order is unspecified, so logs and summaries are gathered first and paired
    // afterwards. Entries of any kind count towards the limit.
    for (std::size_t seen = 0; !error && it != std::filesystem::directory_iterator() && seen < 100'000;
         it.increment(error), ++seen) {
        const std::string name = it->path().filename().string();
        // is_regular_file follows links, hence the separate link test. A line feed in a name would
        // break its list line in two.
        if (!it->is_regular_file(error) || it->is_symlink(error) || !name.ends_with(".csv") || name.contains('\n')) {
            continue;
        }
        if (name.ends_with(summary_suffix)) {
            summaries[name.substr(0, name.size() - summary_suffix.size())] = it->last_write_time(error);
        } else {
            logs.push_back({name, it->file_size(error), std::nullopt});
        }
    }
    for (auto& log : logs) {
        // Both keys are the bare stem: "a.csv" less 4 characters and "a_summary.csv" less its
        // suffix both give "a".
        const auto summary = summaries.find(std::string_view(log.name).substr(0, log.name.size() - 4));
        if (summary != summaries.end()) {
            log.finished = summary->second;
        }
    }
    return logs;
}

} // namespace

std::expected<void, std::string> start_taken_list(const std::filesystem::path& folder) {
    // An existing list is left as it is, so logs that came after it was started stay untaken.
    if (std::error_code error; std::filesystem::exists(folder / taken_list_name, error)) {
        return {};
    }
    const auto list = Locked::open(folder, true);
    if (!list) {
        return std::unexpected("cannot start the list of read logs in " + folder.string());
    }
    // Another process may have started it meanwhile: only what it lacks is added.
    const auto taken = list->read();
    for (const auto& log : logs_in(folder)) {
        if (!taken.contains(log.name)) {
            list->append(log.name, log.size);
        }
    }
    return {};
}

void mark_log_taken(const std::filesystem::path& log, std::uint64_t size) {
    if (const auto list = Locked::open(log.parent_path(), false)) {
        list->append(log.filename().string(), size);
    }
}

std::size_t take_finished_logs(const std::filesystem::path& folder, std::chrono::seconds settled,
                               const std::function<bool(const FinishedLog&)>& take) {
    const auto list = Locked::open(folder, false);
    if (!list) {
        return 0;
    }
    const auto taken = list->read();
    const auto now = std::filesystem::file_time_type::clock::now();
    std::size_t count = 0;
    for (const auto& log : logs_in(folder)) {
        const auto known = taken.find(log.name);
        // A log taken at 1000 bytes that now has 1500 is offered again; at 1000 or less it is
        // skipped.
        if (!log.finished || now - *log.finished < settled || (known != taken.end() && known->second >= log.size)) {
            continue;
        }
        // The lock is still held here, so a callback that calls mark_log_taken for this folder
        // would wait forever. A log it answers false for is not noted and comes up again on the
        // next call.
        if (take({folder / log.name, log.size})) {
            list->append(log.name, log.size);
            ++count;
        }
    }
    return count;
}

} // namespace lorvane::fps_monitor
