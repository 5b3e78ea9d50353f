/*
 * Fills the SQLite function table at run time by looking up each function by name in the shared
 * library. library() does this on its first call and hands out the same stored result from then
 * on. Callers get either a complete table or a message, never a partly filled one.
 */
#include "history/sqlite_library.hpp"

#include "common/shared_library.hpp"

namespace lorvane::history::sql {

std::expected<Library, std::string> load_library(const char* soname) {
    const auto handle = open_shared_library(soname);
    if (!handle) {
        return std::unexpected("cannot load SQLite: " + handle.error());
    }
    Library l{};
    bool complete = true;
    // Function is deduced from the table member, so each pointer gets the type sqlite3.h declares.
    // A failed lookup clears `complete` for good, and the later ones still run.
    const auto find = [&]<typename Function>(const char* name, Function*& function) {
        function = library_function<Function>(*handle, name);
        complete = complete && function != nullptr;
    };
    find("sqlite3_open_v2", l.open_v2);
    find("sqlite3_close_v2", l.close_v2);
    find("sqlite3_extended_result_codes", l.extended_result_codes);
    find("sqlite3_busy_timeout", l.busy_timeout);
    find("sqlite3_errmsg", l.errmsg);
    find("sqlite3_errstr", l.errstr);
    find("sqlite3_exec", l.exec);
    find("sqlite3_prepare_v2", l.prepare_v2);
    find("sqlite3_finalize", l.finalize);
    find("sqlite3_step", l.step);
    find("sqlite3_reset", l.reset);
    find("sqlite3_clear_bindings", l.clear_bindings);
    find("sqlite3_bind_int64", l.bind_int64);
    find("sqlite3_bind_double", l.bind_double);
    find("sqlite3_bind_text64", l.bind_text64);
    find("sqlite3_bind_blob64", l.bind_blob64);
    find("sqlite3_column_int64", l.column_int64);
    find("sqlite3_column_double", l.column_double);
    find("sqlite3_column_text", l.column_text);
    find("sqlite3_column_blob", l.column_blob);
    find("sqlite3_column_bytes", l.column_bytes);
    find("sqlite3_last_insert_rowid", l.last_insert_rowid);
    find("sqlite3_changes", l.changes);
    if (!complete) {
        return std::unexpected(std::string("cannot load SQLite: ") + soname + " lacks a function it should have");
    }
    return l;
}

// A failed load is stored like a good one, so it is not tried again while the process runs.
const std::expected<Library, std::string>& library() {
    static const auto loaded = load_library("libsqlite3.so.0");
    return loaded;
}

} // namespace lorvane::history::sql
