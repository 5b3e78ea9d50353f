// The history watcher over a real SQLite file changed through the store's own
// connections, as another process would change it.
#include "history/change_watch.hpp"
#include "history/store.hpp"
#include "sample_captures.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

namespace lorvane::history {
namespace {

using test::sample_capture;

struct ChangeWatchTest : ::testing::Test {
    test::TempDir dir;
    std::filesystem::path db_path = dir.path() / "lorvane" / std::string(database_file_name);

    CaptureStore open_store() const {
        auto store = CaptureStore::open(db_path);
        EXPECT_TRUE(store.has_value()) << store.error();
        return std::move(*store);
    }
};

TEST_F(ChangeWatchTest, EverySaveRenameAndDeleteIsSeenOnceAndQuietIsQuiet) {
    auto store = open_store();
    HistoryWatch watch(db_path);
    EXPECT_FALSE(watch.changed()); // the first look only takes note
    EXPECT_FALSE(watch.changed());
    const auto id = store.save(sample_capture(1, 100)).value();
    EXPECT_TRUE(watch.changed());
    EXPECT_FALSE(watch.changed());
    // A store opened and closed between looks, as lorvane-cli does.
    {
        auto other = open_store();
        EXPECT_FALSE(watch.changed()); // opening alone changes nothing
        ASSERT_TRUE(other.rename(id, "second run"));
    }
    EXPECT_TRUE(watch.changed());
    ASSERT_TRUE(store.list());
    EXPECT_FALSE(watch.changed()); // reads are no change
    ASSERT_TRUE(store.remove(id));
    EXPECT_TRUE(watch.changed());
    EXPECT_FALSE(watch.changed());
}

TEST_F(ChangeWatchTest, AFileThatAppearsOrIsReplacedIsAChange) {
    HistoryWatch watch(db_path);
    EXPECT_FALSE(watch.changed());
    EXPECT_FALSE(watch.changed()); // no file yet, and no error either
    {
        auto store = open_store();
        ASSERT_TRUE(store.save(sample_capture(1, 100)));
    }
    EXPECT_TRUE(watch.changed());
    EXPECT_FALSE(watch.changed());
    // Replaced by a fresh file, as a damaged one is moved aside: the watcher
    // follows the new file, not the one it had open.
    std::filesystem::rename(db_path, dir.path() / "aside.sqlite3");
    std::filesystem::remove(db_path.string() + "-wal");
    std::filesystem::remove(db_path.string() + "-shm");
    {
        auto store = open_store();
        ASSERT_TRUE(store.save(sample_capture(2, 100)));
    }
    EXPECT_TRUE(watch.changed());
    EXPECT_FALSE(watch.changed());
    {
        auto store = open_store();
        ASSERT_TRUE(store.save(sample_capture(3, 100)));
    }
    EXPECT_TRUE(watch.changed());
}

} // namespace
} // namespace lorvane::history
