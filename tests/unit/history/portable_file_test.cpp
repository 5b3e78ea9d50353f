// Lorvane's own capture file: a capture written and read back holds the same
// frames (every float bit), sensors and facts; a file that is cut short,
// damaged or hostile is refused with a reason, within bounded memory; and a
// file is written at a chosen path only as asked (never through a link).
#include "frames/capture_file.hpp"
#include "frames/portable_capture.hpp"
#include "history/portable_file.hpp"
#include "sample_captures.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace lorvane::history {
namespace {

// Opened as binary so that line ends are not converted on Windows. A file that cannot be opened
// reads as an empty text.
std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

Capture named_sample() {
    auto capture = test::sample_capture(3, 5000);
    auto& s = capture.summary;
    // Recomputes the stats from the frames, because the round trip compares them with figures
    // worked out anew from the file.
    s.stats = fps_monitor::compute_fps_stats(s.stats.process_name, capture.frame_times, s.stats.duration_secs);
    s.label = "第二次 1080p";
    // Line ends, quotes and a # in the note would break a line-based header if written raw, so
    // they show that the text is escaped.
    s.note = "line one\n\"quoted\", # not a comment\nthird";
    s.warnings = {"PresentMon had to be stopped by force: frames may be missing"};
    return capture;
}

TEST(PortableFile, ReadsBackExactlyWhatWasWritten) {
    const test::TempDir dir;
    const Capture capture = named_sample();
    const std::string text = portable_capture_text(capture);
    EXPECT_TRUE(text.starts_with("# lorvane-capture 1\n# meta {\"name\":\"第二次 1080p\",")) << text.substr(0, 200);
    // What follows the header lines is byte for byte the plain CSV export, so a reader that skips
    // the # lines sees an ordinary table.
    EXPECT_TRUE(text.ends_with(capture_csv(capture.frame_times))) << "the frames are the plain export's";
    EXPECT_EQ(portable_capture_text(capture), text) << "the same capture gives the same bytes";

    const auto path = dir.write("c.csv", text);
    const auto read = fps_monitor::read_capture_file(path, std::nullopt);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->kind, fps_monitor::CaptureKind::portable);
    // Exact equality works only if the frame times are written with enough digits to restore each
    // float; the rounded fps column could not give them back.
    EXPECT_EQ(read->frame_times, capture.frame_times); // float for float, not merely close
    EXPECT_EQ(read->sensors, capture.sensors);
    EXPECT_EQ(read->process_name, capture.summary.stats.process_name);
    EXPECT_EQ(read->duration_secs, capture.summary.stats.duration_secs);
    const auto& f = read->facts;
    EXPECT_EQ(f.name, capture.summary.label);
    EXPECT_EQ(f.note, capture.summary.note);
    EXPECT_EQ(f.game, capture.summary.game_name);
    EXPECT_EQ(f.source, "PresentMon");
    EXPECT_EQ(f.started_at_ms, capture.summary.started_at_ms);
    EXPECT_EQ(f.warnings, capture.summary.warnings);
    EXPECT_EQ(f.total_frames, 5000U);
    const auto& hw = capture.summary.hardware;
    EXPECT_EQ(f.machine, (fps_monitor::MachineFacts{hw.cpu, hw.gpu, hw.ram, hw.os}));
    // The figures are the frames' own, as the capture had them.
    const auto figures = fps_monitor::figures_of(*read);
    // Stats and figures are recomputed from the frames read, so this also shows that frames and
    // duration came through unchanged.
    EXPECT_EQ(figures.stats, capture.summary.stats);
    EXPECT_EQ(figures.figures, *capture.figures);
}

// A capture file of any length ends in a few-hundred-byte line at most: the sensors'
// points are spread over lines of their own.
TEST(PortableFile, NoLineGrowsWithTheCapture) {
    auto capture = named_sample();
    fps_monitor::SensorSeries load{.key = "cpu_load", .unit = "%", .average = 50, .peak = 99, .secs = 1000};
    for (int i = 0; i < 10000; ++i) {
        // Steps of 0.1F give times with no short exact binary form, so the comparison at the end
        // tests the points' precision as well as their number.
        load.points.push_back({static_cast<float>(i) * 0.1F, static_cast<float>(i % 100)});
    }
    capture.sensors.push_back(load);
    std::istringstream lines(portable_capture_text(capture));
    std::size_t longest = 0;
    for (std::string line; std::getline(lines, line);) {
        // The meta line is left out because it holds the name, note and warnings, whose length
        // depends on their texts and not on how long the capture ran.
        if (!line.starts_with("# meta ")) {
            longest = std::max(longest, line.size());
        }
    }
    // 10000 points on a single line would take at least 40,000 characters, at four or more for
    // each "time:value" and its space.
    EXPECT_LT(longest, 2000U);
    const test::TempDir dir;
    const auto read = fps_monitor::read_capture_file(dir.write("c.csv", portable_capture_text(capture)), std::nullopt);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->sensors, capture.sensors);
}

TEST(PortableFile, ADamagedOrHostileFileIsRefusedWithItsReason) {
    const test::TempDir dir;
    // A valid text to cut short. The other cases are built from the small pieces below, which are
    // valid together, so that each brings in one fault.
    const std::string good = portable_capture_text(named_sample());
    const std::string head = "# lorvane-capture 1\n";
    const std::string meta = R"(# meta {"process":"g.exe","duration_secs":0.05,"frames":3})"
                             "\n";
    // Agrees with the meta line: three frames of 16 + 17 + 17 = 50 ms, the announced 0.05 s.
    const std::string frames = "frame,elapsed_ms,frame_time_ms,fps\n1,16,16,62.5\n2,33,17,58.824\n3,50,17,58.824\n";
    // The brackets balance, so depth is the fault. At about 400,000 bytes the line stays under the
    // 1024 KiB limit and reaches the JSON check, where a parser that recurses without a bound
    // could exhaust the stack.
    const std::string deep = "# meta " + std::string(200000, '[') + std::string(200000, ']') + "\n";
    // The line without end is 3 MiB against a limit of 1 MiB. Announced counts are claims checked
    // against the rows found, so a trillion frames over three rows must be an error and not a
    // reason to reserve memory. 1e39 is a valid number but exceeds the largest float, about
    // 3.4e38. The explicit length 7 in the binary case keeps the NUL in the string.
    const struct {
        const char* what;
        std::string text;
        std::string error; // a part of the error text
    } cases[] = {
        {"a line without end", head + "# meta " + std::string(std::size_t{3} << 20, 'a'), "longer than 1024 KiB"},
        {"binary data", head + meta + std::string("frame,\0", 7) + frames, "binary data"},
        {"cut short in the frames", good.substr(0, good.size() - 200), "frames announced"},
        {"cut short in the sensors", good.substr(0, good.find("# points") + 20),
         "the sensor gpu_temp announced 25 points and holds 2"},
        {"a count beyond its rows",
         head + R"(# meta {"process":"g.exe","duration_secs":1,"frames":1000000000000})" + "\n" + frames,
         "1000000000000 frames announced, 3 found"},
        {"points beyond their count",
         head + meta + R"(# sensor {"key":"cpu_load","unit":"%","average":1,"peak":1,"secs":1,"points":1})" +
             "\n# points 0:1 0.5:2\n" + frames,
         "more than the 1 points"},
        {"points short of their count",
         head + meta + R"(# sensor {"key":"cpu_load","unit":"%","average":1,"peak":1,"secs":1,"points":1000000000})" +
             "\n# points 0:1 0.5:2\n" + frames,
         "announced 1000000000 points and holds 2"},
        {"a frame time that is no number", head + meta + "frame,elapsed_ms,frame_time_ms,fps\n1,16,16,62.5\n2,3,x,1\n",
         "frame 2's frame time"},
        {"a frame time beyond float", head + meta + "frame,elapsed_ms,frame_time_ms,fps\n1,16,1e39,62.5\n",
         "frame 1's frame time"},
        {"a negative frame time", head + meta + "frame,elapsed_ms,frame_time_ms,fps\n1,16,-16,62.5\n",
         "frame 1's frame time"},
        {"a frame left out", head + meta + "frame,elapsed_ms,frame_time_ms,fps\n1,16,16,62.5\n3,33,17,1\n",
         "expected frame 2"},
        {"a bad sensor point",
         head + meta + R"(# sensor {"key":"k","unit":"%","average":1,"peak":1,"secs":1,"points":2})" +
             "\n# points 0:1 1:nan\n" + frames,
         "point \"1:nan\""},
        {"no meta", head + frames, "before the \"# meta\" line"},
        {"meta that is no JSON", head + "# meta {\"frames\":\n" + frames, "not a JSON object"},
        {"meta nested beyond reason", head + deep + frames, "not a JSON object"},
        {"a name that is no text", head + R"(# meta {"name":7,"duration_secs":1,"frames":3})" + "\n" + frames,
         "\"name\" is not a text"},
        {"a later format", "# lorvane-capture 2\n" + meta + frames, "later version of the format (2)"},
        {"no frames at all", head + meta, "no frames"},
    };
    for (const auto& c : cases) {
        const auto read = fps_monitor::read_capture_file(dir.write("hostile.csv", c.text), std::nullopt);
        ASSERT_FALSE(read) << c.what;
        // The reason is checked as well as the refusal; otherwise a case could pass because some
        // other check turned the file down first.
        EXPECT_NE(read.error().find(c.error), std::string::npos) << c.what << ": " << read.error();
    }
    // The same lines, whole, read (so the cases above fail for their fault alone).
    const auto whole = fps_monitor::read_capture_file(dir.write("whole.csv", head + meta + frames), std::nullopt);
    ASSERT_TRUE(whole) << whole.error();
    EXPECT_EQ(whole->frame_times, (std::vector<float>{16, 17, 17}));
}

// The last argument allows replacing. Without it an existing file is reported as taken and keeps
// its content; with it the content is exchanged whole.
TEST(PortableFile, AChosenPathIsWrittenOnlyAsAsked) {
    const test::TempDir dir;
    const auto path = dir.path() / "chosen.csv";
    ASSERT_TRUE(write_file_at(path, "first", false));
    EXPECT_EQ(write_file_at(path, "second", false).error().kind, ExportError::Kind::exists);
    EXPECT_EQ(file_text(path), "first");
    ASSERT_TRUE(write_file_at(path, "second", true));
    EXPECT_EQ(file_text(path), "second");
    std::size_t expected_files = 1; // chosen
#ifndef _WIN32
    // A link at the path is refused, replacing or not, and its target is left alone.
    // (Wine has no symbolic links for a test to make.)
    const auto target = dir.write("target.csv", "theirs");
    const auto link = dir.path() / "link.csv";
    std::filesystem::create_symlink(target, link);
    // Permission to replace a file does not extend to a link, so both values must give the same
    // error.
    for (const bool replace : {false, true}) {
        const auto written = write_file_at(link, "ours", replace);
        ASSERT_FALSE(written) << replace;
        EXPECT_EQ(written.error().kind, ExportError::Kind::link);
        EXPECT_EQ(export_error_text(written.error()),
                  "Cannot export to " + link.string() +
                      ": it is a symbolic link (Lorvane does not write through links)");
    }
    EXPECT_EQ(file_text(target), "theirs");
    const auto dangling = dir.path() / "dangling.csv";
    std::filesystem::create_symlink(dir.path() / "nowhere.csv", dangling);
    // Asked with replacing allowed, where an ordinary open for writing would follow the link and
    // create nowhere.csv. A check that follows links would also miss this one, as its target does
    // not exist.
    EXPECT_EQ(write_file_at(dangling, "ours", true).error().kind, ExportError::Kind::link);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "nowhere.csv"));
    expected_files = 4; // chosen, target, link, dangling
#endif
    // Nothing but the files written is left in the folder (no part files).
    std::size_t files = 0;
    // The iteration lists links as entries of their own, the dangling one included, which is why
    // four are expected where links are tested. A temporary file left by a refused or finished
    // write would raise the count.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        ++files;
    }
    EXPECT_EQ(files, expected_files);
}

} // namespace
} // namespace lorvane::history
