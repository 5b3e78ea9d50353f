// Whole-file reads of outside files: regular files only, never waiting on a
// FIFO or a device, never past the cap; /proc files (size 0) read to their end.
#include "common/fs.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <sys/stat.h>

namespace lorvane {
namespace {

using namespace std::chrono_literals;

TEST(BoundedRead, RegularFilesOnlyAndWithinTheCap) {
    const test::TempDir dir;
    const auto hundred = dir.write("hundred", std::string(100, 'x'));
    ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
    const struct {
        std::filesystem::path path;
        std::size_t cap;
        std::string error; // empty: read whole
    } cases[] = {
        {hundred, 100, ""},
        {hundred, 99, "it is larger than 99 bytes"},
        {dir.path() / "fifo", default_read_cap, "it is not a regular file"},
        {"/dev/zero", default_read_cap, "it is not a regular file"},
        {dir.path(), default_read_cap, "it is not a regular file"},
        {dir.path() / "missing", default_read_cap, "it cannot be opened: No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        const auto started = std::chrono::steady_clock::now();
        const auto text = read_regular_file(c.path, c.cap);
        EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
        if (c.error.empty()) {
            ASSERT_TRUE(text.has_value()) << text.error();
            EXPECT_EQ(*text, std::string(100, 'x'));
            EXPECT_EQ(read_file(c.path, c.cap), *text);
        } else {
            ASSERT_FALSE(text.has_value());
            EXPECT_EQ(text.error(), c.error);
            EXPECT_EQ(read_file(c.path, c.cap), std::nullopt);
        }
    }
}

// /proc reports a size of 0: the content is read to its end all the same, and the cap still holds.
TEST(BoundedRead, ProcFilesAreReadToTheirEnd) {
    const auto status = read_regular_file("/proc/self/status");
    ASSERT_TRUE(status.has_value()) << status.error();
    EXPECT_TRUE(status->starts_with("Name:"));
    EXPECT_EQ(read_regular_file("/proc/self/status", 16).error(), "it is larger than 16 bytes");
}

} // namespace
} // namespace lorvane
