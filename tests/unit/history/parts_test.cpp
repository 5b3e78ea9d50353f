// The history's pure parts: chart reduction, CSV, file names, user-dirs, a set pooled as one capture.
#include "analysis/chart_series.hpp"
#include "history/export_csv.hpp"
#include "history/pass_sets.hpp"
#include "history/paths.hpp"
#include "history/sensor_blob.hpp"
#include "sample_captures.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>

namespace lorvane::history {
namespace {

// Three frames are under the limit of 4, so nothing is reduced. Each time is the end of its frame
// in seconds: 10, 10 + 20 and 10 + 20 + 5 ms.
TEST(ChartSeries, ShortCapturesComeBackWhole) {
    const std::vector<float> frames = {10, 20, 5};
    const auto series = reduce_for_chart(frames, 4);
    EXPECT_EQ(series.ms, frames);
    EXPECT_EQ(series.t, (std::vector<double>{0.010, 0.030, 0.035}));
}

// A limit of 4000 allows up to 8000 points, which leaves room for both a low and a high value per
// stretch. Averaging or plain thinning would lose these single-frame extremes among a million
// frames.
TEST(ChartSeries, LongCapturesKeepEverySpikeAndDipAtItsOwnTime) {
    std::vector<float> frames(1'000'000, 16.0F);
    // Places 20 spikes, each with a dip three frames later, far apart and at uneven offsets, so
    // they do not line up with a regular step of the reduction.
    for (std::size_t i = 1234; i < frames.size(); i += 50'111) {
        frames[i] = 300.0F + static_cast<float>(i % 7); // spikes
        frames[i + 3] = 2.0F;                           // dips
    }
    const auto series = reduce_for_chart(frames, 4000);
    EXPECT_LE(series.ms.size(), 8000U);
    ASSERT_EQ(series.ms.size(), series.t.size());
    EXPECT_TRUE(std::ranges::is_sorted(series.t));
    double total = 0;
    std::vector<double> ends;
    for (const float ms : frames) {
        // Sums in double, in frame order. The search below wants exact equality, so the reduction
        // has to accumulate and divide by 1000 in the same way; a float sum would drift over a
        // million frames.
        ends.push_back(total += ms);
    }
    for (std::size_t i = 1234; i < frames.size(); i += 50'111) {
        for (const std::size_t frame : {i, i + 3}) {
            const auto at = std::ranges::find(series.t, ends[frame] / 1000.0);
            ASSERT_NE(at, series.t.end()) << "frame " << frame;
            EXPECT_EQ(series.ms[static_cast<std::size_t>(at - series.t.begin())], frames[frame]);
        }
    }
    // The chart must reach the end of the capture, even though its last frame is an ordinary one.
    EXPECT_DOUBLE_EQ(series.t.back(), ends.back() / 1000.0);
}

// A few bytes a point; bytes cut short or bent anywhere read as damage, never past their end.
// Only the kept passes count, their frames in pass order, their sensors on one clock;
// the set names it and the first kept pass says where and on what it ran.
TEST(PooledCapture, TheKeptPassesAsOneCapture) {
    // The first pass is the one excluded. Its 300 frames equal the 200 + 100 of the kept two, so
    // the total alone could not reveal a wrong choice; the comparison of the frame times does.
    std::vector<Capture> passes{test::sample_capture(1, 300), test::sample_capture(2, 200),
                                test::sample_capture(3, 100)};
    passes[0].summary.source = "PresentMon";
    passes[1].summary.source = "MangoHud";
    passes[1].summary.hardware.gpu = "other gpu";
    passes[1].summary.warnings = {"frames lost"};
    passes[2].summary.warnings = {"left out anyway"};
    passes[1].sensors.front().average = 70;
    passes[1].sensors.front().peak = 90;
    // Makes the second pass weigh three times the third in the sensor average, so a plain mean of
    // 60 would be told apart from the weighted 65.
    passes[1].sensors.front().secs = 3 * passes[2].sensors.front().secs;
    passes[2].sensors.front().average = 50;
    // The flags in excluded go by position, in step with capture_ids and with the passes handed
    // over below.
    const PassSetRecord set{.id = 5,
                            .name = "three runs",
                            .game_name = "The Game",
                            .process_name = "game.exe",
                            .plan = {.passes = 3, .pass_secs = 12, .delay_secs = 2},
                            .capture_ids = {1, 2, 3},
                            .excluded = {true, false, false}};
    // The figures come first because pooling takes them as input and carries their pooled_figures
    // over unchanged.
    const auto figures = set_figures(set, passes);
    const Capture pooled = pooled_capture(set, passes, figures);

    std::vector<float> kept(passes[1].frame_times);
    kept.insert(kept.end(), passes[2].frame_times.begin(), passes[2].frame_times.end());
    EXPECT_EQ(pooled.frame_times, kept);
    EXPECT_EQ(pooled.summary.stats.total_frames, 300U);
    EXPECT_EQ(pooled.summary.stats.process_name, "game.exe");
    // Each kept pass lasts 12.345 s; the excluded one adds nothing.
    EXPECT_DOUBLE_EQ(pooled.summary.stats.duration_secs, 2 * 12.345);
    EXPECT_EQ(pooled.figures, figures.pooled_figures);
    // The pooled capture carries neither the set's id 5 nor that of a pass.
    EXPECT_EQ(pooled.summary.id, 0);
    EXPECT_EQ(pooled.summary.label, "three runs");
    EXPECT_EQ(pooled.summary.game_name, "The Game");
    EXPECT_EQ(pooled.summary.source, "MangoHud");
    EXPECT_EQ(pooled.summary.hardware.gpu, "other gpu");
    EXPECT_EQ(pooled.summary.started_at_ms, passes[1].summary.started_at_ms);
    // Warnings are numbered by place in the whole set, counting the excluded pass, so the first
    // kept one is "Pass 2". The third pass is kept, whatever its warning text says.
    EXPECT_EQ(pooled.summary.warnings, (std::vector<std::string>{"Pass 2: frames lost", "Pass 3: left out anyway"}));

    // Weighted by each pass's time (3 : 1), the highest peak, the third pass's points after the second's.
    const auto& temp = pooled.sensors.front();
    EXPECT_EQ(temp.key, "gpu_temp");
    EXPECT_DOUBLE_EQ(temp.average, (70 * 3 + 50) / 4.0);
    EXPECT_DOUBLE_EQ(temp.peak, 90);
    ASSERT_EQ(temp.points.size(), passes[1].sensors.front().points.size() * 2);
    // Index 25 is the first point after the second pass's 25. It sits at 12.345 s because the
    // third pass's clock is moved on by the length of the pass before it.
    EXPECT_FLOAT_EQ(temp.points[25].secs, static_cast<float>(12.345));
    EXPECT_TRUE(std::ranges::is_sorted(temp.points, {}, &fps_monitor::SensorPoint::secs));
}

TEST(SensorBlob, PacksSmallAndRefusesDamage) {
    const auto sensors = test::sample_capture(3, 10).sensors;
    const auto bytes = pack_sensors(sensors);
    EXPECT_EQ(unpack_sensors(bytes), sensors);
    // A layout byte, about 40 bytes a sensor, then 6 bytes a point at most (26 points).
    EXPECT_LE(bytes.size(), 1 + 2 * 40 + 6 * std::size_t{26});
    EXPECT_TRUE(pack_sensors({}).empty());
    EXPECT_EQ(unpack_sensors({}), std::vector<fps_monitor::SensorSeries>{});
    // Tries each shorter length from 1 up; length 0 is left out because empty bytes are a valid
    // empty list. A cut right after the layout byte also reads as an empty list.
    for (std::size_t length = 1; length < bytes.size(); ++length) {
        const auto cut = unpack_sensors(std::span(bytes).first(length));
        // A cut between two sensors is a shorter list, not damage; anywhere else it is.
        EXPECT_TRUE(!cut || cut->empty() || (cut->size() == 1 && cut->front() == sensors.front())) << length;
    }
    auto bent = bytes;
    // An unknown layout byte refuses the whole blob, even though the rest is intact.
    bent[0] = std::byte{2};
    EXPECT_FALSE(unpack_sensors(bent));
    // A point count far beyond the bytes (the first sensor's count is after its texts and figures).
    bent = bytes;
    // Skips the layout byte, a length byte and the 8 bytes of "gpu_temp", a length byte and 3
    // bytes of unit, then three 8-byte figures: offset 38. A change to the packed layout or to the
    // sample's first sensor moves it.
    const std::size_t count_at = 1 + 1 + 8 + 1 + 3 + 3 * 8;
    bent[count_at] = std::byte{0xFF};
    // One count byte becomes three. Read as seven bits a byte, low bits first, FF FF 7F is
    // 2,097,151 points, which the remaining bytes cannot hold.
    bent.insert(bent.begin() + static_cast<std::ptrdiff_t>(count_at) + 1, {std::byte{0xFF}, std::byte{0x7F}});
    EXPECT_FALSE(unpack_sensors(bent));
}

// Elapsed time includes the frame's own: 16.7 + 8.25 = 24.95. The rate is 1000 / frame time,
// rounded to three decimals with trailing zeros dropped, so 1000 / 16.7 = 59.8802 prints as 59.88.
// No frames still give the header.
TEST(CaptureCsv, HeaderThenOneLinePerFrame) {
    const std::vector<float> frames = {16.7F, 8.25F, 1000.0F};
    EXPECT_EQ(capture_csv(frames), "frame,elapsed_ms,frame_time_ms,fps\n"
                                   "1,16.7,16.7,59.88\n"
                                   "2,24.95,8.25,121.212\n"
                                   "3,1024.95,1000,1\n");
    EXPECT_EQ(capture_csv({}), "frame,elapsed_ms,frame_time_ms,fps\n");
}

TEST(ExportFileName, KeepsOnlyPlainCharactersAndTheTimeInUtc) {
#ifndef _WIN32
    // The name's time is UTC whatever the machine's zone (eight hours ahead here).
    const char* zone = std::getenv("TZ");
    // Copied because the setenv below may invalidate the pointer getenv returned. Afterwards zone
    // is only tested for null, to tell a variable that was unset from one that was empty.
    const std::string saved = zone != nullptr ? zone : "";
    ::setenv("TZ", "LRV-8", 1);
    ::tzset();
#endif
    CaptureSummary summary;
    summary.id = 42;
    summary.started_at_ms = 1'765'875'045'678; // 2025-12-16 08:50:45 UTC
    // Replacement goes byte by byte: the two Chinese characters take six bytes in UTF-8 and the
    // space one, hence seven underscores. Slashes are replaced too, so the name cannot lead into
    // another folder. An empty name or ".." falls back to "capture".
    for (const auto& [process, expected] : std::vector<std::pair<std::string, std::string>>{
             {"cs2.exe", "lorvane-cs2.exe-20251216-085045-42.csv"},
             {"../../etc/passwd", "lorvane-.._.._etc_passwd-20251216-085045-42.csv"},
             {"游戏 x.exe", "lorvane-_______x.exe-20251216-085045-42.csv"},
             {"", "lorvane-capture-20251216-085045-42.csv"},
             {"..", "lorvane-capture-20251216-085045-42.csv"},
         }) {
        summary.stats.process_name = process;
        EXPECT_EQ(export_file_name(summary), expected) << process;
    }
#ifndef _WIN32
    // The zone belongs to the whole process, so it is put back for the tests that follow.
    zone != nullptr ? ::setenv("TZ", saved.c_str(), 1) : ::unsetenv("TZ");
    ::tzset();
#endif
}

// With a.csv and a (2).csv taken, the search goes on to a (3).csv. Numbering starts at 2, and the
// number goes before the extension.
TEST(WriteFreeFile, NeverReplacesAFile) {
    const test::TempDir dir;
    dir.write("a.csv", "old");
    dir.write("a (2).csv", "old 2");
    const auto first = write_free_file(dir.path(), "a.csv", "new");
    ASSERT_TRUE(first) << export_error_text(first.error());
    EXPECT_EQ(first->filename(), "a (3).csv");
    std::ifstream in(dir.path() / "a.csv");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old");
    // Unlike the search above, this call tries the one path given and reports that it is taken.
    const auto exists = write_new_file(dir.path() / "a.csv", "x");
    ASSERT_FALSE(exists);
    EXPECT_EQ(exists.error().kind, ExportError::Kind::exists);
    EXPECT_EQ(exists.error().path, dir.path() / "a.csv");
    // A failure other than a taken name ends the search at once.
    const auto missing = write_free_file(dir.path() / "no" / "such", "b.csv", "x");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, ExportError::Kind::other);
    EXPECT_EQ(missing.error().path, dir.path() / "no" / "such" / "b.csv");
    EXPECT_FALSE(missing.error().reason.empty());
}

// The texts the user reads are the ones the export always gave.
TEST(ExportError, TextsAsTheUserReadsThem) {
    using Kind = ExportError::Kind;
    const std::filesystem::path file = "/d/a.csv";
    // For names_taken the fields hold other things: path is the folder and reason the wanted file
    // name. For the kinds exists, disk_full and read_only the reason is empty and the text is
    // fixed; for other the reason is shown as it stands.
    const struct {
        ExportError error;
        std::string text;
    } cases[] = {
        {{Kind::exists, file, ""}, "Cannot export to /d/a.csv: a file of that name exists"},
        {{Kind::disk_full, file, ""}, "Cannot export to /d/a.csv: the disk is full"},
        {{Kind::read_only, file, ""}, "Cannot export to /d/a.csv: the folder is read-only or cannot be written"},
        {{Kind::other, file, "No such file or directory"}, "Cannot export to /d/a.csv: No such file or directory"},
        {{Kind::names_taken, "/d", "a.csv"}, "Cannot export: a.csv and 999 other names in /d are taken"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(export_error_text(c.error), c.text);
    }
}

// $HOME is replaced by the given home, and a value that is not absolute counts as no setting. The
// key must match whole, so XDG_DOWNLOAD_DIRX is not taken for it. "$HOME/" must lose its slash,
// since paths with and without one compare unequal. The last line needs no line end.
TEST(UserDirs, DownloadFolderFromTheFile) {
    const std::filesystem::path home = "/home/ann";
    const struct {
        std::string text;
        std::optional<std::filesystem::path> expected;
    } cases[] = {
        {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOWNLOAD_DIR=\"$HOME/Téléchargements\"\n",
         home / "Téléchargements"},
        {"XDG_DOWNLOAD_DIR=\"/data/dl\"", std::filesystem::path("/data/dl")},
        {"XDG_DOWNLOAD_DIR=\"$HOME/\"", home},
        {"XDG_DOWNLOAD_DIR=relative\n", std::nullopt},
        {"XDG_DOWNLOAD_DIR=\"relative/dir\"\n", std::nullopt},
        {"XDG_DOWNLOAD_DIRX=\"$HOME/x\"\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_user_dir(c.text, "XDG_DOWNLOAD_DIR", home), c.expected) << c.text;
    }
}

} // namespace
} // namespace lorvane::history
