// Notices that the capture history changed, whoever changed it: a capture
// saved by lorvane-cli, or a delete in another window. SQLite's data version
// on a connection of the watcher's own moves whenever another connection
// commits; a file replaced at the history's name (moved aside as damaged, or
// created for the first save) is noticed by its size and change time.
// The watcher never writes and holds no transaction between looks. On
// Windows it holds nothing open between looks either (a file held open there
// cannot be moved aside), and goes by the file's and its log's size and time.
#pragma once

#include "common/events.hpp"
#include "history/file_stamp.hpp"
#include "history/sqlite.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string_view>

namespace lorvane::history {

inline constexpr std::string_view history_changed_event = "history-changed";
inline constexpr std::chrono::milliseconds history_watch_interval{500};

class HistoryWatch {
public:
    explicit HistoryWatch(std::filesystem::path path) : m_path(std::move(path)) {}

    // True when the history changed since the previous look; the first look
    // only takes note. A file that cannot be read now is looked at again next time.
    bool changed();

private:
    using Stamp = FileStamp;
    Stamp stamp() const { return file_stamp(m_path); }
    void reopen();
    bool changed_by_files();

    std::filesystem::path m_path;
    std::optional<sql::Connection> m_db;
    std::optional<Stamp> m_stamp;
    std::optional<std::int64_t> m_version;
    std::optional<Stamp> m_log_stamp;
};

// Looks every `interval` and emits "history-changed" (no payload) after each
// change until `stop` is requested; a stop during the wait ends it at once.
void run_history_watcher(EventSink& sink, const std::stop_token& stop, const std::filesystem::path& path,
                         std::chrono::milliseconds interval = history_watch_interval);

} // namespace lorvane::history
