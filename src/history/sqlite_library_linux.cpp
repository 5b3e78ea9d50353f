#include "history/sqlite_library.hpp"

#include <dlfcn.h>

namespace lorvane::history::sql {
namespace {

// The member's type comes from SQLite's header, so a function of another type would not compile.
template <typename Function> void find(void* handle, const char* name, Function& function, bool& complete) {
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): dlsym's answer is the function's address
    function = reinterpret_cast<Function>(dlsym(handle, name));
    complete = complete && function != nullptr;
}

} // namespace

std::expected<Library, std::string> load_library(const char* soname) {
    // By soname, so the dynamic linker searches where it would have for a linked
    // library. Never closed: connections may outlive any one caller.
    void* handle = dlopen(soname, RTLD_LAZY | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = dlerror();
        return std::unexpected(std::string("cannot load SQLite: ") + (reason != nullptr ? reason : soname));
    }
    Library l{};
    bool complete = true;
    find(handle, "sqlite3_open_v2", l.open_v2, complete);
    find(handle, "sqlite3_close_v2", l.close_v2, complete);
    find(handle, "sqlite3_extended_result_codes", l.extended_result_codes, complete);
    find(handle, "sqlite3_busy_timeout", l.busy_timeout, complete);
    find(handle, "sqlite3_errmsg", l.errmsg, complete);
    find(handle, "sqlite3_errstr", l.errstr, complete);
    find(handle, "sqlite3_exec", l.exec, complete);
    find(handle, "sqlite3_prepare_v2", l.prepare_v2, complete);
    find(handle, "sqlite3_finalize", l.finalize, complete);
    find(handle, "sqlite3_step", l.step, complete);
    find(handle, "sqlite3_bind_int64", l.bind_int64, complete);
    find(handle, "sqlite3_bind_double", l.bind_double, complete);
    find(handle, "sqlite3_bind_text64", l.bind_text64, complete);
    find(handle, "sqlite3_bind_blob64", l.bind_blob64, complete);
    find(handle, "sqlite3_column_int64", l.column_int64, complete);
    find(handle, "sqlite3_column_double", l.column_double, complete);
    find(handle, "sqlite3_column_text", l.column_text, complete);
    find(handle, "sqlite3_column_blob", l.column_blob, complete);
    find(handle, "sqlite3_column_bytes", l.column_bytes, complete);
    find(handle, "sqlite3_last_insert_rowid", l.last_insert_rowid, complete);
    find(handle, "sqlite3_changes", l.changes, complete);
    if (!complete) {
        return std::unexpected(std::string("cannot load SQLite: ") + soname + " lacks a function it should have");
    }
    return l;
}

const std::expected<Library, std::string>& library() {
    static const auto loaded = load_library("libsqlite3.so.0");
    return loaded;
}

} // namespace lorvane::history::sql
