// The capture reader over real PresentMon files and hand-made edge cases.
#include "frames/capture_parser.hpp"

#include "random_text.hpp"
#include "support/process.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numeric>
#include <random>
#include <ranges>

namespace lorvane::fps_monitor {
namespace {

// Feeds the text in one piece to a fresh parser. A last line without its line feed gives no frame,
// so callers end their text with one.
std::vector<float> parse_all(std::string_view text, std::string_view process_name) {
    CaptureParser parser(process_name);
    std::vector<float> out;
    parser.feed(text, out);
    return out;
}

// Expected figures from python3's csv module: rows of the process (".exe" and
// letter case ignored; "" keeps all), float(MsBetweenPresents) > 0; sum rounded to 3 places.
TEST(CaptureParser, ReadsTheRealFiles) {
    const struct {
        const char* file;
        const char* process;
        FrameColumn layout;
        std::size_t frames;
        float first;
        float last;
        double sum;
    } cases[] = {
        {"cfx_PresentMonTestOutputFilename_FarCryNewDawn.csv", "FarCryNewDawn.exe", FrameColumn::ms_between_presents,
         1171, 16.811f, 12.547f, 15255.999},
        {"pm-v1.6.0_gold_test_case_0.csv", "Presenter.exe", FrameColumn::ms_between_presents, 169, 2.351f, 15.581f,
         2723.347},
        {"pm-v1.6.0_gold_test_case_0.csv", "", FrameColumn::ms_between_presents, 381, 16.338f, 368.445f, 8196.612},
        {"pm-main_gold_test_case_5.csv", "PresentBench", FrameColumn::ms_between_presents, 265, 11.0622f, 11.1287f,
         2980.14},
        {"pm-main_gold_test_case_5.csv", "STEAMWEBHELPER.EXE", FrameColumn::ms_between_presents, 24, 12.7692f, 16.3018f,
         404.599},
        {"pm-main_gold_test_case_5.csv", "", FrameColumn::ms_between_presents, 647, 17.5923f, 16.6808f, 9351.566},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " / " + c.process);
        const std::string text = lorvane::test::capture_fixture_text(c.file);
        CaptureParser parser(c.process);
        std::vector<float> out;
        parser.feed(text, out);
        EXPECT_EQ(parser.layout(), c.layout);
        // Stops this test on a wrong count, which also keeps front and back from being called on
        // an empty vector.
        ASSERT_EQ(out.size(), c.frames);
        EXPECT_FLOAT_EQ(out.front(), c.first);
        EXPECT_FLOAT_EQ(out.back(), c.last);
        // The 0.0 start value makes the sum a double; starting from a float would pile up rounding
        // errors over a thousand frames. The margin covers the rounding of the frames and of the
        // expected sum.
        EXPECT_NEAR(std::accumulate(out.begin(), out.end(), 0.0), c.sum, 0.01);
        EXPECT_EQ(parser.consumed(), text.size()); // every file ends with a line feed
    }
}

TEST(CaptureParser, AnySplitIntoFeedsGivesTheSameFrames) {
    std::string text = lorvane::test::capture_fixture_text("pm-main_gold_test_case_5.csv"); // BOM, CRLF added below
    // After the insertion the line feed sits at at + 1, so the search goes on from at + 2; from at
    // + 1 it would find the same one for ever.
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2)) {
        text.insert(at, "\r");
    }
    const auto whole = parse_all(text, "dwm.exe");
    // A fixed count, so that the comparisons below cannot pass by matching empty with empty.
    ASSERT_EQ(whole.size(), 358u);
    // Chunks of one byte cut inside the byte order mark, between CR and LF and within each number;
    // the larger ones mix whole and partial lines in a feed.
    for (const std::size_t chunk : {1u, 2u, 3u, 7u, 100u, 4096u}) {
        CaptureParser parser("dwm.exe");
        std::vector<float> out;
        for (std::size_t at = 0; at < text.size(); at += chunk) {
            parser.feed(std::string_view(text).substr(at, chunk), out);
        }
        EXPECT_EQ(out, whole) << "chunk " << chunk;
    }
}

TEST(CaptureParser, EdgeCases) {
    // Holds 29 fields, indexes 0 to 28, and ends with a comma, so whatever is appended becomes
    // field 29. An appended 50 is read as a rate: 1000 / 50 = 20 ms.
    const std::string fixed_row = "a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p,q,r,s,t,u,v,w,x,y,z,0,1,2,";
    // Unusable rows are dropped one by one and do not stop the reading. One ".exe" is ignored when
    // names are compared: "g" matches "g.exe", but "g.exe.exe" is left with "g.exe" and does not.
    // An empty process name keeps all rows. In the two-column layout 0 + 4 is a frame, whereas 0 +
    // 0 and NA + 4 are not.
    const struct {
        const char* name;
        std::string text;
        std::string process;
        std::vector<float> frames;
        FrameColumn layout;
    } cases[] = {
        {"bom and lines before the header",
         "\xEF\xBB\xBF"
         "PresentMon log\nsome,thing\nApplication,MsBetweenPresents\ng.exe,16.5\n",
         "g.exe",
         {16.5f},
         FrameColumn::ms_between_presents},
        {"column name in any case",
         "Application,msbetweenpresents\ng.exe,10\n",
         "g.exe",
         {10.0f},
         FrameColumn::ms_between_presents},
        {"MsBetweenPresents wins over FrameTime",
         "FrameTime,MsBetweenPresents\n5,10\n",
         "",
         {10.0f},
         FrameColumn::ms_between_presents},
        {"FrameTime", "Application,FrameTime\ng.exe,8.25\n", "g", {8.25f}, FrameColumn::frame_time},
        {"CPUBusy + CPUWait",
         "Application,CPUBusy,CPUWait\ng.exe,10,6.5\ng.exe,0,4\ng.exe,NA,4\ng.exe,0,0\n",
         "g",
         {16.5f, 4.0f},
         FrameColumn::cpu_busy_wait},
        {"values that are no frame time",
         "MsBetweenPresents\nNA\n0\n-5\ninf\nnan\n1e400\n 16\n16 \n16fps\n\n1e-50\n+-5\n+16\n16\n",
         "",
         {16.0f, 16.0f},
         FrameColumn::ms_between_presents},
        {"frame times outside (0, 60000] ms",
         "MsBetweenPresents\n3e38\n1e-45\n60000.5\n60000\n0.001\n",
         "",
         {60000.0f, 0.001f},
         FrameColumn::ms_between_presents},
        {"a frame rate giving a frame time outside (0, 60000] ms",
         fixed_row + "0.00001\n" + fixed_row + "1e46\n" + fixed_row + "50\n",
         "",
         {20.0f},
         FrameColumn::fixed_rate},
        {"short rows",
         "Application,X,MsBetweenPresents\ng.exe,1\ng.exe\ng.exe,1,12\n",
         "g.exe",
         {12.0f},
         FrameColumn::ms_between_presents},
        {"other processes, with or without .exe, any case",
         "Application,MsBetweenPresents\ng.exe,1\nG.EXE,2\ng,3\ngx.exe,4\ndwm.exe,5\ng.exe.exe,6\n",
         "G.exe",
         {1.0f, 2.0f, 3.0f},
         FrameColumn::ms_between_presents},
        {"rows without a name are a process of their own",
         "Application,MsBetweenPresents\n,1\ng.exe,2\n,3\n",
         "(unnamed)",
         {1.0f, 3.0f},
         FrameColumn::ms_between_presents},
        {"unicode letter case",
         "Application,MsBetweenPresents\n\xC3\x84pfel.EXE,7\n",
         "\xC3\xA4PFEL",
         {7.0f},
         FrameColumn::ms_between_presents},
        {"no Application column keeps every row",
         "MsBetweenPresents\n3\n4\n",
         "g.exe",
         {3.0f, 4.0f},
         FrameColumn::ms_between_presents},
        {"invalid UTF-8 line skipped",
         "Application,MsBetweenPresents\ng.exe,1\xff\ng\xC3.exe,2\ng.exe,3\n",
         "",
         {3.0f},
         FrameColumn::ms_between_presents},
        {"CRLF", "Application,MsBetweenPresents\r\ng.exe,12.5\r\n", "g.exe", {12.5f}, FrameColumn::ms_between_presents},
        {"no header: field 29 is the rate",
         "PresentMon\n" + fixed_row + "50\n" + fixed_row + "NA\n" + fixed_row + "0\n" + fixed_row + "200,extra\na,b\n",
         "",
         {20.0f, 5.0f},
         FrameColumn::fixed_rate},
        {"no header and no usable row", fixed_row + "x\nshort,row\n", "", {}, FrameColumn::unknown},
    };
    for (const auto& c : cases) {
        CaptureParser parser(c.process);
        std::vector<float> out;
        parser.feed(c.text, out);
        EXPECT_EQ(out, c.frames) << c.name;
        // The layout is checked as well, since equal frames could come from the wrong column; it
        // stays unknown when neither a header nor a usable row was seen.
        EXPECT_EQ(parser.layout(), c.layout) << c.name;
    }
}

// The row is split eight bytes at a time: commas at every place within a word and across words.
TEST(CaptureParser, ColumnsFoundWhereverTheCommasFall) {
    // Up to 17 characters of padding moves the commas through more than two eight-byte words, so
    // each offset within a word occurs.
    for (std::size_t pad = 0; pad <= 17; ++pad) {
        const std::string filler(pad, 'x');
        const std::string value = std::to_string(pad + 1) + ".25";
        // In the first row another field follows the value; in the second the line feed ends it
        // directly, so both ways of ending a number are covered.
        const std::string text = "A,,Application,B,MsBetweenPresents,C\n" + filler + ",,g.exe," + filler + "," + value +
                                 "," + filler + "\n" + filler + ",,g.exe," + filler + "," + value + "\n";
        // A quarter is exact in binary, so the frames can be compared for equality.
        const float expected = static_cast<float>(pad + 1) + 0.25f;
        EXPECT_EQ(parse_all(text, "g.exe"), (std::vector<float>{expected, expected})) << pad;
        // The name is compared at each alignment too: a misplaced field start could let the wrong
        // process through.
        EXPECT_EQ(parse_all(text, "other.exe"), std::vector<float>{}) << pad;
    }
}

// Random rows of every kind, in three layouts and five ways of feeding them, against a
// plain reading: split at every comma, the number read by from_chars.
TEST(CaptureParser, RowsOfEveryKindAsAPlainReadingGivesThem) {
    // The columns stand in differing orders: name before value, name last after the value, and a
    // value made of two columns. The indexes count from 0 and must agree with the header text.
    const struct {
        const char* header;
        std::size_t application;
        std::size_t value;
        std::size_t wait; // the CPUWait column, for the layout that adds it; 0 for none
    } layouts[] = {
        {"Application,ProcessID,SwapChainAddress,Runtime,SyncInterval,PresentFlags,AllowsTearing,PresentMode,Dropped,"
         "TimeInSeconds,MsBetweenPresents,MsBetweenDisplayChange,MsInPresentAPI",
         0, 10, 0},
        {"ProcessID,FrameTime,Runtime,Application", 3, 1, 0},
        {"Application,ProcessID,CPUStartTime,CPUBusy,CPUWait,GPULatency", 0, 3, 4},
    };
    // The first three are the wanted process. The one with the 0xFF byte makes its whole line
    // invalid.
    const std::string names[] = {"game.exe", "GAME.EXE", "game", "other.exe", "\xC3\x84pfel.exe", "gam\xff.exe", ""};
    // Mixes refused forms with odd but valid ones: "1e1" is 10, "5." is 5 and "+3" is 3, while
    // "7.5.1" and "." are no numbers.
    const std::string values[] = {"NA", "0", "-5", "1e1", "7.5.1", "", ".", "5.", "12345678901234567.5", "+3"};
    // A fixed seed, so a failing row comes back when the same build runs again.
    std::mt19937 random(17);
    const auto digits = [&](std::size_t count) { return lorvane::test::random_digits(random, count); };
    const auto number = [&](std::size_t value_form) {
        // About one number in six is an odd form from the table; the others have one to three
        // digits and, three times in four, a fraction of up to nine.
        return random() % 6 == 0 ? values[value_form % std::size(values)]
                                 : digits(1 + random() % 3) + (random() % 4 != 0 ? "." + digits(1 + random() % 9) : "");
    };
    // The plain reading: from_chars over the whole field ("+" allowed), finite.
    const auto read = [](std::string_view field) -> std::optional<double> {
        // from_chars accepts a minus but no plus, so one plus is removed first. "+-5" then reads
        // as -5 and is turned down later for being negative.
        field.remove_prefix(field.starts_with('+') ? 1 : 0);
        double value = 0;
        const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
        // The end has to be the field's end: for "7.5.1" the reading stops after "7.5", so the
        // field is refused.
        return error == std::errc{} && end == field.data() + field.size() ? std::optional(value) : std::nullopt;
    };
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.header);
        const std::size_t columns =
            static_cast<std::size_t>(std::ranges::count(std::string_view(layout.header), ',')) + 1;
        std::string text = std::string(layout.header) + "\n";
        std::vector<float> expected;
        for (int i = 0; i < 6'000; ++i) {
            std::vector<std::string> fields(columns);
            for (std::size_t c = 0; c < columns; ++c) {
                fields[c] = digits(random() % 12);
            }
            // Overwrites the filler digits, so the name and value columns must be set after the
            // loop.
            fields[layout.application] = names[random() % std::size(names)];
            fields[layout.value] = number(random());
            if (layout.wait != 0) {
                fields[layout.wait] = number(random());
            }
            // About one row in twelve keeps just its first 1 to columns fields, and may lose the
            // name, the value or neither.
            const std::size_t kept = random() % 12 == 0 ? random() % columns + 1 : columns; // some rows cut short
            std::string row;
            for (std::size_t c = 0; c < kept; ++c) {
                row += (c == 0 ? "" : ",") + fields[c];
            }
            // Now and then a line out of the ordinary.
            if (const auto kind = random() % 600; kind < 10) {
                row.clear(); // blank
            } else if (kind < 20) {
                row += "\r"; // a Windows line end
            } else if (kind < 30) {
                row += ",\xE2\x82\xAC"; // valid UTF-8 beyond ASCII
            } else if (kind < 40) {
                row += ",\xFF"; // not UTF-8: no frame, whatever the row holds
            } else if (kind == 40) {
                // The comma and the filler alone exceed the limit by one byte, so the row is
                // over-long even if it was cut short.
                row += "," + std::string(max_line_bytes, 'x'); // over-long: skipped
            }
            text += row + "\n";
            // Looking for 0xFF is enough, as it is the one invalid byte the generator uses; the
            // other non-ASCII text is well formed. Such rows still go into the text and add
            // nothing to the expected frames.
            if (row.size() > max_line_bytes || row.find('\xFF') != std::string::npos) {
                continue;
            }
            std::string_view line = row;
            // The size check above counts the carriage return, but it must be gone before
            // splitting or it would stick to the last field.
            line.remove_suffix(line.ends_with('\r') ? 1 : 0);
            std::vector<std::string_view> parts;
            for (const auto part : std::views::split(line, ',')) {
                parts.emplace_back(part.begin(), part.end());
            }
            // The largest index needed must be below the number of parts: with the name at index
            // 3, a row needs four. A blank row drops out here too.
            if (parts.size() <= std::max({layout.application, layout.value, layout.wait})) {
                continue; // a column is missing
            }
            const std::string_view name = parts[layout.application];
            if (name != "game.exe" && name != "GAME.EXE" && name != "game") {
                continue;
            }
            const auto value = read(parts[layout.value]);
            // Layouts without a wait column get 0, which leaves the sum below unchanged.
            const auto wait = layout.wait != 0 ? read(parts[layout.wait]) : std::optional(0.0);
            // A CPUBusy or CPUWait of 0 is a frame when the other is above 0.
            const bool usable = value && wait && (layout.wait != 0 ? *value >= 0 && *wait >= 0 : *value > 0);
            // The addition is done in double and rounded to float once; adding two floats could
            // differ in the last bit and break the exact comparison.
            const auto frame = usable ? static_cast<float>(*value + *wait) : 0.0f;
            // An unusable row carries 0, which isnormal rejects along with infinities, NaN and
            // values too small for a normal float.
            if (std::isnormal(frame) && frame > 0 && frame <= max_frame_time_ms) {
                expected.push_back(frame);
            }
        }
        // The same text is fed from byte by byte up to all at once, so a row's result must not
        // depend on where a feed ends.
        for (const std::size_t chunk :
             {std::size_t{1}, std::size_t{7}, std::size_t{100}, std::size_t{4096}, text.size()}) {
            CaptureParser parser("Game.exe");
            std::vector<float> out;
            for (std::size_t at = 0; at < text.size(); at += chunk) {
                parser.feed(std::string_view(text).substr(at, chunk), out);
            }
            ASSERT_EQ(out, expected) << "chunk " << chunk;
            // Skipped lines count as consumed too; otherwise a reader resuming from this offset
            // would read them again.
            EXPECT_EQ(parser.consumed(), text.size()) << "chunk " << chunk;
        }
    }
}

TEST(CaptureParser, AnUnfinishedLastLineWaitsForItsLineFeed) {
    const std::string head = "Application,MsBetweenPresents\r\ng.exe,10\r\n";
    CaptureParser parser("g.exe");
    std::vector<float> out;
    parser.feed(head + "g.exe,2", out); // "2" could still become "25"
    EXPECT_EQ(out, std::vector<float>{10.0f});
    // Consumed stops at the last complete line, not at the end of the bytes fed, which makes it
    // the offset to resume from.
    EXPECT_EQ(parser.consumed(), head.size());

    // As a reader resumes after a pass: the partial line is read again whole.
    parser.drop_partial();
    // Without the drop before it, the kept "g.exe,2" would be joined to this text and spoil the
    // row.
    parser.feed("g.exe,25\r\ng.exe,3", out);
    EXPECT_EQ(out, (std::vector<float>{10.0f, 25.0f}));
    parser.feed("0\n", out); // or continues in the same pass
    EXPECT_EQ(out, (std::vector<float>{10.0f, 25.0f, 30.0f}));
    // 10 bytes for "g.exe,25" with its CR and LF, and 9 for "g.exe,30" with its LF, although the
    // latter came in two feeds.
    EXPECT_EQ(parser.consumed(), head.size() + 19);

    parser.reset(); // a replaced file: its header is looked for again
    parser.feed("FrameTime\n4\n", out);
    // The parser appends to out and does not clear it, even after a reset, so the new frame is the
    // last one.
    EXPECT_EQ(out.back(), 4.0f);
    EXPECT_EQ(parser.layout(), FrameColumn::frame_time);
}

} // namespace
} // namespace lorvane::fps_monitor
