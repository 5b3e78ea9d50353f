// Following a real capture file across passes while it grows, is replaced or shrinks.
#include "capture/capture_tail.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace lorvane::fps_monitor {
namespace {

class CaptureTailTest : public ::testing::Test {
protected:
    void append(const std::string& text) { std::ofstream(dir.path() / "fps.csv", std::ios::app) << text; }
    std::vector<float> pass() {
        std::vector<float> frames;
        tail.read_new_rows(frames);
        return frames;
    }

    lorvane::test::TempDir dir;
    CaptureTail tail{dir.path() / "fps.csv", "g.exe"};
};

TEST_F(CaptureTailTest, ReadsOnlyWhatWasAppended) {
    EXPECT_TRUE(pass().empty()); // not created yet
    append("Application,MsBetweenPresents\r\ng.exe,10\r\ng.exe,1");
    EXPECT_EQ(pass(), std::vector<float>{10.0f});
    EXPECT_TRUE(pass().empty()); // the unfinished row waits
    append("1\r\nother.exe,5\r\ng.exe,12\r\n");
    EXPECT_EQ(pass(), (std::vector<float>{11.0f, 12.0f}));
    EXPECT_TRUE(pass().empty());
    EXPECT_EQ(tail.position(), std::filesystem::file_size(dir.path() / "fps.csv"));
}

TEST_F(CaptureTailTest, StartsOverWhenTheFileIsReplacedOrShrinks) {
    append("Application,MsBetweenPresents\ng.exe,10\ng.exe,10\ng.exe,10\n");
    EXPECT_EQ(pass().size(), 3u);

    // Replaced by another file, longer than what was read: a new header too.
    dir.write("fps.new", "Application,Junk,FrameTime\ng.exe,x,20\ng.exe,x,20\ng.exe,x,20\ng.exe,x,21\n");
    std::filesystem::rename(dir.path() / "fps.new", dir.path() / "fps.csv");
    EXPECT_EQ(pass(), (std::vector<float>{20.0f, 20.0f, 20.0f, 21.0f}));

    // Truncated in place and written again, shorter.
    std::ofstream(dir.path() / "fps.csv", std::ios::trunc) << "MsBetweenPresents\n30\n";
    EXPECT_EQ(pass(), std::vector<float>{30.0f});
}

} // namespace
} // namespace lorvane::fps_monitor
