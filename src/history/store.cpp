/*
 * Saves captures to the history database and lists, reads, renames, annotates and deletes them,
 * with helpers that fit names, notes and warnings for storage. A capture is split into a captures
 * row, which is all that list reads, and a frames row with the bulky frame times and sensors,
 * which get joins in. The SELECT lists depend on m_version and put constants in place of columns
 * an older file lacks, so the positions that read_summary and get rely on stay fixed. Public
 * methods pass an sql::Error through describe and answer with a sentence; writes are refused when
 * the store is read-only or has no connection.
 */
#include "history/store.hpp"

#include "common/log.hpp"
#include "history/sensor_blob.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <fmt/chrono.h>
#include <fmt/format.h>
#include <utility>

namespace lorvane::history {
namespace {

// Frame times go to the file and come back as raw memory, with no conversion, so the machine's
// float layout is the file's layout.
static_assert(std::endian::native == std::endian::little, "frame times are stored as little-endian float32");
static_assert(sizeof(float) == 4);

// Read by position: these are columns 0 to 15, summary_columns adds 16 to 18, and get adds 19 to
// 21. A column added here shifts the numbers in read_summary and the three constants below.
constexpr std::string_view base_columns =
    "id, game_name, process_name, source, started_at_ms, duration_secs, avg_fps, fps_1_low, fps_01_low, "
    "max_fps, min_fps, total_frames, cpu, gpu, ram, os";
constexpr int frame_times_column = 19;
constexpr int figures_column = 20;
constexpr int sensors_column = 21;

// The row must come from a SELECT that starts with summary_columns(), and its step must have
// answered true.
CaptureSummary read_summary(const sql::Statement& row) {
    CaptureSummary s;
    s.id = row.int64(0);
    s.game_name = row.text(1);
    s.stats.process_name = row.text(2);
    s.source = row.text(3);
    s.started_at_ms = row.int64(4);
    s.stats.duration_secs = row.real(5);
    s.stats.avg_fps = row.real(6);
    s.stats.fps_1_low = row.real(7);
    s.stats.fps_01_low = row.real(8);
    s.stats.max_fps = row.real(9);
    s.stats.min_fps = row.real(10);
    s.stats.total_frames = static_cast<std::uint64_t>(row.int64(11));
    s.hardware = {row.text(12), row.text(13), row.text(14), row.text(15)};
    s.warnings = split_warnings(row.text(16));
    s.label = row.text(17);
    s.note = row.text(18);
    return s;
}

// The capture's two rows; the caller's transaction makes them one save.
std::expected<void, sql::Error> insert_capture(const sql::Connection& db, const Capture& capture) {
    const auto& s = capture.summary;
    // nullif turns an empty label or note into NULL, so "none" has one form in the table, the same
    // one that rename and set_note write.
    auto insert =
        db.prepare("INSERT INTO captures(game_name, process_name, source, started_at_ms, duration_secs, "
                   "avg_fps, fps_1_low, fps_01_low, max_fps, min_fps, total_frames, cpu, gpu, ram, os, warnings, "
                   "figures, label, note) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, "
                   "?16, ?17, nullif(?18, ''), nullif(?19, ''))");
    if (!insert) {
        return std::unexpected(std::move(insert.error()));
    }
    insert->bind(1, s.game_name).bind(2, s.stats.process_name).bind(3, s.source).bind(4, s.started_at_ms);
    insert->bind(5, s.stats.duration_secs).bind(6, s.stats.avg_fps).bind(7, s.stats.fps_1_low);
    insert->bind(8, s.stats.fps_01_low).bind(9, s.stats.max_fps).bind(10, s.stats.min_fps);
    // The cast picks the int64 overload; an unsigned 64-bit value would be ambiguous between that
    // and double. read_summary casts it back.
    insert->bind(11, static_cast<std::int64_t>(s.stats.total_frames));
    insert->bind(12, s.hardware.cpu).bind(13, s.hardware.gpu).bind(14, s.hardware.ram).bind(15, s.hardware.os);
    insert->bind(16, join_warnings(s.warnings));
    // Figures the caller already has are kept; otherwise they are computed now, so that get need
    // not work them out from the frames at each read.
    const auto figures = capture.figures ? *capture.figures : analysis::compute_frame_figures(capture.frame_times);
    insert->bind(17, analysis::to_json(figures).dump());
    insert->bind(18, s.label).bind(19, s.note);
    if (auto done = insert->run(); !done) {
        return done;
    }
    auto frames = db.prepare("INSERT INTO frames(capture_id, frame_times, sensors) VALUES (?1, ?2, ?3)");
    if (!frames) {
        return std::unexpected(std::move(frames.error()));
    }
    const auto sensors = pack_sensors(capture.sensors);
    const auto bytes = std::as_bytes(std::span(capture.frame_times));
    // The id is that of the captures row just inserted, which ties the frames to it. Parameters 1
    // and 3 have to be bound before run_with_blob, since that call runs the statement and then
    // clears them all. The frame times are read in place from `capture`.
    return frames->bind(1, db.last_insert_id()).bind(3, std::span(sensors)).run_with_blob(2, bytes);
}

} // namespace

// One warning becomes one line, so a line break inside a warning is replaced by a space to keep it
// from being split in two: {"a\nb", "c"} is stored as "a b\nc" and comes back as "a b" and "c".
std::string join_warnings(const std::vector<std::string>& warnings) {
    std::string text;
    for (const auto& warning : warnings) {
        std::string line = warning;
        std::ranges::replace(line, '\n', ' ');
        text += (text.empty() ? "" : "\n") + line;
    }
    return text;
}

// Empty text gives no warnings, which is how a file without the column reads. A final line break
// adds no empty entry: "a\n" gives just "a".
std::vector<std::string> split_warnings(std::string_view text) {
    std::vector<std::string> warnings;
    while (!text.empty()) {
        const auto end = text.find('\n');
        warnings.emplace_back(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    }
    return warnings;
}

// Trims first, so blanks at the ends do not count towards the limit. A name of nothing but blanks
// is accepted and comes back empty, which is stored as no name.
std::expected<std::string, std::string> label_of(std::string_view name) {
    const auto space = [](char c) { return c == ' ' || c == '\t'; };
    while (!name.empty() && space(name.front())) {
        name.remove_prefix(1);
    }
    while (!name.empty() && space(name.back())) {
        name.remove_suffix(1);
    }
    // Characters, not bytes: every byte but a UTF-8 continuation starts one.
    const auto chars =
        std::ranges::count_if(name, [](char c) { return (static_cast<unsigned char>(c) & 0xC0U) != 0x80U; });
    // "é" is the bytes C3 A9: C3 & C0 is C0 and counts, A9 & C0 is 80 and does not, so it is one
    // character. cmp_greater compares correctly even if the two sides differ in signedness.
    if (std::cmp_greater(chars, max_label_chars)) {
        return std::unexpected(
            fmt::format("A capture's name is at most {} characters ({} given)", max_label_chars, chars));
    }
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and every
    // non-ASCII name would be refused as holding control characters.
    if (std::ranges::any_of(name, [](char c) { return static_cast<unsigned char>(c) < 0x20U || c == '\x7f'; })) {
        return std::unexpected(std::string("A capture's name cannot hold line breaks or control characters"));
    }
    return std::string(name);
}

// Unlike a name, a note may hold line breaks and tabs. "a\r\nb" becomes "a\nb", while a '\r'
// without a '\n' after it is kept here and then refused by the control character check.
std::expected<std::string, std::string> note_of(std::string_view note) {
    std::string text;
    text.reserve(note.size());
    for (std::size_t i = 0; i < note.size(); ++i) {
        if (note[i] == '\r' && i + 1 < note.size() && note[i + 1] == '\n') {
            continue; // "\r\n" is a line break as any other
        }
        text += note[i];
    }
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
    const auto first = std::ranges::find_if_not(text, blank);
    text.erase(text.begin(), first);
    while (!text.empty() && blank(text.back())) {
        text.pop_back();
    }
    // Counted after the clean-up, so a "\r\n" pair costs one character and trimmed blanks cost
    // none.
    const auto chars =
        std::ranges::count_if(text, [](char c) { return (static_cast<unsigned char>(c) & 0xC0U) != 0x80U; });
    if (std::cmp_greater(chars, max_note_chars)) {
        return std::unexpected(
            fmt::format("A capture's note is at most {} characters ({} given)", max_note_chars, chars));
    }
    if (std::ranges::any_of(text, [](char c) {
            return (static_cast<unsigned char>(c) < 0x20U && c != '\n' && c != '\t') || c == '\x7f';
        })) {
        return std::unexpected(std::string("A capture's note cannot hold control characters other than line breaks"));
    }
    return text;
}

std::string no_capture_text(std::int64_t id) {
    return fmt::format("No capture with id {}", id);
}

// Eight bytes give two frame times; six cannot be whole floats and give nullopt, which get reports
// as damage. An empty blob is valid and gives an empty list.
std::optional<std::vector<float>> unpack_frame_times(std::span<const std::byte> bytes) {
    if (bytes.size() % sizeof(float) != 0) {
        return std::nullopt;
    }
    std::vector<float> frame_times(bytes.size() / sizeof(float));
    // memcpy must not be given null pointers even for zero bytes, and both an empty span and an
    // empty vector may hold one. Copying also avoids reading floats from a blob that may not be
    // aligned for them.
    if (!bytes.empty()) {
        std::memcpy(frame_times.data(), bytes.data(), bytes.size());
    }
    return frame_times;
}

std::string CaptureStore::describe(const sql::Error& error, std::string_view action) const {
    // The cases are primary codes, which error_of guarantees by masking. Errors made up in this
    // class, such as SQLITE_READONLY in save and SQLITE_CORRUPT in get, use the same codes to get
    // the same wording.
    switch (error.code) {
    case SQLITE_FULL:
        return fmt::format("{}: the disk is full ({})", action, m_path.parent_path().string());
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_CANTOPEN:
        return fmt::format("{}: the folder {} is read-only or cannot be written", action,
                           m_path.parent_path().string());
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return fmt::format("{}: the capture history {} is damaged ({}); it is moved aside when Lorvane starts next",
                           action, m_path.string(), error.message);
    default:
        return fmt::format("{}: {}", action, error.message);
    }
}

// A file older than the warnings, the names or the notes reads as having none.
std::string CaptureStore::summary_columns() const {
    // Each missing column is replaced by an empty constant rather than dropped. With version 2 the
    // list ends in "warnings, '', ''", so the label is still column 17 and the note column 18.
    return fmt::format("{}, {}, {}, {}", base_columns, m_version >= 2 ? "warnings" : "''",
                       m_version >= 3 ? "coalesce(label, '')" : "''", m_version >= 7 ? "coalesce(note, '')" : "''");
}

std::expected<std::int64_t, std::string> CaptureStore::save(const Capture& capture) {
    // A store without a connection is one opened read-only before any file existed.
    if (m_read_only || !m_db) {
        return std::unexpected(describe({SQLITE_READONLY, "read-only"}, "Cannot save the capture"));
    }
    const sql::Connection& db = *m_db;
    // Set inside the transaction, but returned only once that has committed.
    std::int64_t id = 0;
    auto saved = sql::in_transaction(db, [&]() -> std::expected<void, sql::Error> {
        auto inserted = insert_capture(db, capture);
        id = db.last_insert_id();
        return inserted;
    });
    if (!saved) {
        return std::unexpected(describe(saved.error(), "Cannot save the capture"));
    }
    return id;
}

std::expected<std::vector<CaptureSummary>, std::string> CaptureStore::list() const {
    // With no database file there is nothing to list, which is an empty history and not an error.
    if (!m_db) {
        return std::vector<CaptureSummary>{};
    }
    // Newest first; the id settles the order of captures that started in the same millisecond.
    auto stmt =
        m_db->prepare(fmt::format("SELECT {} FROM captures ORDER BY started_at_ms DESC, id DESC", summary_columns()));
    if (!stmt) {
        return std::unexpected(describe(stmt.error(), "Cannot list the captures"));
    }
    std::vector<CaptureSummary> captures;
    for (;;) {
        auto row = stmt->step();
        // A failure part of the way through drops the rows read so far, so a short list is never
        // passed off as the whole one.
        if (!row) {
            return std::unexpected(describe(row.error(), "Cannot list the captures"));
        }
        if (!*row) {
            return captures;
        }
        captures.push_back(read_summary(*stmt));
    }
}

std::expected<Capture, std::string> CaptureStore::get(std::int64_t id) const {
    constexpr std::string_view action = "Cannot read the capture";
    if (!m_db) {
        return std::unexpected(no_capture_text(id));
    }
    // The inner join means a capture without its frames row reads as not found. Files before
    // version 4 give '' for the figures, and those before version 5 give NULL for the sensors,
    // which keeps both columns in place.
    auto stmt = m_db->prepare(fmt::format("SELECT {}, frames.frame_times, {}, {} FROM captures "
                                          "JOIN frames ON frames.capture_id = captures.id WHERE captures.id = ?1",
                                          summary_columns(), m_version >= 4 ? "coalesce(figures, '')" : "''",
                                          m_version >= 5 ? "frames.sensors" : "NULL"));
    if (!stmt) {
        return std::unexpected(describe(stmt.error(), action));
    }
    auto row = stmt->bind(1, id).step();
    if (!row) {
        return std::unexpected(describe(row.error(), action));
    }
    if (!*row) {
        return std::unexpected(no_capture_text(id));
    }
    // unpack_frame_times copies the blob, so the result does not depend on the statement's memory.
    auto frame_times = unpack_frame_times(stmt->blob(frame_times_column));
    if (!frame_times) {
        return std::unexpected(describe({SQLITE_CORRUPT, "frame times of a wrong length"}, action));
    }
    // Figures stored by a later version's layout, or none at all (saved before
    // they were kept), are computed from the frames.
    auto figures = analysis::frame_figures_from_json(Json::parse(stmt->text(figures_column), nullptr, false));
    // The parse is told not to throw, so empty or broken JSON does not end the read with an
    // exception.
    if (!figures) {
        figures = analysis::compute_frame_figures(*frame_times);
    }
    // Damaged sensors cost the capture its sensors, not its frames.
    auto sensors = unpack_sensors(stmt->blob(sensors_column));
    if (!sensors) {
        log::get(log::history).warn("capture {}: its sensors are damaged and were left out", id);
    }
    // The summary is read last, which works because the statement still stands on its one row.
    return Capture{read_summary(*stmt), std::move(*frame_times), figures,
                   sensors ? std::move(*sensors) : std::vector<fps_monitor::SensorSeries>{}};
}

std::expected<void, std::string> CaptureStore::remove(std::int64_t id) {
    // As in save: no connection means a read-only store.
    if (m_read_only || !m_db) {
        return std::unexpected(describe({SQLITE_READONLY, "read-only"}, "Cannot delete the capture"));
    }
    auto stmt = m_db->prepare("DELETE FROM captures WHERE id = ?1");
    if (!stmt) {
        return std::unexpected(describe(stmt.error(), "Cannot delete the capture"));
    }
    if (auto done = stmt->bind(1, id).run(); !done) {
        return std::unexpected(describe(done.error(), "Cannot delete the capture"));
    }
    // Deleting an id that is not there succeeds in SQL, so the row count is what tells the caller.
    if (m_db->changes() == 0) {
        return std::unexpected(no_capture_text(id));
    }
    return {};
}

// Stores the label as given; the trimming and the limits are in label_of, which is not called
// here.
std::expected<void, std::string> CaptureStore::rename(std::int64_t id, std::string_view label) {
    constexpr std::string_view action = "Cannot rename the capture";
    if (m_read_only || !m_db) {
        return std::unexpected(describe({SQLITE_READONLY, "read-only"}, action));
    }
    // The name only ever goes in as a bound value; an empty one is stored as none.
    auto stmt = m_db->prepare("UPDATE captures SET label = nullif(?1, '') WHERE id = ?2");
    if (!stmt) {
        return std::unexpected(describe(stmt.error(), action));
    }
    if (auto done = stmt->bind(1, label).bind(2, id).run(); !done) {
        return std::unexpected(describe(done.error(), action));
    }
    // SQLite counts matched rows even when the value stays the same, so setting the same name
    // again is not mistaken for a missing capture.
    if (m_db->changes() == 0) {
        return std::unexpected(no_capture_text(id));
    }
    return {};
}

// Works as rename does, on the note column; note_of holds the clean-up and the limits and is not
// called here.
std::expected<void, std::string> CaptureStore::set_note(std::int64_t id, std::string_view note) {
    constexpr std::string_view action = "Cannot change the capture's note";
    if (m_read_only || !m_db) {
        return std::unexpected(describe({SQLITE_READONLY, "read-only"}, action));
    }
    // The note only ever goes in as a bound value; an empty one is stored as none.
    auto stmt = m_db->prepare("UPDATE captures SET note = nullif(?1, '') WHERE id = ?2");
    if (!stmt) {
        return std::unexpected(describe(stmt.error(), action));
    }
    if (auto done = stmt->bind(1, note).bind(2, id).run(); !done) {
        return std::unexpected(describe(done.error(), action));
    }
    // Zero means that no row has this id; clearing a note that was already empty still counts as
    // one.
    if (m_db->changes() == 0) {
        return std::unexpected(no_capture_text(id));
    }
    return {};
}

} // namespace lorvane::history
