// The capture store: one SQLite file (write-ahead log, schema version in
// user_version). Captures are saved whole in one transaction, so a crash or
// power loss keeps every capture saved before it. A file that cannot be
// opened or is damaged is moved aside (never deleted or overwritten) and a
// fresh one started. Error texts are the ones the commands answer.
// One thread at a time per store.
#pragma once

#include "history/history.hpp"
#include "history/sqlite.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lorvane::history {

inline constexpr int schema_version = 1;
inline constexpr std::string_view database_file_name = "history.sqlite3";

// A file that was moved aside when the store was opened, and why.
struct MovedAside {
    std::filesystem::path to;
    std::string reason;
};

class CaptureStore {
public:
    // Opens the store at `path`, creating the file and its folder. The
    // integrity check reads the whole file: once per process is enough.
    [[nodiscard]] static std::expected<CaptureStore, std::string> open(const std::filesystem::path& path,
                                                                       bool check_integrity = true);

    // The new capture's id (ids are never reused).
    [[nodiscard]] std::expected<std::int64_t, std::string> save(const Capture& capture);
    // Every capture without its frame times, newest first.
    [[nodiscard]] std::expected<std::vector<CaptureSummary>, std::string> list() const;
    [[nodiscard]] std::expected<Capture, std::string> get(std::int64_t id) const;
    [[nodiscard]] std::expected<void, std::string> remove(std::int64_t id);

    const std::filesystem::path& path() const { return m_path; }
    const std::optional<MovedAside>& moved_aside() const { return m_moved_aside; }

private:
    CaptureStore(sql::Connection db, std::filesystem::path path, std::optional<MovedAside> moved)
        : m_db(std::move(db)), m_path(std::move(path)), m_moved_aside(std::move(moved)) {}
    std::string describe(const sql::Error& error, std::string_view action) const;
    [[nodiscard]] std::expected<void, sql::Error> insert(const Capture& capture);

    sql::Connection m_db;
    std::filesystem::path m_path;
    std::optional<MovedAside> m_moved_aside;
};

// "No capture with id N".
std::string no_capture_text(std::int64_t id);

// Frame times as stored (float32, little-endian, one after another) back to
// floats; nullopt when the length is not a whole number of them.
std::optional<std::vector<float>> unpack_frame_times(std::span<const std::byte> bytes);

} // namespace lorvane::history
