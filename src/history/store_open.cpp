// Opening the store: folder, connection settings, the integrity check, the
// schema, and moving a damaged or unopenable file aside.
#include "common/log.hpp"
#include "common/safe_file.hpp"
#include "history/move_file.hpp"
#include "history/store.hpp"

#include <array>
#include <chrono>
#include <fmt/chrono.h>
#include <fmt/format.h>
#include <system_error>
#include <utility>
#include <vector>

namespace lorvane::history {
namespace {

namespace fs = std::filesystem;

constexpr const char* create_schema = R"(
BEGIN IMMEDIATE;
CREATE TABLE captures(
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    game_name TEXT NOT NULL,
    process_name TEXT NOT NULL,
    source TEXT NOT NULL,
    started_at_ms INTEGER NOT NULL,
    duration_secs REAL NOT NULL,
    avg_fps REAL NOT NULL,
    fps_1_low REAL NOT NULL,
    fps_01_low REAL NOT NULL,
    max_fps REAL NOT NULL,
    min_fps REAL NOT NULL,
    total_frames INTEGER NOT NULL,
    cpu TEXT NOT NULL,
    gpu TEXT NOT NULL,
    ram TEXT NOT NULL,
    os TEXT NOT NULL,
    warnings TEXT NOT NULL DEFAULT '',
    label TEXT,
    figures TEXT,
    note TEXT);
CREATE INDEX captures_by_start ON captures(started_at_ms, id);
CREATE TABLE frames(
    capture_id INTEGER PRIMARY KEY REFERENCES captures(id) ON DELETE CASCADE,
    frame_times BLOB NOT NULL,
    sensors BLOB);
CREATE TABLE pass_sets(
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    game_name TEXT NOT NULL,
    process_name TEXT NOT NULL,
    created_at_ms INTEGER NOT NULL,
    planned_passes INTEGER NOT NULL,
    pass_secs REAL NOT NULL,
    delay_secs REAL NOT NULL,
    outlier_pct REAL NOT NULL);
CREATE TABLE set_passes(
    set_id INTEGER NOT NULL REFERENCES pass_sets(id) ON DELETE CASCADE,
    pass INTEGER NOT NULL,
    capture_id INTEGER NOT NULL UNIQUE REFERENCES captures(id) ON DELETE CASCADE,
    excluded INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (set_id, pass));
PRAGMA user_version = 7;
COMMIT;
)";

// Each step takes a file from the version before it, keeping every capture;
// older files stay readable as they are. A Lorvane older than a file's
// version refuses to open it (check_version), so it never writes a row
// without the newer columns' meaning.
constexpr const char* add_warnings = R"(
BEGIN IMMEDIATE;
ALTER TABLE captures ADD COLUMN warnings TEXT NOT NULL DEFAULT '';
PRAGMA user_version = 2;
COMMIT;
)";

constexpr const char* add_label = R"(
BEGIN IMMEDIATE;
ALTER TABLE captures ADD COLUMN label TEXT;
PRAGMA user_version = 3;
COMMIT;
)";

// Captures saved before it get their figures computed when read.
constexpr const char* add_figures = R"(
BEGIN IMMEDIATE;
ALTER TABLE captures ADD COLUMN figures TEXT;
PRAGMA user_version = 4;
COMMIT;
)";

// Captures saved before it have no sensors.
constexpr const char* add_sensors = R"(
BEGIN IMMEDIATE;
ALTER TABLE frames ADD COLUMN sensors BLOB;
PRAGMA user_version = 5;
COMMIT;
)";

// Files before it have no sets.
constexpr const char* add_sets = R"(
BEGIN IMMEDIATE;
CREATE TABLE pass_sets(
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    game_name TEXT NOT NULL,
    process_name TEXT NOT NULL,
    created_at_ms INTEGER NOT NULL,
    planned_passes INTEGER NOT NULL,
    pass_secs REAL NOT NULL,
    delay_secs REAL NOT NULL,
    outlier_pct REAL NOT NULL);
CREATE TABLE set_passes(
    set_id INTEGER NOT NULL REFERENCES pass_sets(id) ON DELETE CASCADE,
    pass INTEGER NOT NULL,
    capture_id INTEGER NOT NULL UNIQUE REFERENCES captures(id) ON DELETE CASCADE,
    excluded INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (set_id, pass));
PRAGMA user_version = 6;
COMMIT;
)";

// Captures saved before it have no note.
constexpr const char* add_note = R"(
BEGIN IMMEDIATE;
ALTER TABLE captures ADD COLUMN note TEXT;
PRAGMA user_version = 7;
COMMIT;
)";

// Why a file must go aside, or an error that moving it would not mend.
struct OpenFailure {
    bool move_aside = false;
    std::string text;
    int code = SQLITE_ERROR;
};

OpenFailure failure(const sql::Error& error, bool move_aside) {
    return {move_aside, error.message, error.code};
}

bool is_unwritable(int code) {
    return code == SQLITE_READONLY || code == SQLITE_CANTOPEN || code == SQLITE_PERM;
}

bool is_damage(int code) {
    return code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
}

std::expected<void, OpenFailure> check_version(std::int64_t version) {
    if (version > schema_version) {
        return std::unexpected(
            OpenFailure{false, fmt::format("the capture history was written by a newer Lorvane (schema {})", version)});
    }
    return {};
}

std::expected<void, OpenFailure> prepare_schema(const sql::Connection& db) {
    const auto version = db.query_int("PRAGMA user_version");
    if (!version) {
        return std::unexpected(failure(version.error(), is_damage(version.error().code)));
    }
    if (auto known = check_version(*version); !known) {
        return known;
    }
    std::vector<const char*> steps;
    if (*version == 0) {
        const auto tables = db.query_int("SELECT count(*) FROM sqlite_schema");
        if (tables && *tables > 0) {
            return std::unexpected(OpenFailure{true, "the file holds tables of something else"});
        }
        steps = {create_schema};
    } else {
        const std::array upgrades{add_warnings, add_label, add_figures, add_sensors, add_sets, add_note}; // from 1 to 6
        for (auto from = *version; from < schema_version; ++from) {
            steps.push_back(upgrades.at(static_cast<std::size_t>(from - 1)));
        }
    }
    for (const char* step : steps) {
        if (auto done = db.exec(step); !done) {
            (void)db.exec("ROLLBACK");
            return std::unexpected(failure(done.error(), false));
        }
    }
    return {};
}

std::expected<sql::Connection, OpenFailure> try_open(const fs::path& path, bool check_integrity) {
    if (const auto& sqlite = sql::library(); !sqlite) {
        return std::unexpected(OpenFailure{false, sqlite.error()}); // the file is not at fault
    }
    auto db = sql::Connection::open(path, true);
    if (!db) {
        std::error_code ec;
        const bool exists = fs::exists(path, ec);
        // A file that exists but cannot be opened as a database goes aside;
        // a folder that refuses a new file is the caller's error.
        return std::unexpected(failure(db.error(), exists && db.error().code != SQLITE_READONLY));
    }
    db->busy_timeout(5000);
    for (const char* pragma : {"PRAGMA foreign_keys = ON", "PRAGMA synchronous = FULL"}) {
        if (auto done = db->exec(pragma); !done) {
            return std::unexpected(failure(done.error(), is_damage(done.error().code)));
        }
    }
    const auto mode = db->query_text("PRAGMA journal_mode = WAL");
    if (!mode) {
        return std::unexpected(failure(mode.error(), is_damage(mode.error().code)));
    }
    const auto check = check_integrity ? db->query_text("PRAGMA quick_check") : std::string("ok");
    if (!check || *check != "ok") {
        return std::unexpected(check ? OpenFailure{true, "integrity check: " + *check, SQLITE_CORRUPT}
                                     : failure(check.error(), true));
    }
    if (auto schema = prepare_schema(*db); !schema) {
        return std::unexpected(std::move(schema.error()));
    }
    return std::move(*db);
}

// A read-only connection and the file's schema version. A file in write-ahead
// mode needs its index file, which a read-only folder may not have: then it
// is read as it stands (immutable), which is what it is while nobody can write there.
std::expected<std::pair<sql::Connection, std::int64_t>, sql::Error> open_for_reading(const fs::path& path) {
    sql::Error last;
    for (const auto mode : {sql::OpenMode::read_only, sql::OpenMode::immutable}) {
        auto db = sql::Connection::open(path, mode);
        if (!db) {
            last = std::move(db.error());
            continue;
        }
        db->busy_timeout(5000);
        auto version = db->query_int("PRAGMA user_version");
        if (version) {
            return std::pair{std::move(*db), *version};
        }
        last = std::move(version.error());
    }
    return std::unexpected(std::move(last));
}

// `path` + suffix, built on the path itself: a text round trip would not
// keep every Windows name.
fs::path with_suffix(const fs::path& path, const std::string& suffix) {
    fs::path result = path;
    result += suffix;
    return result;
}

// `path` + ".damaged-<UTC time>", with "-2", "-3"... until no file of that name exists.
fs::path free_aside_name(const fs::path& path) {
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    const fs::path base = with_suffix(path, fmt::format(".damaged-{:%Y%m%dT%H%M%SZ}", now));
    fs::path candidate = base;
    std::error_code ec;
    for (int n = 2; fs::exists(candidate, ec) || fs::exists(with_suffix(candidate, "-wal"), ec); ++n) {
        candidate = with_suffix(base, "-" + std::to_string(n));
    }
    return candidate;
}

std::expected<fs::path, MoveError> move_aside(const fs::path& path) {
    fs::path to = free_aside_name(path);
    if (auto moved = move_file(path, to); !moved) {
        return std::unexpected(std::move(moved.error()));
    }
    // The write-ahead log may hold the newest captures: it goes with its file.
    for (const char* companion : {"-wal", "-shm"}) {
        const fs::path from = with_suffix(path, companion);
        std::error_code ec;
        if (fs::exists(from, ec)) {
            (void)move_file(from, with_suffix(to, companion));
        }
    }
    return to;
}

std::string open_error(const fs::path& path, const OpenFailure& failure) {
    if (is_unwritable(failure.code)) {
        return fmt::format("Cannot open the capture history {}: the folder {} is read-only or cannot be written",
                           path.string(), path.parent_path().string());
    }
    return fmt::format("Cannot open the capture history {}: {}", path.string(), failure.text);
}

} // namespace

std::expected<CaptureStore, std::string> CaptureStore::open(const fs::path& path, bool check_integrity, StoreUse use) {
    if (auto folder = prepare_private_dir(path.parent_path()); !folder) {
        std::error_code ec;
        if (use == StoreUse::read && !fs::is_symlink(path.parent_path(), ec) && !fs::exists(path.parent_path(), ec)) {
            return CaptureStore(std::nullopt, path, std::nullopt, schema_version, true); // nothing saved yet
        }
        return std::unexpected(fmt::format("Cannot open the capture history: {}", folder.error()));
    }
    // SQLite is told not to follow a link too; this gives the reason.
    if (std::error_code ec; fs::is_symlink(path, ec)) {
        return std::unexpected(fmt::format(
            "Cannot open the capture history {}: it is a symbolic link; Lorvane does not open its history through "
            "links (remove it and try again)",
            path.string()));
    }
    auto db = try_open(path, check_integrity);
    if (db) {
        return CaptureStore(std::move(*db), path, std::nullopt, schema_version, false);
    }
    if (use == StoreUse::read && is_unwritable(db.error().code)) {
        return open_read_only(path, open_error(path, db.error()));
    }
    if (!db.error().move_aside) {
        return std::unexpected(open_error(path, db.error()));
    }
    const std::string reason = db.error().text;
    auto moved = move_aside(path);
    if (!moved && moved.error().unwritable) {
        const OpenFailure unwritable{false, reason, SQLITE_READONLY};
        return use == StoreUse::read ? open_read_only(path, open_error(path, unwritable))
                                     : std::unexpected(open_error(path, unwritable));
    }
    if (!moved) {
        return std::unexpected(
            fmt::format("The capture history {} cannot be used ({}) and could not be moved aside: {}", path.string(),
                        reason, moved.error().text));
    }
    log::get(log::history)
        .warn("the capture history {} could not be used ({}); it was moved to {} and a new one started", path.string(),
              reason, moved->string());
    auto fresh = try_open(path, true);
    if (!fresh) {
        return std::unexpected(
            fmt::format("Cannot open the capture history {}: {}", path.string(), fresh.error().text));
    }
    return CaptureStore(std::move(*fresh), path, MovedAside{*moved, reason}, schema_version, false);
}

// The history where it cannot be changed: shown as it is (no integrity
// repair, no new schema), or, with no file yet, as empty.
std::expected<CaptureStore, std::string> CaptureStore::open_read_only(const fs::path& path,
                                                                      std::string why_not_writable) {
    std::error_code ec;
    if (!fs::exists(path, ec)) {
        return CaptureStore(std::nullopt, path, std::nullopt, schema_version, true);
    }
    auto db = open_for_reading(path);
    if (!db) {
        return std::unexpected(std::move(why_not_writable));
    }
    if (auto known = check_version(db->second); !known) {
        return std::unexpected(open_error(path, known.error()));
    }
    if (db->second == 0) {
        return CaptureStore(std::nullopt, path, std::nullopt, schema_version, true);
    }
    log::get(log::history).info("the capture history {} is read-only here; it is shown as it is", path.string());
    return CaptureStore(std::move(db->first), path, std::nullopt, static_cast<int>(db->second), true);
}

} // namespace lorvane::history
