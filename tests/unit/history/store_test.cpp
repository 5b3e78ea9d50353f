/*
 * Drives CaptureStore against real database files and checks what callers get back, what lands on
 * disk and which error text explains a refusal. Most tests follow one path: build a capture from a
 * number, save it, then compare the stored result with the same capture rebuilt and given the id
 * that save returned. Schema and damage tests close the store first, alter the file through a raw
 * connection or stream, and open it again to see whether it is upgraded, moved aside or left
 * alone. A few tests need no store and check only the text rules for names and notes, or the
 * loading of the SQLite library.
 */
#include "history/sqlite_library.hpp"
#include "history/store.hpp"
#include "sample_captures.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

namespace lorvane::history {
namespace {

using test::sample_capture;

// The database path is built from dir, so dir has to stay declared first: members are initialised
// in declaration order. Nothing here creates the data/lorvane folders. Opening a store does that,
// and tests that bypass the store must create them first.
struct StoreTest : ::testing::Test {
    test::TempDir dir;
    std::filesystem::path db_path = dir.path() / "data" / "lorvane" / std::string(database_file_name);

    // A fatal ASSERT_ macro expands to a plain return and so cannot be used in a function that
    // returns a store, which is why the check is an EXPECT_. Tests about a failing open call
    // CaptureStore::open themselves and inspect the error.
    CaptureStore open_store() {
        auto store = CaptureStore::open(db_path);
        EXPECT_TRUE(store.has_value()) << store.error();
        return std::move(*store);
    }
};

TEST_F(StoreTest, SavesListsLoadsAndDeletesWithExactFrameTimes) {
    auto store = open_store();
    EXPECT_FALSE(store.moved_aside());
    std::vector<std::int64_t> ids;
    // Saved out of time order: the list is by start time, newest first.
    for (const std::uint32_t number : {2U, 1U, 3U}) {
        // 5000 frames include five spikes, at indexes 996, 1993, 2990, 3987 and 4984, so the exact
        // comparison further down covers them as well as the random values.
        auto id = store.save(sample_capture(number, 5000));
        ASSERT_TRUE(id) << id.error();
        ids.push_back(*id);
    }
    const auto listed = store.list();
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 3U);
    EXPECT_EQ((*listed)[0].game_name, "Game 3");
    EXPECT_EQ((*listed)[1].game_name, "Game 2");
    EXPECT_EQ((*listed)[2].game_name, "Game 1");
    // ids follow the order of saving, not the numbers: capture 2 was saved first, so its id is
    // ids[0], while the list by start time puts it at position 1. The rebuilt capture has no
    // stored id, so it must be filled in before comparing.
    auto expected = sample_capture(2, 5000);
    expected.summary.id = ids[0];
    EXPECT_EQ((*listed)[1], expected.summary);

    // Reopened, the capture comes back bit for bit.
    store = open_store();
    const auto loaded = store.get(ids[0]);
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(*loaded, expected);

    ASSERT_TRUE(store.remove(ids[0]));
    EXPECT_EQ(store.get(ids[0]).error(), "No capture with id " + std::to_string(ids[0]));
    // Removing the same id again is an error like reading it. A caller can therefore tell a real
    // deletion from one that found nothing.
    EXPECT_EQ(store.remove(ids[0]).error(), "No capture with id " + std::to_string(ids[0]));
    EXPECT_EQ(store.get(999).error(), "No capture with id 999");
    EXPECT_EQ(store.list()->size(), 2U);
    // A deleted id is never given to a new capture.
    const auto next = store.save(sample_capture(4, 10));
    ASSERT_TRUE(next);
    // ids[2] was the last id handed out before this save, so the new id has to lie beyond it and
    // cannot fill the gap left by ids[0].
    EXPECT_GT(*next, ids[2]);
}

// Zero frames must be stored as a real capture and read back as an empty list, not as a missing
// row. The texts cover what a store may cut or misread: quotes, non-ASCII characters and a NUL
// inside a string.
TEST_F(StoreTest, EmptyCaptureAndOddTextsRoundTrip) {
    auto store = open_store();
    auto capture = sample_capture(7, 0);
    capture.summary.game_name = "'; DROP TABLE captures; -- \"游戏\"";
    // The length 7 is given explicitly because the constructor taking only a pointer would stop at
    // the NUL and leave just "a". The comparison below then fails if the store cuts the text at
    // that byte.
    capture.summary.stats.process_name = std::string("a\0b.exe", 7);
    capture.summary.warnings = {"PresentMon was stopped by force: frames may be missing", "§ ünïcode"};
    const auto id = store.save(capture);
    ASSERT_TRUE(id);
    capture.summary.id = *id;
    EXPECT_EQ(store.get(*id).value(), capture);
    // One listed capture also shows that the DROP TABLE text in the game name was stored as data
    // and the table still stands.
    EXPECT_EQ(store.list()->size(), 1U);
}

TEST_F(StoreTest, UsesWriteAheadLogAndKeepsFourBytesPerFrame) {
    auto store = open_store();
    ASSERT_TRUE(store.save(sample_capture(1, 200'000)));
    store = open_store(); // closing checkpoints the log into the file
    const auto size = std::filesystem::file_size(db_path);
    // 200,000 frames at four bytes are 800,000 bytes, so the limit of 1,000,000 leaves 200,000 for
    // everything else. Eight bytes a frame would need 1,600,000 and fail.
    EXPECT_LT(size, 200'000U * 5) << size;
    auto db = sql::Connection::open(db_path, false);
    ASSERT_TRUE(db);
    // SQLite records write-ahead mode in the database file itself, so this separate connection
    // sees "wal" without setting it.
    EXPECT_EQ(db->query_text("PRAGMA journal_mode").value(), "wal");
    EXPECT_EQ(db->query_int("PRAGMA user_version").value(), schema_version);
}

// A file written before captures kept their warnings: still read, and given
// the column the first time it is opened for writing.
TEST_F(StoreTest, AFileOfTheFirstSchemaIsReadAndGainsWarnings) {
    // The raw connection below stands in for the store here, and SQLite does not create missing
    // folders.
    std::filesystem::create_directories(db_path.parent_path());
    {
        // The second argument is true here, where no file exists yet, and false where the tests
        // reopen a file the store has made. The surrounding block closes this connection before
        // the store opens the file.
        auto db = sql::Connection::open(db_path, true);
        ASSERT_TRUE(db);
        // The old tables are spelled out so that they stay fixed while the store's own schema
        // moves on. The user_version at the end is what marks the file as the first schema, so it
        // must match the columns created above it.
        ASSERT_TRUE(db->exec(R"(
            PRAGMA journal_mode = WAL;
            CREATE TABLE captures(id INTEGER PRIMARY KEY AUTOINCREMENT, game_name TEXT NOT NULL,
                process_name TEXT NOT NULL, source TEXT NOT NULL, started_at_ms INTEGER NOT NULL,
                duration_secs REAL NOT NULL, avg_fps REAL NOT NULL, fps_1_low REAL NOT NULL,
                fps_01_low REAL NOT NULL, max_fps REAL NOT NULL, min_fps REAL NOT NULL,
                total_frames INTEGER NOT NULL, cpu TEXT NOT NULL, gpu TEXT NOT NULL, ram TEXT NOT NULL,
                os TEXT NOT NULL);
            CREATE INDEX captures_by_start ON captures(started_at_ms, id);
            CREATE TABLE frames(capture_id INTEGER PRIMARY KEY REFERENCES captures(id) ON DELETE CASCADE,
                frame_times BLOB NOT NULL);
            INSERT INTO captures VALUES (1, 'Old', 'old.exe', 'MangoHud', 5, 1.0, 60.0, 50.0, 40.0, 70.0, 30.0, 2,
                'cpu', 'gpu', 'ram', 'os');
            INSERT INTO frames VALUES (1, X'0000803F00000040');
            PRAGMA user_version = 1;)"));
    }
    auto store = open_store();
    const auto old = store.get(1);
    ASSERT_TRUE(old) << old.error();
    EXPECT_EQ(old->summary.game_name, "Old");
    EXPECT_TRUE(old->summary.warnings.empty());
    // The blob inserted above holds eight bytes for total_frames 2, so this also pins the frame
    // format: four bytes a frame, in order, read the same from the oldest schema as from the
    // newest.
    EXPECT_EQ(old->frame_times, (std::vector<float>{1.0F, 2.0F}));
    auto capture = sample_capture(2, 10);
    capture.summary.warnings = {"frames may be missing"};
    const auto id = store.save(capture);
    ASSERT_TRUE(id) << id.error();
    EXPECT_EQ(store.get(*id)->summary.warnings, capture.summary.warnings);
    // Naming the old capture shows that one open carried the file through all later schemas, not
    // only the step that added warnings. The version check at the end confirms it.
    ASSERT_TRUE(store.rename(1, "old run"));
    EXPECT_EQ(store.get(1)->summary.label, "old run");
    auto db = sql::Connection::open(db_path, false);
    EXPECT_EQ(db->query_int("PRAGMA user_version").value(), schema_version);
}

#ifndef _WIN32
// A link at the history's name or at its folder is never followed: nothing is
// created or changed where it points, and the error says why.
TEST_F(StoreTest, ALinkAtTheFileOrItsFolderIsRefused) {
    // This folder is where both links point. It must stay empty throughout, since a file appearing
    // in it would mean that a link had been followed.
    const auto elsewhere = dir.path() / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    std::filesystem::create_directories(db_path.parent_path());
    // Both uses are tried because reading must refuse a link just as writing does. An ASSERT_
    // failing in here leaves only the lambda, so the test goes on to its next step.
    const auto check = [&](const std::string& what) {
        for (const auto use : {StoreUse::write, StoreUse::read}) {
            const auto store = CaptureStore::open(db_path, true, use);
            ASSERT_FALSE(store) << what;
            EXPECT_NE(store.error().find("is a symbolic link"), std::string::npos) << what << ": " << store.error();
            EXPECT_TRUE(std::filesystem::is_empty(elsewhere)) << what;
        }
    };
    // The target does not exist, so a plain existence check that follows links would report
    // nothing there, and creating the database would then make the file in the other folder.
    std::filesystem::create_symlink(elsewhere / "history.sqlite3", db_path); // a dangling link
    check("a link at the file");
    std::filesystem::remove(db_path);
    // remove deletes a folder only when it is empty and throws otherwise, so this step also fails
    // if a refused open left a file beside the link. The folder has to go before a link can take
    // its name.
    std::filesystem::remove(db_path.parent_path());
    std::filesystem::create_directory_symlink(elsewhere, db_path.parent_path());
    check("a link at the folder");
}

// The folder is this user's alone: created 0700, and an older, open one narrowed.
TEST_F(StoreTest, TheFolderIsPrivate) {
    // Masking with perms::all keeps the special bits as well as the usual nine, so equality with
    // owner_all means exactly 0700 and nothing more.
    const auto mode = [&] {
        return std::filesystem::status(db_path.parent_path()).permissions() & std::filesystem::perms::all;
    };
    // The returned store is a temporary that is closed at the end of the statement. Only its
    // effect on the folder matters here.
    open_store();
    EXPECT_EQ(mode(), std::filesystem::perms::owner_all);
    // Adding the group and other bits to 0700 gives 0777, the open folder that the next open must
    // narrow again.
    std::filesystem::permissions(db_path.parent_path(),
                                 std::filesystem::perms::group_all | std::filesystem::perms::others_all,
                                 std::filesystem::perm_options::add);
    open_store();
    EXPECT_EQ(mode(), std::filesystem::perms::owner_all);
}
#endif

// Binary mode keeps the bytes as they are on every platform, which the byte-for-byte comparisons
// below need. A path that cannot be opened gives an empty string.
std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The two kinds of damage differ in when they can be noticed. The first file has no database
// header at all, while the second still looks like a database until its later pages are read.
TEST_F(StoreTest, DamagedFilesAreMovedAsideAndAFreshStoreStarts) {
    const struct {
        const char* what;
        std::function<void(const std::filesystem::path&)> damage;
    } cases[] = {
        {"not a database", [](const auto& path) { std::ofstream(path) << "this is not a database file at all"; }},
        {"pages overwritten",
         [](const auto& path) {
             // Keep the header, wreck the pages after it.
             std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
             // The junk covers bytes 4096 to 12287, which are pages 2 and 3 at a page size of
             // 4096. Opening for both reading and writing keeps the rest of the file. Two captures
             // of 3000 frames take at least 24,000 bytes, so the junk falls inside the file.
             file.seekp(4096);
             const std::string junk(8192, '\x5a');
             file.write(junk.data(), static_cast<std::streamsize>(junk.size()));
         }},
    };
    for (const auto& c : cases) {
        // Each case starts without a folder, so the moved file and fresh store of the case before
        // cannot affect it.
        std::filesystem::remove_all(db_path.parent_path());
        {
            // The block closes the store before the file is damaged, so no open connection can
            // write over the damage.
            auto store = open_store();
            ASSERT_TRUE(store.save(sample_capture(1, 3000)));
            ASSERT_TRUE(store.save(sample_capture(2, 3000)));
        }
        c.damage(db_path);
        // The bytes are read after the damage but before the open, because opening moves the file
        // away and puts a new one at db_path.
        const std::string damaged = read_all(db_path);
        auto store = CaptureStore::open(db_path);
        ASSERT_TRUE(store) << c.what << ": " << store.error();
        ASSERT_TRUE(store->moved_aside()) << c.what;
        EXPECT_FALSE(store->moved_aside()->reason.empty());
        // The damaged bytes are kept, unchanged, beside the new file.
        EXPECT_EQ(read_all(store->moved_aside()->to), damaged) << c.what;
        EXPECT_TRUE(store->moved_aside()->to.filename().string().starts_with("history.sqlite3.damaged-"));
        EXPECT_EQ(store->list()->size(), 0U) << c.what;
        EXPECT_TRUE(store->save(sample_capture(3, 10))) << c.what;
    }
}

// Both files are damaged within moments of each other, so a name built from the second alone could
// repeat and the second move would then replace or fail on the first. Both contents must survive.
TEST_F(StoreTest, TwoDamagedFilesInOneSecondGetTheirOwnNames) {
    std::filesystem::create_directories(db_path.parent_path());
    std::vector<std::filesystem::path> aside;
    for (const char* content : {"first damaged file", "second damaged file"}) {
        // The temporary stream closes at the end of the statement, so the text is in the file
        // before the store opens it. In the second round it replaces the fresh database left by
        // the first.
        std::ofstream(db_path) << content;
        auto store = CaptureStore::open(db_path);
        ASSERT_TRUE(store && store->moved_aside());
        aside.push_back(store->moved_aside()->to);
    }
    EXPECT_NE(aside[0], aside[1]);
    EXPECT_EQ(read_all(aside[0]), "first damaged file");
    EXPECT_EQ(read_all(aside[1]), "second damaged file");
}

// A file of the previous schema keeps every capture and gains names; a name
// goes in as a value (never as SQL), is trimmed and bounded, and "" removes it.
TEST_F(StoreTest, AFileOfTheSecondSchemaKeepsItsCapturesAndGainsNamesAndFigures) {
    // The list is newest first, so before[0] is capture 2 and before[1] is capture 1. The checks
    // below use these positions.
    std::vector<CaptureSummary> before;
    {
        auto store = open_store();
        ASSERT_TRUE(store.save(sample_capture(1, 10)));
        ASSERT_TRUE(store.save(sample_capture(2, 10)));
        before = store.list().value();
    }
    {
        // Back to the second schema as that Lorvane wrote it: no label, no figures.
        auto db = sql::Connection::open(db_path, false);
        // Everything that later schemas added has to go, not just the version number: an upgrade
        // that adds a column or table would otherwise meet one that already exists.
        ASSERT_TRUE(db && db->exec("ALTER TABLE captures DROP COLUMN label; ALTER TABLE captures DROP COLUMN figures; "
                                   "ALTER TABLE captures DROP COLUMN note; ALTER TABLE frames DROP COLUMN sensors; "
                                   "DROP TABLE set_passes; DROP TABLE pass_sets; PRAGMA user_version = 2;"));
    }
    auto store = open_store();
    EXPECT_EQ(store.list().value(), before);
    // Figures it never stored are computed from the frames when read.
    EXPECT_EQ(store.get(before[1].id)->figures, sample_capture(1, 10).figures);
    // Sensor readings cannot be worked out from frame times as the figures can, so a capture from
    // the older schema simply has none.
    EXPECT_TRUE(store.get(before[1].id)->sensors.empty());
    const auto id = before[0].id;
    const std::string hostile = "'); DELETE FROM captures; -- 第二次";
    ASSERT_TRUE(store.rename(id, hostile));
    EXPECT_EQ(store.get(id)->summary.label, hostile);
    // Two captures still listed, and the other one still unnamed, show that the DELETE in the name
    // never ran and that rename touched a single row.
    EXPECT_EQ(store.list()->size(), 2U);
    EXPECT_EQ(store.list().value()[1].label, "");
    EXPECT_TRUE(store.rename(id, ""));
    EXPECT_EQ(store.get(id)->summary.label, "");
    EXPECT_EQ(store.rename(999, "x").error(), "No capture with id 999");
    auto db = sql::Connection::open(db_path, false);
    EXPECT_EQ(db->query_int("PRAGMA user_version").value(), schema_version);
    // An unnamed capture reads as "" but is stored as NULL. Both rows count here: one was never
    // named, and the other had its name removed by renaming it to "".
    EXPECT_EQ(db->query_int("SELECT count(*) FROM captures WHERE label IS NULL").value(), 2);
}

// The limit counts characters, not bytes: 100 Chinese characters take 300 bytes in UTF-8 and are
// kept, while 101 plain letters take only 101 bytes and are refused.
TEST(CaptureLabel, IsTrimmedAndBounded) {
    const std::string hundred_chinese = [] {
        std::string text;
        for (int i = 0; i < 100; ++i) {
            text += "跑";
        }
        return text;
    }();
    // An empty kept text and nullopt are different results. A name of blanks is accepted as "",
    // which removes the name, while a line break or NUL inside the text is refused rather than
    // stripped.
    const struct {
        std::string name;
        std::optional<std::string> kept; // nullopt: refused
    } cases[] = {
        {"  第二次 1080p \t", "第二次 1080p"},       {"   ", ""},
        {hundred_chinese, hundred_chinese},          {hundred_chinese + "a", std::nullopt},
        {std::string(101, 'a'), std::nullopt},       {"two\nlines", std::nullopt},
        {std::string("nul\0byte", 8), std::nullopt},
    };
    for (const auto& c : cases) {
        const auto label = label_of(c.name);
        if (c.kept) {
            ASSERT_TRUE(label) << c.name << ": " << label.error();
            EXPECT_EQ(*label, *c.kept);
        } else {
            EXPECT_FALSE(label) << c.name;
        }
    }
}

// A file of the sixth schema keeps every capture, its names and sensors, and gains
// notes; a note goes in as a value and comes back as the same text.
TEST_F(StoreTest, AFileOfTheSixthSchemaKeepsItsCapturesAndGainsNotes) {
    std::vector<CaptureSummary> before;
    {
        auto store = open_store();
        ASSERT_TRUE(store.save(sample_capture(1, 10)));
        auto named = sample_capture(2, 10);
        // The label is set before saving, so this also covers save writing a label without a later
        // rename.
        named.summary.label = "第二次";
        ASSERT_TRUE(store.save(named));
        before = store.list().value();
    }
    {
        auto db = sql::Connection::open(db_path, false);
        // Only the note column is taken away, so names and sensors are still in the file and the
        // upgrade has to leave them untouched.
        ASSERT_TRUE(db && db->exec("ALTER TABLE captures DROP COLUMN note; PRAGMA user_version = 6;"));
    }
    auto store = open_store();
    EXPECT_EQ(store.list().value(), before);
    EXPECT_EQ(store.get(before[0].id)->summary.label, "第二次");
    EXPECT_EQ(store.get(before[0].id)->sensors, sample_capture(2, 10).sensors);
    // Unlike a name, a note may hold line breaks and tabs, so the text has both besides quotes and
    // markup. It must come back unchanged, since escaping is the report's work and not the
    // store's.
    const std::string hostile = "'); DROP TABLE captures; --\n<script>alert(1)</script>\t第二行";
    ASSERT_TRUE(store.set_note(before[1].id, hostile));
    EXPECT_EQ(store.get(before[1].id)->summary.note, hostile);
    EXPECT_EQ(store.list().value()[1].note, hostile);
    EXPECT_EQ(store.list().value()[0].note, "");
    EXPECT_TRUE(store.set_note(before[1].id, ""));
    EXPECT_EQ(store.get(before[1].id)->summary.note, "");
    EXPECT_EQ(store.set_note(999, "x").error(), "No capture with id 999");
    auto db = sql::Connection::open(db_path, false);
    EXPECT_EQ(db->query_int("PRAGMA user_version").value(), schema_version);
    // As with names, a note never set and a note cleared with "" are both stored as NULL.
    EXPECT_EQ(db->query_int("SELECT count(*) FROM captures WHERE note IS NULL").value(), 2);
}

TEST(CaptureNote, KeepsLinesAndIsBounded) {
    std::string two_thousand;
    for (int i = 0; i < 2000; ++i) {
        two_thousand += "跑";
    }
    // Outer blanks are trimmed and a CR LF pair becomes a single LF, while tabs and line breaks
    // inside the text stay. A CR without its LF is refused, as are the other control characters
    // tried here.
    const struct {
        std::string note;
        std::optional<std::string> kept; // nullopt: refused
    } cases[] = {
        {"\n  first line\r\nsecond\tline \n\n", "first line\nsecond\tline"},
        {" \n\t ", ""},
        {two_thousand, two_thousand},
        {two_thousand + "a", std::nullopt},
        {"bell\a", std::nullopt},
        {std::string("nul\0byte", 8), std::nullopt},
        {"escape \x1b[31mred", std::nullopt},
        {"lone\rreturn", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto note = note_of(c.note);
        if (c.kept) {
            ASSERT_TRUE(note) << c.note << ": " << note.error();
            EXPECT_EQ(*note, *c.kept);
        } else {
            EXPECT_FALSE(note) << c.note;
        }
    }
    // The message counts characters as well: this text is 6001 bytes long but is reported as 2001.
    EXPECT_EQ(note_of(two_thousand + "a").error(), "A capture's note is at most 2000 characters (2001 given)");
}

// A file from a newer program is valid data that this one cannot read. It must be told apart from
// damage, or an older program would push the user's history aside and start an empty one.
TEST_F(StoreTest, AFileOfANewerSchemaIsLeftAlone) {
    {
        auto store = open_store();
        ASSERT_TRUE(store.save(sample_capture(1, 10)));
    }
    {
        auto db = sql::Connection::open(db_path, false);
        ASSERT_TRUE(db && db->exec("PRAGMA user_version = 99"));
    }
    const auto store = CaptureStore::open(db_path);
    ASSERT_FALSE(store);
    EXPECT_NE(store.error().find("newer Lorvane (schema 99)"), std::string::npos) << store.error();
    EXPECT_TRUE(std::filesystem::exists(db_path));
    // The file still being at its path is not proof enough, since a move aside puts a fresh file
    // there. Looking for a damaged name in the folder rules that out.
    for (const auto& entry : std::filesystem::directory_iterator(db_path.parent_path())) {
        EXPECT_EQ(entry.path().string().find("damaged"), std::string::npos) << entry.path();
    }
}

TEST_F(StoreTest, AFolderThatCannotBeCreatedIsAClearError) {
    // A regular file stands where a parent folder is needed, so creating the folders fails
    // whatever rights the test runs with.
    dir.write("blocker", "a file where the folder should be");
    const auto store = CaptureStore::open(dir.path() / "blocker" / "lorvane" / "history.sqlite3");
    ASSERT_FALSE(store);
    EXPECT_TRUE(store.error().starts_with("Cannot open the capture history: cannot create the folder "))
        << store.error();
}

#ifndef _WIN32
// SQLite is loaded by the first connection: a machine without it, or with a library
// that lacks a function, gets a clear error instead of a crash on a missing symbol.
TEST(SqliteLibrary, LoadsCompleteOrSaysWhyNot) {
    // The three cases are a complete library, a name that does not exist, and one that loads but
    // has no SQLite functions. The C maths library serves for the last because it is present on
    // glibc systems.
    const struct {
        const char* soname;
        const char* error; // nullptr: loads
    } cases[] = {
        {"libsqlite3.so.0", nullptr},
        {"libsqlite3-absent.so.0", "cannot load SQLite: libsqlite3-absent.so.0"},
        {"libm.so.6", "cannot load SQLite: libm.so.6 lacks a function it should have"},
    };
    for (const auto& c : cases) {
        const auto library = sql::load_library(c.soname);
        if (c.error == nullptr) {
            ASSERT_TRUE(library.has_value()) << library.error();
            // Calling through the loaded table shows that its pointers work and not merely that
            // they were found.
            EXPECT_STREQ(library->errstr(SQLITE_BUSY), "database is locked");
        } else {
            ASSERT_FALSE(library.has_value()) << c.soname;
            EXPECT_TRUE(library.error().starts_with(c.error)) << library.error();
        }
    }
}
#endif

// Sets of passes: saved with their captures in pass order, read back and listed; a pass
// left out and the stray share kept; a capture in one set only; a deleted capture leaves
// its set; ids and passes that are not there say so.
TEST_F(StoreTest, SetsOfPassesKeepTheirPassesAndTheUsersWord) {
    auto store = open_store();
    std::vector<std::int64_t> ids;
    for (const std::uint32_t number : {1U, 2U, 3U}) {
        // value() throws when a save fails, which ends the test here instead of building a set
        // from a wrong id.
        ids.push_back(store.save(sample_capture(number, 100)).value());
    }
    // capture_ids and excluded run in parallel, one entry a pass in pass order, so both must have
    // the same length.
    const PassSetRecord planned{.name = "三遍 'x'); --",
                                .game_name = "Game 1",
                                .process_name = "game1.exe",
                                .created_at_ms = 1'765'000'000'000,
                                .plan = {.passes = 3, .pass_secs = 30, .delay_secs = 5},
                                .outlier_pct = 3,
                                .capture_ids = ids,
                                .excluded = {false, false, false}};
    const auto id = store.save_set(planned);
    ASSERT_TRUE(id) << id.error();
    auto expected = planned;
    expected.id = *id;
    EXPECT_EQ(store.get_set(*id).value(), expected);
    EXPECT_EQ(store.list_sets().value(), std::vector{expected});

    // Passes are numbered from 1, so pass 2 changes excluded[1], and pass 4 of this set of three
    // does not exist.
    ASSERT_TRUE(store.exclude_pass(*id, 2, true));
    ASSERT_TRUE(store.set_outlier_pct(*id, 5));
    expected.excluded = {false, true, false};
    expected.outlier_pct = 5;
    EXPECT_EQ(store.get_set(*id).value(), expected);
    EXPECT_EQ(store.exclude_pass(*id, 4, true).error(), "The set " + std::to_string(*id) + " has no pass 4");
    EXPECT_EQ(store.exclude_pass(99, 1, true).error(), "No set with id 99");
    EXPECT_EQ(store.get_set(99).error(), "No set with id 99");

    // A capture already in a set, or one that is not there, makes no second set.
    auto again = planned;
    again.capture_ids = {ids[0]};
    again.excluded = {false};
    EXPECT_TRUE(store.save_set(again).error().contains("missing or already in a set"));
    again.capture_ids = {999};
    EXPECT_TRUE(store.save_set(again).error().contains("missing or already in a set"));
    // Both refused saves must leave nothing behind, not even a set without passes.
    EXPECT_EQ(store.list_sets()->size(), 1U);

    // The deleted capture was pass 2, the one left out, so its flag goes with it and the remaining
    // two are both false. The changed outlier_pct of 5 stays.
    ASSERT_TRUE(store.remove(ids[1]));
    expected.capture_ids = {ids[0], ids[2]};
    expected.excluded = {false, false};
    EXPECT_EQ(store.get_set(*id).value(), expected);
}

} // namespace
} // namespace lorvane::history
