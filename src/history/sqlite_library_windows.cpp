/*
 * Fills the SQLite function table with the addresses of functions linked into the program, so
 * callers use the same library() whichever way SQLite arrives.
 */
#include "history/sqlite_library.hpp"

namespace lorvane::history::sql {

// This never holds an error, so the check in Connection::open passes. The initializers must keep
// the order of Library's members, and a member left out would compile as a null pointer, so extend
// both together.
const std::expected<Library, std::string>& library() {
    // The amalgamation is linked in.
    static const std::expected<Library, std::string> linked = Library{
        .open_v2 = &sqlite3_open_v2,
        .close_v2 = &sqlite3_close_v2,
        .extended_result_codes = &sqlite3_extended_result_codes,
        .busy_timeout = &sqlite3_busy_timeout,
        .errmsg = &sqlite3_errmsg,
        .errstr = &sqlite3_errstr,
        .exec = &sqlite3_exec,
        .prepare_v2 = &sqlite3_prepare_v2,
        .finalize = &sqlite3_finalize,
        .step = &sqlite3_step,
        .reset = &sqlite3_reset,
        .clear_bindings = &sqlite3_clear_bindings,
        .bind_int64 = &sqlite3_bind_int64,
        .bind_double = &sqlite3_bind_double,
        .bind_text64 = &sqlite3_bind_text64,
        .bind_blob64 = &sqlite3_bind_blob64,
        .column_int64 = &sqlite3_column_int64,
        .column_double = &sqlite3_column_double,
        .column_text = &sqlite3_column_text,
        .column_blob = &sqlite3_column_blob,
        .column_bytes = &sqlite3_column_bytes,
        .last_insert_rowid = &sqlite3_last_insert_rowid,
        .changes = &sqlite3_changes,
    };
    return linked;
}

} // namespace lorvane::history::sql
