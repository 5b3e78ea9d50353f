// Which logs in Lorvane's own log folder are already in the history, and which
// finished ones nobody took (a log made with MangoHud's own key).
#include "capture/mangohud/taken_logs.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace lorvane::fps_monitor {
namespace {

using namespace std::chrono_literals;

void write(const std::filesystem::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary | std::ios::app) << text;
}

// A log and, when `finished`, its summary (MangoHud writes it as logging stops).
void log(const std::filesystem::path& folder, const std::string& stem, const std::string& rows, bool finished) {
    write(folder / (stem + ".csv"), rows);
    if (finished) {
        write(folder / (stem + "_summary.csv"), "summary\n");
    }
}

std::vector<std::string> take_all(const std::filesystem::path& folder, std::chrono::seconds settled = 0s) {
    std::vector<std::string> names;
    take_finished_logs(folder, settled, [&](const FinishedLog& found) {
        names.push_back(found.path.filename().string() + ":" + std::to_string(found.size));
        return true;
    });
    return names;
}

TEST(TakenLogs, OnlyFinishedLogsNobodyTookAreTakenOnce) {
    ::lorvane::test::TempDir dir;
    const auto folder = dir.path();
    log(folder, "old_2026-01-01_10-00-00", "rows\n", true);
    // A folder without the list is not Lorvane's: nothing is taken or written there.
    EXPECT_TRUE(take_all(folder).empty());
    mark_log_taken(folder / "old_2026-01-01_10-00-00.csv", 5);
    EXPECT_FALSE(std::filesystem::exists(folder / taken_list_name));

    // Started: the logs there were read before the list existed.
    ASSERT_TRUE(start_taken_list(folder));
    EXPECT_TRUE(take_all(folder).empty());

    log(folder, "key_2026-01-01_10-05-00", "a key's log\n", true);        // finished with the key: taken
    log(folder, "running_2026-01-01_10-06-00", "still logging\n", false); // no summary yet
    log(folder, "ours_2026-01-01_10-07-00", "a capture's\n", true);       // a capture read it
    mark_log_taken(folder / "ours_2026-01-01_10-07-00.csv",
                   std::filesystem::file_size(folder / "ours_2026-01-01_10-07-00.csv"));
    std::filesystem::create_symlink(folder / "key_2026-01-01_10-05-00.csv", folder / "link_2026-01-01_10-08-00.csv");
    write(folder / "link_2026-01-01_10-08-00_summary.csv", "summary\n");
    // Not settled yet: a capture may be about to read it.
    EXPECT_TRUE(take_all(folder, 3600s).empty());
    EXPECT_EQ(take_all(folder), std::vector<std::string>{"key_2026-01-01_10-05-00.csv:12"});
    EXPECT_TRUE(take_all(folder).empty());

    // Logging again in the same second appends a section: the log counts again, once.
    write(folder / "key_2026-01-01_10-05-00.csv", "a second section\n");
    EXPECT_EQ(take_all(folder), std::vector<std::string>{"key_2026-01-01_10-05-00.csv:29"});
    // One the pick-up could not add is tried again next time.
    log(folder, "bad_2026-01-01_10-09-00", "x\n", true);
    EXPECT_EQ(take_finished_logs(folder, 0s, [](const FinishedLog&) { return false; }), 0U);
    EXPECT_EQ(take_all(folder), std::vector<std::string>{"bad_2026-01-01_10-09-00.csv:2"});
}

TEST(TakenLogs, AListThatIsALinkIsNotUsed) {
    ::lorvane::test::TempDir dir;
    std::filesystem::create_directories(dir.path() / "logs");
    write(dir.path() / "elsewhere.txt", "");
    std::filesystem::create_symlink(dir.path() / "elsewhere.txt", dir.path() / "logs" / taken_list_name);
    log(dir.path() / "logs", "key_2026-01-01_10-05-00", "rows\n", true);
    EXPECT_TRUE(take_all(dir.path() / "logs").empty());
    mark_log_taken(dir.path() / "logs" / "key_2026-01-01_10-05-00.csv", 5);
    EXPECT_EQ(std::filesystem::file_size(dir.path() / "elsewhere.txt"), 0U);
}

} // namespace
} // namespace lorvane::fps_monitor
