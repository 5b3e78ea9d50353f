# SQLite for the Windows build, compiled from the amalgamation kept in
# third_party/sqlite/ (Debian has no mingw-w64 SQLite); the Linux build uses
# Debian's libsqlite3. The store sets its own pragmas (WAL, synchronous,
# foreign keys), so only safety options are chosen here. It is upstream's
# code, unchanged: its warnings are not ours to fix.
enable_language(C)
add_library(lorvane_sqlite STATIC ${CMAKE_SOURCE_DIR}/third_party/sqlite/sqlite3.c)
target_include_directories(lorvane_sqlite SYSTEM PUBLIC ${CMAKE_SOURCE_DIR}/third_party/sqlite)
target_compile_definitions(lorvane_sqlite PRIVATE
    SQLITE_THREADSAFE=1
    SQLITE_DQS=0
    SQLITE_OMIT_LOAD_EXTENSION
    SQLITE_DEFAULT_MEMSTATUS=0)
target_compile_options(lorvane_sqlite PRIVATE -w)
add_library(SQLite::SQLite3 ALIAS lorvane_sqlite)
