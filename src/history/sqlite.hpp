// Thin RAII over the SQLite C interface: a connection, prepared statements
// with typed binds, and error texts. Statements are always prepared from
// constant SQL; values only ever go in through binds. SQLite's functions are
// called through sql::library(), loaded by the first Connection::open.
#pragma once

#include "history/sqlite_library.hpp"

#include <sqlite3.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace lorvane::history::sql {

// A failed call: SQLite's primary result code and its message.
struct Error {
    int code = SQLITE_ERROR;
    std::string message;
};

template <typename T> using Result = std::expected<T, Error>;

struct CloseDb {
    void operator()(sqlite3* db) const noexcept { library()->close_v2(db); }
};
struct FinalizeStmt {
    void operator()(sqlite3_stmt* stmt) const noexcept { library()->finalize(stmt); }
};
using DbPtr = std::unique_ptr<sqlite3, CloseDb>;

class Statement {
public:
    Statement(sqlite3* db, sqlite3_stmt* stmt) : m_db(db), m_stmt(stmt) {}

    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, double value);
    // Binds copy what they are given: a statement never points into the caller's memory.
    Statement& bind(int index, std::string_view text);
    Statement& bind(int index, std::span<const std::byte> blob);

    // One step: true when a row is ready, false when done.
    [[nodiscard]] Result<bool> step();
    // Steps to the end (for statements that return no rows).
    [[nodiscard]] Result<void> run();
    // The same with `blob` bound at `index` for this call only: a capture's frames
    // are too large to copy, so SQLite reads them in place and the bind is
    // dropped before returning.
    [[nodiscard]] Result<void> run_with_blob(int index, std::span<const std::byte> blob);

    std::int64_t int64(int column) const;
    double real(int column) const;
    std::string text(int column) const;
    std::span<const std::byte> blob(int column) const;

private:
    void note(int code);

    sqlite3* m_db;
    std::unique_ptr<sqlite3_stmt, FinalizeStmt> m_stmt;
    int m_bind_error = SQLITE_OK; // the first failed bind, answered by step()
};

// How a file is opened. Never through a link at the file's name: a link
// planted there would have SQLite create or change a file elsewhere.
enum class OpenMode {
    read_write,
    create, // read_write, creating a missing file
    read_only,
    // Read-only, with no lock and no write-ahead index either: for a file
    // in a folder nobody can write, where those cannot be created.
    immutable,
};

class Connection {
public:
    // Opens the file at `path`; fails with SQLITE_ERROR and library()'s reason
    // when SQLite cannot be loaded, SQLITE_CANTOPEN when the name is a link.
    [[nodiscard]] static Result<Connection> open(const std::filesystem::path& path, OpenMode mode);
    [[nodiscard]] static Result<Connection> open(const std::filesystem::path& path, bool create) {
        return open(path, create ? OpenMode::create : OpenMode::read_write);
    }

    [[nodiscard]] Result<Statement> prepare(std::string_view sql) const;
    // Runs constant SQL without results (pragmas, schema, transactions).
    [[nodiscard]] Result<void> exec(const char* sql) const;
    // The single value of a one-row, one-column query of constant SQL.
    [[nodiscard]] Result<std::int64_t> query_int(std::string_view sql) const;
    [[nodiscard]] Result<std::string> query_text(std::string_view sql) const;
    void busy_timeout(int ms) const;

    std::int64_t last_insert_id() const;
    int changes() const;
    sqlite3* get() const { return m_db.get(); }

private:
    explicit Connection(DbPtr db) : m_db(std::move(db)) {}
    DbPtr m_db;
};

Error error_of(sqlite3* db, int code);

// Runs `body` inside BEGIN IMMEDIATE ... COMMIT, rolled back on any error.
template <typename Body> Result<void> in_transaction(const Connection& db, Body&& body) {
    if (auto begun = db.exec("BEGIN IMMEDIATE"); !begun) {
        return begun;
    }
    auto done = std::forward<Body>(body)();
    if (done) {
        done = db.exec("COMMIT");
    }
    if (!done) {
        (void)db.exec("ROLLBACK");
    }
    return done;
}

} // namespace lorvane::history::sql
