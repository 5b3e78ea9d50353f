// The capture-file reader against hostile files: 1 MiB lines, whole and
// arriving in pieces, and a file deleted and created again at the same path.
#include "capture/capture_tail.hpp"
#include "capture_writer.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace lorvane::fps_monitor {
namespace {

using test::capture_header;
using test::capture_rows;

constexpr std::size_t mib = 1024 * 1024;

class CaptureTailFaults : public ::testing::Test {
protected:
    void append(const std::string& text) const { std::ofstream(path(), std::ios::binary | std::ios::app) << text; }
    std::vector<float> pass() {
        std::vector<float> frames;
        tail.read_new_rows(frames);
        return frames;
    }
    std::filesystem::path path() const { return dir.path() / "fps.csv"; }

    lorvane::test::TempDir dir;
    CaptureTail tail{dir.path() / "fps.csv", "g.exe"};
};

TEST_F(CaptureTailFaults, AOneMebibyteLineGivesNoSampleAndLaterRowsAreRead) {
    const struct {
        const char* what;
        std::string line;
    } cases[] = {
        {"digits", "g.exe," + std::string(mib, '9')},
        {"a value too small for a float", "g.exe,0." + std::string(mib, '0') + "1"},
        {"a value followed by blanks", "g.exe,10" + std::string(mib, ' ')},
        {"an application name", std::string(mib, 'g') + ",10"},
        {"commas", "g.exe" + std::string(mib, ',')},
        {"bytes that are not UTF-8", "g.exe,10," + std::string(mib, '\xff')},
        {"no comma", std::string(mib, 'x')},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(path());
        tail = CaptureTail(path(), "g.exe");
        append(capture_header + "g.exe,10\r\n" + c.line + "\r\ng.exe,12\r\n");
        EXPECT_EQ(pass(), (std::vector<float>{10.0f, 12.0f})) << c.what;
        EXPECT_EQ(tail.position(), std::filesystem::file_size(path())) << c.what;
    }
}

TEST_F(CaptureTailFaults, AOneMebibyteLineWrittenInPiecesWaitsWhole) {
    append(capture_header + "g.exe,10\r\n");
    EXPECT_EQ(pass(), std::vector<float>{10.0f});
    const std::string line = "g.exe,1" + std::string(mib, '0');
    constexpr std::size_t piece = 100'000; // not a multiple of the reader's buffer
    for (std::size_t at = 0; at < line.size(); at += piece) {
        append(line.substr(at, piece));
        EXPECT_TRUE(pass().empty()) << "at " << at;
    }
    append("\r\ng.exe,12\r\ng.exe,1");
    EXPECT_EQ(pass(), std::vector<float>{12.0f});
    append("4\r\n");
    EXPECT_EQ(pass(), std::vector<float>{14.0f});
}

TEST_F(CaptureTailFaults, AFileCutShortInPlaceIsReadOnInItsLayout) {
    append("Junk,Application,MsBetweenPresents\r\nx,g.exe,10\r\nx,g.exe,10\r\n");
    EXPECT_EQ(pass().size(), 2u);
    std::filesystem::resize_file(path(), 0);
    EXPECT_TRUE(pass().empty());
    append("x,g.exe,20\r\nx,other.exe,5\r\n"); // its writer goes on without a header
    EXPECT_EQ(pass(), std::vector<float>{20.0f});
    EXPECT_EQ(tail.position(), std::filesystem::file_size(path()));
}

// Deleted once its writer had closed it, then created anew: a file system may
// give the new file the freed inode number, and the new file is still new.
TEST_F(CaptureTailFaults, AFileCreatedAgainAfterADeletionIsReadFromItsStart) {
    test::CaptureWriter(path()).write(capture_header + capture_rows(100, 10));
    EXPECT_EQ(pass().size(), 100u);
    std::filesystem::remove(path());
    EXPECT_TRUE(pass().empty());

    // Longer than what was read, so its size alone does not tell.
    test::CaptureWriter(path()).write(capture_header + capture_rows(200, 20));
    const auto frames = pass();
    EXPECT_EQ(frames.size(), 200u);
    EXPECT_EQ(frames, std::vector<float>(200, 20.0f));
}

} // namespace
} // namespace lorvane::fps_monitor
