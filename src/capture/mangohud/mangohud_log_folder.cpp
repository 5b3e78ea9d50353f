/*
 * Finds the log a capture wrote by comparing the folder before and after. take() records the size
 * of each frame log and must run before logging starts; find_new_log() lists the folder again and
 * picks among files that are new or larger.
 */
#include "capture/mangohud/mangohud_log_folder.hpp"

#include "frames/capture_parser.hpp"

#include <system_error>
#include <vector>

namespace lorvane::fps_monitor {
namespace {

struct LogFile {
    std::filesystem::path path;
    std::string name;
    std::uintmax_t size = 0;
    std::filesystem::file_time_type written;
};

std::vector<LogFile> frame_logs(const std::filesystem::path& folder) {
    std::vector<LogFile> logs;
    std::error_code error;
    // The error_code overloads keep this from throwing on file system errors: a missing folder
    // gives an empty list, and a failure midway ends the listing with what was found.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::string name = it->path().filename().string();
        std::error_code stat_error;
        // The folder may be the user's link to elsewhere; a log in it that is a
        // link is not one MangoHud wrote there, and is never read.
        if (!is_frame_log_name(name) || it->is_symlink(stat_error) || !it->is_regular_file(stat_error)) {
            continue;
        }
        const auto size = it->file_size(stat_error);
        const auto written = it->last_write_time(stat_error);
        if (!stat_error) {
            logs.push_back({it->path(), std::move(name), size, written});
        }
    }
    return logs;
}

} // namespace

bool is_frame_log_name(std::string_view file_name) {
    return file_name.ends_with(".csv") && !file_name.ends_with("_summary.csv");
}

LogFolderSnapshot LogFolderSnapshot::take(const std::filesystem::path& folder) {
    LogFolderSnapshot snapshot;
    snapshot.m_folder = folder;
    for (auto& log : frame_logs(folder)) {
        snapshot.m_sizes.emplace(std::move(log.name), log.size);
    }
    return snapshot;
}

std::optional<NewLog> LogFolderSnapshot::find_new_log(std::string_view program) const {
    // MangoHud names a Wine program's log without its ".exe".
    const std::string prefix = comparable_process_name(program) + "_";
    // Points into `logs`, which therefore must stay unchanged until the result is built.
    const LogFile* best = nullptr;
    bool best_named = false;
    std::uint64_t best_offset = 0;
    const auto logs = frame_logs(m_folder);
    for (const auto& log : logs) {
        const auto before = m_sizes.find(log.name);
        // A log of 400 bytes that is still 400 is skipped; at 900 it qualifies, with offset 400.
        if (before != m_sizes.end() && before->second >= log.size) {
            continue;
        }
        const bool named = comparable_process_name(log.name).starts_with(prefix);
        // A log named after the program beats one that is not, whatever their times; the time
        // decides only between equals.
        if (best == nullptr || named > best_named || (named == best_named && log.written > best->written)) {
            best = &log;
            best_named = named;
            best_offset = before == m_sizes.end() ? 0 : before->second;
        }
    }
    return best == nullptr ? std::nullopt : std::optional(NewLog{best->path, best_offset});
}

} // namespace lorvane::fps_monitor
