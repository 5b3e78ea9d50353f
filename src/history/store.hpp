// The capture store: one SQLite file (write-ahead log, schema version in
// user_version). Captures are saved whole in one transaction, so a crash or
// power loss keeps every capture saved before it. A file that cannot be
// opened or is damaged is moved aside (never deleted or overwritten) and a
// fresh one started. Error texts are the ones the commands answer.
// The file and its folder are never reached through a link. A store opened
// for reading falls back to a read-only connection where the folder cannot be
// written (a read-only disk), so the history can still be shown.
// One thread at a time per store.
#pragma once

#include "history/history.hpp"
#include "history/pass_sets.hpp"
#include "history/sqlite.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lorvane::history {

// 1: the captures and their frames; 2: each capture's warnings; 3: a name
// the user gives a capture; 4: the figures beyond the five, as JSON; 5: the
// sensors beside the frames (sensor_blob.hpp); 6: sets of passes (pass_sets.hpp);
// 7: a note the user writes.
inline constexpr int schema_version = 7;
// The longest name a capture can be given, in characters.
inline constexpr std::size_t max_label_chars = 100;
// The longest note, in characters.
inline constexpr std::size_t max_note_chars = 2000;
inline constexpr std::string_view database_file_name = "history.sqlite3";

// A file that was moved aside when the store was opened, and why.
struct MovedAside {
    std::filesystem::path to;
    std::string reason;
};

enum class StoreUse {
    write,
    read, // list and get only: a folder that cannot be written still answers
};

class CaptureStore {
public:
    // Opens the store at `path`, creating the file and its folder (a folder
    // only this user can enter). The integrity check reads the whole file:
    // once per process is enough.
    [[nodiscard]] static std::expected<CaptureStore, std::string>
    open(const std::filesystem::path& path, bool check_integrity = true, StoreUse use = StoreUse::write);

    // The new capture's id (ids are never reused).
    [[nodiscard]] std::expected<std::int64_t, std::string> save(const Capture& capture);
    // Every capture without its frame times, newest first.
    [[nodiscard]] std::expected<std::vector<CaptureSummary>, std::string> list() const;
    [[nodiscard]] std::expected<Capture, std::string> get(std::int64_t id) const;
    [[nodiscard]] std::expected<void, std::string> remove(std::int64_t id);
    // Names the capture (an empty name removes it); the name is as label_of() made it.
    [[nodiscard]] std::expected<void, std::string> rename(std::int64_t id, std::string_view label);
    // Sets the capture's note (empty removes it); the note is as note_of() made it.
    [[nodiscard]] std::expected<void, std::string> set_note(std::int64_t id, std::string_view note);

    // Sets of passes (pass_sets.hpp). A new set's captures must be saved and in no set yet.
    [[nodiscard]] std::expected<std::int64_t, std::string> save_set(const PassSetRecord& set);
    // Newest first.
    [[nodiscard]] std::expected<std::vector<PassSetRecord>, std::string> list_sets() const;
    [[nodiscard]] std::expected<PassSetRecord, std::string> get_set(std::int64_t id) const;
    // The set and its captures, in pass order.
    [[nodiscard]] std::expected<LoadedSet, std::string> load_set(std::int64_t id) const;
    // `pass` counts from 1.
    [[nodiscard]] std::expected<void, std::string> exclude_pass(std::int64_t set_id, int pass, bool excluded);
    [[nodiscard]] std::expected<void, std::string> set_outlier_pct(std::int64_t set_id, double pct);

    const std::filesystem::path& path() const { return m_path; }
    const std::optional<MovedAside>& moved_aside() const { return m_moved_aside; }
    // Opened read-only, as a fallback for a folder that cannot be written.
    bool read_only() const { return m_read_only; }

private:
    CaptureStore(std::optional<sql::Connection> db, std::filesystem::path path, std::optional<MovedAside> moved,
                 int version, bool read_only)
        : m_db(std::move(db)), m_path(std::move(path)), m_moved_aside(std::move(moved)), m_version(version),
          m_read_only(read_only) {}
    static std::expected<CaptureStore, std::string> open_read_only(const std::filesystem::path& path,
                                                                   std::string why_not_writable);
    std::string describe(const sql::Error& error, std::string_view action) const;
    std::string summary_columns() const;

    // Empty only for a read-only look at a history that has no file yet.
    std::optional<sql::Connection> m_db;
    std::filesystem::path m_path;
    std::optional<MovedAside> m_moved_aside;
    int m_version = schema_version; // a file read-only may be older
    bool m_read_only = false;
};

// Warnings as one text column: one a line.
std::string join_warnings(const std::vector<std::string>& warnings);
std::vector<std::string> split_warnings(std::string_view text);

// A name as stored: spaces trimmed at both ends; an error text when it is
// longer than max_label_chars or holds a control character.
std::expected<std::string, std::string> label_of(std::string_view name);

// A note as stored: blank lines and spaces trimmed at both ends, "\r\n" as "\n"; an
// error text when it is longer than max_note_chars or holds a control character
// other than a line feed or a tab.
std::expected<std::string, std::string> note_of(std::string_view note);

// "No capture with id N".
std::string no_capture_text(std::int64_t id);

// Frame times as stored (float32, little-endian, one after another) back to
// floats; nullopt when the length is not a whole number of them.
std::optional<std::vector<float>> unpack_frame_times(std::span<const std::byte> bytes);

} // namespace lorvane::history
