/*
 * Opens SQLite files, prepares statements, binds values, steps through rows and turns failures
 * into Error values, with SQLite reached through the table from library(). Control starts in
 * Connection::open, which has that table loaded; prepare then makes a Statement, whose binds can
 * be chained because a failed one is held back until step. Columns may be read only after step has
 * answered true. query_int and query_text walk that whole path for a single value.
 */
#include "history/sqlite.hpp"

#include <cctype>
#include <fmt/format.h>

namespace lorvane::history::sql {
namespace {

// Only reached with a connection open, so after library() has loaded.
const Library& sqlite() {
    return *library();
}

} // namespace

// The mask keeps the primary code in the low byte: SQLITE_IOERR_READ is 266, and 266 & 0xff gives
// 10, SQLITE_IOERR. The connection's text describes its latest call, so take it before another
// call on that connection replaces it.
Error error_of(sqlite3* db, int code) {
    const char* message = db != nullptr ? sqlite().errmsg(db) : sqlite().errstr(code);
    return {code & 0xff, message != nullptr ? message : "unknown SQLite error"};
}

Statement& Statement::bind(int index, std::int64_t value) {
    note(sqlite().bind_int64(m_stmt.get(), index, value));
    return *this;
}

Statement& Statement::bind(int index, double value) {
    note(sqlite().bind_double(m_stmt.get(), index, value));
    return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
    note(sqlite().bind_text64(m_stmt.get(), index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
    return *this;
}

// Keeps the first failure and is never reset, so binds can be chained without checks and step
// still refuses to run with a parameter missing.
void Statement::note(int code) {
    if (code != SQLITE_OK && m_bind_error == SQLITE_OK) {
        m_bind_error = code;
    }
}

Statement& Statement::bind(int index, std::span<const std::byte> blob) {
    // A null pointer would bind NULL, and an empty span may hold one, so zero length gets the
    // address of a real byte.
    static constexpr std::byte empty{};
    note(sqlite().bind_blob64(m_stmt.get(), index, blob.empty() ? &empty : blob.data(), blob.size(), SQLITE_TRANSIENT));
    return *this;
}

Result<bool> Statement::step() {
    if (m_bind_error != SQLITE_OK) {
        return std::unexpected(error_of(m_db, m_bind_error));
    }
    const int code = sqlite().step(m_stmt.get());
    if (code == SQLITE_ROW) {
        return true;
    }
    if (code == SQLITE_DONE) {
        return false;
    }
    return std::unexpected(error_of(m_db, code));
}

Result<void> Statement::run() {
    for (;;) {
        auto row = step();
        if (!row) {
            return std::unexpected(std::move(row.error()));
        }
        if (!*row) {
            return {};
        }
    }
}

Result<void> Statement::run_with_blob(int index, std::span<const std::byte> blob) {
    // A zero-length blob still binds as a blob, not as NULL.
    static constexpr std::byte empty{};
    const void* data = blob.empty() ? &empty : blob.data();
    // Not copied: `blob` outlives this call, and the bind ends with it.
    note(sqlite().bind_blob64(m_stmt.get(), index, data, blob.size(), SQLITE_STATIC));
    // The result is taken first, so its error text is already copied when the reset follows.
    // clear_bindings then drops every parameter, not just `index`, so all must be bound again
    // before another run; the reset alone would keep the pointer into `blob`.
    auto done = run();
    sqlite().reset(m_stmt.get());
    sqlite().clear_bindings(m_stmt.get());
    return done;
}

// Columns count from 0, while bind's parameters count from 1. NULL reads as 0.
std::int64_t Statement::int64(int column) const {
    return sqlite().column_int64(m_stmt.get(), column);
}

double Statement::real(int column) const {
    return sqlite().column_double(m_stmt.get(), column);
}

std::string Statement::text(int column) const {
    // column_text comes first because it may convert the value to UTF-8; column_bytes then gives
    // the length of the converted text.
    const auto* data = sqlite().column_text(m_stmt.get(), column);
    const int size = sqlite().column_bytes(m_stmt.get(), column);
    return data != nullptr ? std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size))
                           : std::string();
}

// The span points into SQLite's own memory and ends with the next step, reset or finalize, so copy
// what must last longer. NULL and a zero-length blob both come back empty.
std::span<const std::byte> Statement::blob(int column) const {
    const void* data = sqlite().column_blob(m_stmt.get(), column);
    const int size = sqlite().column_bytes(m_stmt.get(), column);
    if (data == nullptr || size <= 0) {
        return {};
    }
    return {static_cast<const std::byte*>(data), static_cast<std::size_t>(size)};
}

namespace {

// `path` as an SQLite URI ("file:" and the name with every byte outside
// [A-Za-z0-9/._~-] percent-encoded), reading the file as it is.
std::string immutable_uri(const std::u8string& name) {
    std::string uri = "file:";
    for (const char8_t c : name) {
        const auto byte = static_cast<unsigned char>(c);
        // A raw '?' or '#' would end the name early: "/a b?.db" has to become
        // "file:/a%20b%3F.db?immutable=1".
        if (std::isalnum(byte) != 0 || byte == '/' || byte == '.' || byte == '_' || byte == '~' || byte == '-') {
            uri += static_cast<char>(byte);
        } else {
            uri += fmt::format("%{:02X}", byte);
        }
    }
    return uri + "?immutable=1";
}

} // namespace

Result<Connection> Connection::open(const std::filesystem::path& path, OpenMode mode) {
    if (const auto& loaded = library(); !loaded) {
        return std::unexpected(Error{SQLITE_ERROR, loaded.error()});
    }
    sqlite3* raw = nullptr;
    // NOMUTEX leaves out the connection's own lock, so two threads must not use one connection at
    // the same time.
    int flags = SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;
    switch (mode) {
    case OpenMode::read_write:
        flags |= SQLITE_OPEN_READWRITE;
        break;
    case OpenMode::create:
        flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
        break;
    case OpenMode::read_only:
        flags |= SQLITE_OPEN_READONLY;
        break;
    case OpenMode::immutable:
        flags |= SQLITE_OPEN_READONLY | SQLITE_OPEN_URI;
        break;
    }
    // SQLite takes UTF-8 file names on Windows too (it widens them itself);
    // on Linux u8string() is the name's bytes unchanged.
    const std::u8string name = path.u8string();
    const std::string uri = mode == OpenMode::immutable ? immutable_uri(name) : std::string();
    const char* target = mode == OpenMode::immutable ? uri.c_str() : reinterpret_cast<const char*>(name.c_str());
    const int code = sqlite().open_v2(target, &raw, flags, nullptr);
    // A failed open can still hand back a handle that has to be closed, so it is owned before the
    // code is checked, and error_of reads its message while it is open.
    DbPtr db(raw);
    if (code != SQLITE_OK) {
        return std::unexpected(error_of(db.get(), code));
    }
    sqlite().extended_result_codes(db.get(), 0);
    return Connection(std::move(db));
}

Result<Statement> Connection::prepare(std::string_view sql) const {
    sqlite3_stmt* stmt = nullptr;
    // The tail pointer is not asked for, so only the first statement in `sql` is compiled.
    const int code = sqlite().prepare_v2(m_db.get(), sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
    if (code != SQLITE_OK) {
        sqlite().finalize(stmt);
        return std::unexpected(error_of(m_db.get(), code));
    }
    return Statement(m_db.get(), stmt);
}

Result<void> Connection::exec(const char* sql) const {
    const int code = sqlite().exec(m_db.get(), sql, nullptr, nullptr, nullptr);
    if (code != SQLITE_OK) {
        return std::unexpected(error_of(m_db.get(), code));
    }
    return {};
}

Result<std::int64_t> Connection::query_int(std::string_view sql) const {
    auto stmt = prepare(sql);
    if (!stmt) {
        return std::unexpected(std::move(stmt.error()));
    }
    auto row = stmt->step();
    if (!row) {
        return std::unexpected(std::move(row.error()));
    }
    // No row answers 0, just as a stored 0 or NULL does.
    return *row ? stmt->int64(0) : 0;
}

Result<std::string> Connection::query_text(std::string_view sql) const {
    auto stmt = prepare(sql);
    if (!stmt) {
        return std::unexpected(std::move(stmt.error()));
    }
    auto row = stmt->step();
    if (!row) {
        return std::unexpected(std::move(row.error()));
    }
    return *row ? stmt->text(0) : std::string();
}

std::int64_t Connection::last_insert_id() const {
    return sqlite().last_insert_rowid(m_db.get());
}

void Connection::busy_timeout(int ms) const {
    sqlite().busy_timeout(m_db.get(), ms);
}

// Counts the rows the latest INSERT, UPDATE or DELETE touched directly, so 0 after one aimed at an
// id means that no such row exists.
int Connection::changes() const {
    return sqlite().changes(m_db.get());
}

} // namespace lorvane::history::sql
