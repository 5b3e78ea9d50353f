// SQLite's functions, reached through one table. On Linux the table is filled from
// Debian's libsqlite3, loaded on first use: a command that keeps no history (most of
// lorvane-cli's) does not pay for loading and binding its symbols at start-up, which
// cost more than the hardware report itself. On Windows it holds the linked
// amalgamation's functions.
#pragma once

#include <sqlite3.h>

#include <expected>
#include <string>

namespace lorvane::history::sql {

struct Library {
    decltype(&sqlite3_open_v2) open_v2;
    decltype(&sqlite3_close_v2) close_v2;
    decltype(&sqlite3_extended_result_codes) extended_result_codes;
    decltype(&sqlite3_busy_timeout) busy_timeout;
    decltype(&sqlite3_errmsg) errmsg;
    decltype(&sqlite3_errstr) errstr;
    decltype(&sqlite3_exec) exec;
    decltype(&sqlite3_prepare_v2) prepare_v2;
    decltype(&sqlite3_finalize) finalize;
    decltype(&sqlite3_step) step;
    decltype(&sqlite3_reset) reset;
    decltype(&sqlite3_clear_bindings) clear_bindings;
    decltype(&sqlite3_bind_int64) bind_int64;
    decltype(&sqlite3_bind_double) bind_double;
    decltype(&sqlite3_bind_text64) bind_text64;
    decltype(&sqlite3_bind_blob64) bind_blob64;
    decltype(&sqlite3_column_int64) column_int64;
    decltype(&sqlite3_column_double) column_double;
    decltype(&sqlite3_column_text) column_text;
    decltype(&sqlite3_column_blob) column_blob;
    decltype(&sqlite3_column_bytes) column_bytes;
    decltype(&sqlite3_last_insert_rowid) last_insert_rowid;
    decltype(&sqlite3_changes) changes;
};

// The table, loaded once (any thread may ask); why not, when the library cannot be loaded.
const std::expected<Library, std::string>& library();

#ifndef _WIN32
// The table from the library of that name; library() loads "libsqlite3.so.0".
std::expected<Library, std::string> load_library(const char* soname);
#endif

} // namespace lorvane::history::sql
