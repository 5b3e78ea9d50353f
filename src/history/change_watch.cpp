#include "history/change_watch.hpp"

#include "common/json.hpp"
#include "common/log.hpp"

#include <condition_variable>
#include <mutex>

namespace lorvane::history {
namespace {

#ifdef _WIN32
constexpr bool holds_nothing_open = true;
#else
constexpr bool holds_nothing_open = false;
#endif

// `interval`, or less when a stop is requested; false when it was.
bool wait_unless_stopped(std::chrono::milliseconds interval, const std::stop_token& stop) {
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    (void)wake.wait_for(lock, stop, interval, [] { return false; });
    return !stop.stop_requested();
}

} // namespace

// Every commit writes the history's log (or, with no log, the file itself).
bool HistoryWatch::changed_by_files() {
    const Stamp now = stamp();
    const Stamp log = file_stamp(std::filesystem::path(m_path.string() + "-wal"));
    const bool first = !m_stamp;
    const bool moved = !first && (m_stamp != now || m_log_stamp != log);
    m_stamp = now;
    m_log_stamp = log;
    return moved;
}

// Read-write, so that the connection shares the writers' index of the log
// (a read-only one without it would read a private copy and miss their
// commits); it never writes. Read-only where the folder allows nothing else.
void HistoryWatch::reopen() {
    m_db.reset();
    for (const auto mode : {sql::OpenMode::read_write, sql::OpenMode::read_only}) {
        if (auto db = sql::Connection::open(m_path, mode)) {
            db->busy_timeout(100);
            m_db = std::move(*db);
            return;
        }
    }
}

bool HistoryWatch::changed() {
    if (holds_nothing_open) {
        return changed_by_files();
    }
    const Stamp now = stamp();
    const bool first = !m_stamp;
    const bool replaced = !first && now != *m_stamp;
    const bool reopened = !m_db || replaced;
    if (reopened) {
        reopen();
    }
    std::optional<std::int64_t> version;
    if (m_db) {
        if (auto read = m_db->query_int("PRAGMA data_version")) {
            version = *read;
        } else {
            m_db.reset(); // damaged, or being replaced: closed until the next look
        }
    }
    // A new connection's version says nothing about the old one's.
    const bool moved = !first && !reopened && version && version != m_version;
    m_stamp = now;
    m_version = version;
    return replaced || moved;
}

void run_history_watcher(EventSink& sink, const std::stop_token& stop, const std::filesystem::path& path,
                         std::chrono::milliseconds interval) {
    HistoryWatch watch(path);
    (void)watch.changed();
    while (wait_unless_stopped(interval, stop)) {
        if (watch.changed() && !sink.emit(history_changed_event, Json(nullptr))) {
            log::get(log::history).debug("history-changed not delivered");
        }
    }
}

} // namespace lorvane::history
