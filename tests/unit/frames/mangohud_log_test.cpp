// MangoHud's log over the real 0.6.8 logs, the 0.7 and 0.8 layouts, and the
// cases a live or damaged log brings.
#include "frames/csv_fields.hpp"
#include "frames/frame_source.hpp"
#include "frames/mangohud_log.hpp"

#include "random_text.hpp"
#include "support/process.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <numeric>
#include <random>
#include <ranges>

namespace lorvane::fps_monitor {
namespace {

constexpr std::string_view header_068 =
    "fps,frametime,cpu_load,gpu_load,cpu_temp,gpu_temp,gpu_core_clock,gpu_mem_clock,gpu_vram_used,gpu_power,"
    "ram_used,elapsed\n";

// Expected figures from python3: rows of the last section, frametime by column
// name (microseconds in 0.6.8), duration = elapsed span + the first frame time.
TEST(MangoHudLog, ReadsEveryLayout) {
    const struct {
        const char* file;
        FrameTimeUnit unit;
        std::size_t frames;
        float first;
        float last;
        double sum;
        double duration;
    } cases[] = {
        {"mangohud-0.6.8-vkcube.csv", FrameTimeUnit::microseconds, 342, 4.867F, 5.525F, 1815.053, 1.814383026},
        {"mangohud-0.6.8-glxgears.csv", FrameTimeUnit::microseconds, 535, 1.402F, 1.381F, 817.884, 0.818240544},
        {"mangohud-0.7-layout.csv", FrameTimeUnit::milliseconds, 240, 7.99391F, 8.19279F, 1685.7045, 1.685704504},
        {"mangohud-0.8-layout-two-sections.csv", FrameTimeUnit::milliseconds, 300, 4.28346F, 4.76018F, 1250.9911,
         1.250991087},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        MangoHudLogReader reader;
        reader.feed(lorvane::test::capture_fixture_text(c.file));
        EXPECT_EQ(reader.unit(), c.unit);
        const auto frames = parse_mangohud_log(lorvane::test::capture_fixture_text(c.file));
        ASSERT_TRUE(frames.has_value()) << frames.error();
        ASSERT_EQ(frames->frame_times.size(), c.frames);
        EXPECT_FLOAT_EQ(frames->frame_times.front(), c.first);
        EXPECT_FLOAT_EQ(frames->frame_times.back(), c.last);
        EXPECT_NEAR(std::accumulate(frames->frame_times.begin(), frames->frame_times.end(), 0.0), c.sum, 0.01);
        ASSERT_TRUE(frames->duration_secs.has_value());
        EXPECT_NEAR(*frames->duration_secs, c.duration, 1e-6);
    }
}

TEST(MangoHudLog, AnyChunkingGivesTheSameFrames) {
    const std::string text = lorvane::test::capture_fixture_text("mangohud-0.8-layout-two-sections.csv");
    const auto whole = parse_mangohud_log(text);
    ASSERT_TRUE(whole.has_value());
    for (const std::size_t chunk : {1UL, 7UL, 64UL, 4096UL}) {
        MangoHudLogReader reader;
        for (std::size_t at = 0; at < text.size(); at += chunk) {
            reader.feed(std::string_view(text).substr(at, chunk));
        }
        EXPECT_EQ(reader.frames_in_ms().frame_times, whole->frame_times) << chunk;
        // The last row's clock is kept across feeds, also when that row came in pieces.
        EXPECT_EQ(reader.frames_in_ms().duration_secs, whole->duration_secs) << chunk;
        EXPECT_EQ(reader.consumed(), text.size()) << chunk;
    }
}

// Rows are read back to back a block at a time, and any line out of the ordinary is left
// to the line-by-line reader: random rows of every kind, against a plain reading.
TEST(MangoHudLog, RowsOfEveryKindAsAPlainReadingGivesThem) {
    std::mt19937 random(12);
    const auto digits = [&](std::size_t count) { return lorvane::test::random_digits(random, count); };
    const std::string frametimes[] = {"NA", "0", "-5", "1e1", "7.5.1", "", "12345678901234567.5", ".", "5."};
    std::string text = "fps,cpu_load,frametime,elapsed\n";
    std::vector<float> expected;
    std::vector<int> elapsed_of_expected;
    for (int i = 0; i < 20'000; ++i) {
        // Below 100 ms against an fps below 300: milliseconds by the unit rule.
        std::string frametime = digits(1 + random() % 2) + (random() % 3 != 0 ? "." + digits(1 + random() % 9) : "");
        if (random() % 8 == 0) {
            frametime = frametimes[random() % std::size(frametimes)];
        }
        const std::string fps = random() % 50 == 0 ? "nan" : "2" + digits(random() % 3);
        const std::string elapsed = std::to_string(1'000'000 + i);
        std::string row = fps + "," + digits(random() % 20) + "," + frametime + "," + elapsed;
        switch (random() % 40) {
        case 0:
            row = fps;
            break; // too short
        case 1:
            row.clear();
            break; // blank
        case 2:
            row += "\r";
            break; // a Windows line end
        case 3:
            row = fps + "," + std::string(random() % 300, '1') + "," + frametime;
            break; // a long field
        default:
            break;
        }
        text += row + "\n";
        // The plain reading: the third field, as from_chars reads it, in (0, 60000] ms.
        if (row.ends_with('\r')) {
            row.pop_back();
        }
        std::vector<std::string_view> fields;
        for (const auto part : std::views::split(std::string_view(row), ',')) {
            fields.emplace_back(part.begin(), part.end());
        }
        double value = 0;
        if (fields.size() > 2) {
            const auto field = fields[2];
            const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
            if (error == std::errc{} && end == field.data() + field.size() && value > 0 &&
                static_cast<float>(value) <= max_frame_ms) {
                expected.push_back(static_cast<float>(value));
                elapsed_of_expected.push_back(i);
            }
        }
    }
    for (const std::size_t chunk :
         {std::size_t{1}, std::size_t{17}, std::size_t{100}, std::size_t{4096}, text.size()}) {
        MangoHudLogReader reader;
        for (std::size_t at = 0; at < text.size(); at += chunk) {
            reader.feed(std::string_view(text).substr(at, chunk));
        }
        ASSERT_EQ(reader.unit(), FrameTimeUnit::milliseconds);
        const auto frames = reader.frames_in_ms();
        ASSERT_EQ(frames.frame_times, expected) << chunk;
        const double span_ns = elapsed_of_expected.back() - elapsed_of_expected.front();
        EXPECT_NEAR(*frames.duration_secs, span_ns / 1e9 + expected.front() / 1000.0, 1e-12) << chunk;
    }
}

// A log as MangoHud 0.7 writes it (frametime in ms, elapsed in ns since logging started)
// of frames of these lengths: a row a frame, or with `interval_ms` a row each interval,
// as a logging thread on a timer writes it, holding the last frame finished by then. A
// negative length is a frame whose row has no usable frame time.
struct TestLog {
    std::string text;
    std::size_t rows = 0;
};
TestLog log_of(const std::vector<double>& frames_ms, double interval_ms = 0) {
    TestLog log{"os,cpu,gpu,ram,kernel,driver,cpuscheduler\nLinux,cpu,,1,6,Mesa,\nfps,frametime,cpu_load,elapsed\n"};
    const auto row = [&log](double frame_ms, double at_ms) {
        const std::string frametime = frame_ms > 0 ? std::to_string(frame_ms) : std::string("NA");
        log.text += std::to_string(1000.0 / std::abs(frame_ms)) + "," + frametime + ",12," +
                    std::to_string(std::llround(at_ms * 1e6)) + "\n";
        ++log.rows;
    };
    std::vector<double> ends_ms;
    for (const double frame_ms : frames_ms) {
        ends_ms.push_back((ends_ms.empty() ? 0 : ends_ms.back()) + std::abs(frame_ms));
    }
    if (interval_ms == 0) {
        for (std::size_t i = 0; i < frames_ms.size(); ++i) {
            row(frames_ms[i], ends_ms[i]);
        }
        return log;
    }
    // The timer's sleep runs a little over the interval.
    std::size_t ended = 0;
    for (double tick_ms = interval_ms; tick_ms <= ends_ms.back(); tick_ms += interval_ms + 0.1) {
        for (; ended < ends_ms.size() && ends_ms[ended] <= tick_ms; ++ended) {
        }
        if (ended > 0) {
            row(frames_ms[ended - 1], tick_ms);
        }
    }
    return log;
}

std::vector<double> repeated(std::initializer_list<double> pattern, std::size_t frames) {
    std::vector<double> out;
    while (out.size() < frames) {
        out.insert(out.end(), pattern);
    }
    out.resize(frames);
    return out;
}

// A row a frame steps the log's clock by each frame's own time, however uneven; rows at
// an interval step by the interval. Logs long enough to go past the rows probed one by
// one are read in bulk after them.
TEST(MangoHudLog, RowsWrittenAtAnIntervalAreSamples) {
    std::vector<double> rising; // a game from 200 down to 25 fps and back
    for (int i = 0; i < 4000; ++i) {
        rising.push_back(22.5 - 17.5 * std::cos(i / 300.0));
    }
    std::vector<double> hitches = repeated({16.7}, 3000);
    for (const std::size_t at : {100U, 700U, 701U, 1500U, 2900U}) {
        hitches[at] = 300;
    }
    const struct {
        const char* name;
        std::vector<double> frames_ms;
        double interval_ms;
        std::uint32_t sampled_ms; // 0: a row a frame
    } cases[] = {
        {"a row a frame at 60 fps", repeated({16.7}, 600), 0, 0},
        {"a row a frame, a 120 ms hitch every tenth frame", repeated({6, 6, 6, 6, 6, 6, 6, 6, 6, 120}, 3000), 0, 0},
        {"a row a frame, alternating 5 and 45 ms", repeated({5, 45}, 600), 0, 0},
        {"a row a frame, every other row unreadable", repeated({8, -8}, 900), 0, 0},
        {"a row a frame at 1100 fps", repeated({0.9}, 3000), 0, 0},
        {"a row a frame, from 200 to 25 fps", rising, 0, 0},
        {"every 100 ms at 144 fps", repeated({6.94}, 43'200), 100, 100},
        {"every 100 ms at 60 fps with a few 300 ms hitches", hitches, 100, 100},
        {"every 100 ms, from 200 to 25 fps", rising, 100, 100},
        {"every 500 ms at 30 fps", repeated({33.3}, 900), 500, 500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TestLog log = log_of(c.frames_ms, c.interval_ms);
        const auto frames = parse_mangohud_log(log.text);
        ASSERT_TRUE(frames.has_value()) << frames.error();
        if (c.sampled_ms == 0) {
            EXPECT_EQ(frames->sampled, std::nullopt);
            continue;
        }
        ASSERT_TRUE(frames->sampled.has_value());
        EXPECT_EQ(frames->sampled->interval_ms, c.sampled_ms);
        EXPECT_EQ(frames->sampled->rows, log.rows);
        EXPECT_EQ(frames->frame_times.size(), log.rows);
    }
}

// MangoHud 0.6.8's own logs, every frame, and one of them cut to the rows its default
// log_interval=100 would have kept: microseconds, and too few rows to read in bulk.
TEST(MangoHudLog, RealLogsAtAnIntervalAndAFrameARow) {
    for (const char* file : {"mangohud-0.6.8-vkcube.csv", "mangohud-0.6.8-glxgears.csv", "mangohud-0.7-layout.csv",
                             "mangohud-0.8-layout-two-sections.csv"}) {
        const auto frames = parse_mangohud_log(lorvane::test::capture_fixture_text(file));
        ASSERT_TRUE(frames.has_value()) << file;
        EXPECT_EQ(frames->sampled, std::nullopt) << file;
    }
    const auto sampled =
        parse_mangohud_log(lorvane::test::capture_fixture_text("mangohud-0.6.8-vkcube-every-100ms.csv"));
    ASSERT_TRUE(sampled.has_value());
    ASSERT_TRUE(sampled->sampled.has_value());
    EXPECT_NEAR(sampled->sampled->interval_ms, 100, 2);
    EXPECT_EQ(sampled->sampled->rows, 19U);
    EXPECT_FLOAT_EQ(sampled->frame_times.front(), 4.867F);
}

TEST(MangoHudLog, FollowsALogAsItIsWritten) {
    MangoHudLogReader reader;
    EXPECT_EQ(reader.recent_fps(), std::nullopt);
    reader.feed("os,cpu,gpu,ram,kernel,driver,cpuscheduler\nLinux,cpu,,1,6,Mesa,\n");
    reader.feed(std::string("fps,frametime,cpu_load,elapsed\n"));
    EXPECT_TRUE(reader.has_header());
    EXPECT_EQ(reader.frames(), 0U);
    // 250 frames of 5 ms, the last one unfinished: it waits for its line feed.
    std::string rows;
    for (int i = 1; i <= 250; ++i) {
        rows += "200,5,10," + std::to_string(i * 5000000) + "\n";
    }
    reader.feed(rows + "200,5,1");
    EXPECT_EQ(reader.frames(), 250U);
    EXPECT_EQ(reader.recent_fps(), 200.0); // the last second of frame time
    reader.feed("0,5000000\n");
    EXPECT_EQ(reader.frames(), 251U);
    // A new section (a second capture appended to the same file) starts the count again.
    reader.feed("os,cpu,gpu,ram,kernel,driver,cpuscheduler\n");
    EXPECT_FALSE(reader.has_header());
    EXPECT_EQ(reader.frames(), 0U);
}

// The live figure is a rate, as PresentMon's is: 34 frames of 30 ms cover the last
// second (1020 ms), which is 33.3 fps, not 34 frames; in either unit MangoHud writes.
TEST(MangoHudLog, RecentFpsIsARateOverTheLastSecond) {
    const struct {
        const char* header;
        const char* row;
    } cases[] = {
        {"fps,frametime,elapsed\n", "33,30,0\n"},    // milliseconds (0.7 on)
        {"fps,frametime,elapsed\n", "33,30000,0\n"}, // microseconds (0.6.8)
        {"fps,frametime\n", "0,30000\n"},            // microseconds told by the value alone
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        MangoHudLogReader reader;
        std::string text = c.header;
        for (int i = 0; i < 50; ++i) {
            text += c.row;
        }
        reader.feed(text);
        ASSERT_EQ(reader.frames(), 50U);
        ASSERT_TRUE(reader.recent_fps().has_value());
        EXPECT_NEAR(*reader.recent_fps(), 34 * 1000.0 / 1020.0, 1e-9);
    }
    // The one definition both sources use, on milliseconds as PresentMon hands them.
    const std::vector<float> presentmon(50, 30.0F);
    EXPECT_NEAR(recent_fps(presentmon).value_or(0), 34 * 1000.0 / 1020.0, 1e-9);
    EXPECT_EQ(recent_fps(std::vector<float>{}), std::nullopt);
}

TEST(MangoHudLog, RowsThatGiveNoFrame) {
    std::string text(header_068);
    text += "200,5000,1,0,0,0,0,0,0,0,1,1000\n";     // microseconds: fps x frametime = 1e6
    text += "\n";                                    // blank
    text += "200,NA,1,0,0,0,0,0,0,0,1,2000\n";       // not a number
    text += "200,0,1,0,0,0,0,0,0,0,1,3000\n";        // zero
    text += "200,-5,1,0,0,0,0,0,0,0,1,4000\n";       // negative
    text += "200\n";                                 // too short
    text += "200,60000001,1,0,0,0,0,0,0,0,1,5000\n"; // above 60 s
    text += "200,3e38,1,0,0,0,0,0,0,0,1,6000\n";     // absurd
    text += "100,10000,1,0,0,0,0,0,0,0,1,15000\r\n";
    const auto frames = parse_mangohud_log(text);
    ASSERT_TRUE(frames.has_value());
    EXPECT_EQ(frames->frame_times, (std::vector<float>{5.0F, 10.0F}));
    EXPECT_NEAR(*frames->duration_secs, (15000 - 1000) / 1e9 + 0.005, 1e-12);
    EXPECT_EQ(frames->bad_rows, 6U) << "every row without a usable frame time but the blank line";
    EXPECT_EQ(skipped_warnings(*frames),
              std::vector<std::string>{"6 rows without a frame time between 0 and 60000 ms were skipped"});
}

// Milliseconds (0.6.9 on): the same bound, at 60000 ms exactly.
TEST(MangoHudLog, FrameTimesOutsideTheRangeAreSkipped) {
    const struct {
        const char* frametime;
        bool kept;
    } cases[] = {{"60000", true}, {"60000.5", false}, {"0.001", true}, {"3e38", false}, {"0", false}};
    for (const auto& c : cases) {
        const auto frames = parse_mangohud_log(std::string("fps,frametime,elapsed\n0.1,") + c.frametime + ",100\n");
        ASSERT_TRUE(frames.has_value());
        EXPECT_EQ(frames->frame_times.size(), c.kept ? 1U : 0U) << c.frametime;
        EXPECT_EQ(frames->bad_rows, c.kept ? 0U : 1U) << c.frametime;
    }
}

// A clock that goes backwards gives no negative duration: the frames' sum stands in.
TEST(MangoHudLog, ADurationIsNeverNegative) {
    const auto frames = parse_mangohud_log("fps,frametime,elapsed\n100,10,9000000000\n100,20,4000000000\n");
    ASSERT_TRUE(frames.has_value());
    ASSERT_TRUE(frames->duration_secs.has_value());
    EXPECT_NEAR(*frames->duration_secs, 0.030, 1e-9);
}

TEST(MangoHudLog, UnitByTheRowsNotByTheHeader) {
    const struct {
        const char* rows;
        FrameTimeUnit unit;
    } cases[] = {
        {"144,6944,0\n", FrameTimeUnit::microseconds},
        {"144,6.94444,0\n", FrameTimeUnit::milliseconds},
        {"30,33.3,0\n", FrameTimeUnit::milliseconds},
        {"2000,500,0\n", FrameTimeUnit::microseconds},
        // A 40 ms hitch against a 240 fps average is still milliseconds.
        {"240,40,0\n", FrameTimeUnit::milliseconds},
        // No usable fps: judged by size (a 200 ms-or-more frame is too slow to be real).
        {"0,16.7,0\n", FrameTimeUnit::milliseconds},
        {"0,16700,0\n", FrameTimeUnit::microseconds},
    };
    for (const auto& c : cases) {
        MangoHudLogReader reader;
        reader.feed(std::string("fps,frametime,elapsed\n") + c.rows);
        EXPECT_EQ(reader.unit(), c.unit) << c.rows;
    }
}

TEST(MangoHudLog, Failures) {
    EXPECT_EQ(parse_mangohud_log("").error(), "no MangoHud frame header (fps,frametime,...)");
    EXPECT_EQ(parse_mangohud_log("os,cpu,gpu,ram,kernel,driver,cpuscheduler\nx\n").error(),
              "no MangoHud frame header (fps,frametime,...)");
    // A header without the elapsed column: frames, but no duration of their own.
    const auto no_elapsed = parse_mangohud_log("fps,frametime\n100,10\n");
    ASSERT_TRUE(no_elapsed.has_value());
    EXPECT_EQ(no_elapsed->duration_secs, std::nullopt);
}

// A line too long for a row costs that line only, counted; the rows around it
// stay, in whatever pieces the bytes come.
TEST(MangoHudLog, ALongLineCostsThatLineOnly) {
    const std::string row = "200,5000,1,0,0,0,0,0,0,0,1,1000\n";
    const std::string text = std::string(header_068) + row + std::string(4 * 1024 * 1024, 'x') + "\n" + row +
                             std::string(MangoHudLogReader::max_line + 1, '7') + "\n" + row;
    for (const std::size_t chunk : {std::size_t{1000}, std::size_t{65536}, text.size()}) {
        MangoHudLogReader reader;
        for (std::size_t at = 0; at < text.size(); at += chunk) {
            reader.feed(std::string_view(text).substr(at, chunk));
        }
        const auto frames = reader.frames_in_ms();
        EXPECT_EQ(frames.frame_times, (std::vector<float>{5.0F, 5.0F, 5.0F})) << chunk;
        EXPECT_EQ(frames.long_lines, 2U) << chunk;
        EXPECT_EQ(skipped_warnings(frames), std::vector<std::string>{"2 lines longer than 64 KiB were skipped"});
    }
}

TEST(Decimal, PlainAndGeneralForms) {
    const struct {
        const char* text;
        std::optional<double> value;
    } cases[] = {
        {"4867", 4867.0},      {"5.16947", 5.16947},
        {"0.5", 0.5},          {".5", 0.5},
        {"5.", 5.0},           {"1987452337", 1987452337.0},
        {"+6e1", 60.0},        {"1.23457e+06", 1234570.0},
        {"-3", -3.0},          {"1234567890123456789", 1234567890123456789.0},
        {"", std::nullopt},    {".", std::nullopt},
        {"NA", std::nullopt},  {"nan", std::nullopt},
        {"inf", std::nullopt}, {" 5", std::nullopt},
        {"5 ", std::nullopt},  {"1.2.3", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decimal_number(c.text), c.value) << c.text;
        // Inside a row, with the row going on after it and ending with it.
        for (const std::string& row : {"1," + std::string(c.text) + ",12345678.9", "12345678," + std::string(c.text)}) {
            const auto field = *field_at(row, 1);
            EXPECT_EQ(decimal_number(row, field), c.value) << row;
        }
    }
}

// The quick path must give from_chars's double to the last bit, for every length and point position.
TEST(Decimal, PlainDecimalsAsFromCharsReadsThem) {
    std::mt19937 random(9);
    for (int i = 0; i < 200'000; ++i) {
        std::string text(1 + random() % 18, '0');
        for (auto& c : text) {
            c = static_cast<char>('0' + random() % 10);
        }
        if (random() % 4 != 0) {
            text[random() % text.size()] = '.';
        }
        double expected = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), expected);
        const bool whole = error == std::errc{} && end == text.data() + text.size();
        const auto value = whole ? std::optional(expected) : std::nullopt;
        ASSERT_EQ(decimal_number(text), value) << text;
        // The word-at-a-time reader of a field inside a row, with digits, points and
        // other bytes around the field and anywhere from none to many bytes after it.
        std::string before(random() % 10, '7');
        std::string after(random() % 12, '8');
        for (std::string* side : {&before, &after}) {
            for (auto& c : *side) {
                c = "0123456789.-e "[random() % 14];
            }
        }
        const std::string row = before + "," + text + (random() % 2 == 0 ? "," + after : "");
        ASSERT_EQ(decimal_number(row, std::string_view(row).substr(before.size() + 1, text.size())), value) << row;
    }
}

// Rows are searched eight bytes at a time: fields of every length, on both sides of a word's edge.
TEST(Decimal, FieldsOfARow) {
    for (std::size_t length = 0; length <= 18; ++length) {
        const std::string a(length, 'a');
        const std::string b(length / 2, 'b');
        const std::string row = a + "," + b + ",," + a + "z";
        SCOPED_TRACE(row);
        EXPECT_EQ(field_at(row, 0), a);
        EXPECT_EQ(field_at(row, 1), b);
        EXPECT_EQ(field_at(row, 2), "");
        EXPECT_EQ(field_at(row, 3), a + "z");
        EXPECT_EQ(field_at(row, 4), std::nullopt);
        EXPECT_EQ(last_field(row), a + "z");
        EXPECT_EQ(last_field(row + ","), "");
        EXPECT_EQ(field_at(a, 0), a);
        EXPECT_EQ(field_at(a, 1), std::nullopt);
        EXPECT_EQ(last_field(a), a);
    }
}

TEST(MangoHudLog, RecognisesItsFirstLines) {
    EXPECT_TRUE(is_mangohud_log_start("os,cpu,gpu,ram,kernel,driver,cpuscheduler"));
    EXPECT_TRUE(is_mangohud_log_start("v1"));
    EXPECT_TRUE(is_mangohud_log_start("fps,frametime,cpu_load,gpu_load\r"));
    EXPECT_FALSE(is_mangohud_log_start("Application,ProcessID,SwapChainAddress,Runtime"));
    EXPECT_FALSE(is_mangohud_log_start("fps"));
}

} // namespace
} // namespace lorvane::fps_monitor
