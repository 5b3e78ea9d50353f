// The report as text: what comes from a capture or a set cannot become markup,
// nothing in it can load from elsewhere, figures carry their digits, a
// comparison its differences, a set its passes and their spread, and a long
// capture stays small with its spikes drawn.
#include "history/sample_captures.hpp"
#include "report/report.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <limits>
#include <regex>
#include <string>
#include <vector>

namespace lorvane::report {
namespace {

// The making time is a fixed value instead of the current clock, so the tests render with the same
// facts on each run.
const ReportFacts facts{.made_at_ms = 1'765'000'000'000, .made_by = "Lorvane test"};

std::string render(const std::vector<history::Capture>& captures) {
    return render_report(captures, facts);
}

// Each field carries different markup, so a failing search shows which one slipped through. Raw
// forms must be absent and escaped forms present: checking absence alone would pass if the text
// had merely been dropped.
TEST(Report, TextFromTheCaptureNeverBecomesMarkup) {
    auto hostile = test::sample_capture(1, 2000);
    hostile.summary.label = "<script>alert(\"x\")</script> & 'q'";
    hostile.summary.game_name = "</title><img src=x onerror=alert(1)>";
    hostile.summary.stats.process_name = "a&b<i>.exe";
    hostile.summary.source = "<b>src</b>";
    // The two odd bytes are treated differently. The control character \x01 is dropped, while
    // \xff, which is never valid in UTF-8, becomes the replacement character, seen below as
    // \xEF\xBF\xBD.
    hostile.summary.warnings = {"<iframe>frames\x01 lost\xff"};
    hostile.summary.hardware = {"\"><svg onload=alert(2)>", "<u>gpu</u>", "<p>", "<style>*{}</style>"};
    hostile.sensors.front().key = "<em>k</em>";
    hostile.sensors.front().unit = "<sup>u";
    // The hostile capture is rendered alone and then as the second of two, because a single report
    // and a comparison lay out the same texts in different places.
    for (const auto& captures : {std::vector{hostile}, std::vector{test::sample_capture(2, 2000), hostile}}) {
        const std::string html = render(captures);
        // The report's own markup has none of these; any of them is the capture's text gone raw.
        for (const char* raw : {"<script", "<img", "<svg onload", "<iframe", "<b>", "<i>", "<u>", "<em>", "<sup>",
                                "<p>", "</title><", "\x01", "\xff"}) {
            EXPECT_EQ(html.find(raw), std::string::npos) << raw;
        }
        // The report has one style block of its own, so the search starts where that one ends. A
        // later "<style>" could only come from the hardware text.
        EXPECT_EQ(html.find("<style>", html.find("</style>")), std::string::npos);
        for (const char* escaped : {"&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt; &amp; &#39;q&#39;",
                                    "&lt;/title&gt;&lt;img src=x onerror=alert(1)&gt;", "a&amp;b&lt;i&gt;.exe",
                                    "&lt;iframe&gt;frames lost\xEF\xBF\xBD", "&quot;&gt;&lt;svg onload=alert(2)&gt;",
                                    "&lt;em&gt;k&lt;/em&gt; (&lt;sup&gt;u)"}) {
            EXPECT_NE(html.find(escaped), std::string::npos) << escaped;
        }
    }
}

// The first tag with an attribute like onload=, or "".
std::string event_handler(const std::string& html) {
    // Only text between "<" and the next ">" is looked at, so a word such as onerror= in escaped
    // text between tags does not count. In a tag, " on" must be followed by letters and then "=":
    // " onload=" matches, " on=" does not.
    for (auto open = html.find('<'); open != std::string::npos; open = html.find('<', open + 1)) {
        const std::string tag = html.substr(open, html.find('>', open) - open);
        for (auto on = tag.find(" on"); on != std::string::npos; on = tag.find(" on", on + 1)) {
            auto end = on + 3;
            // isalpha is undefined for negative values, and the UTF-8 bytes of the Chinese text
            // are negative where char is signed, hence the cast.
            while (end < tag.size() && std::isalpha(static_cast<unsigned char>(tag[end])) != 0) {
                ++end;
            }
            if (end > on + 3 && end < tag.size() && tag[end] == '=') {
                return tag;
            }
        }
    }
    return {};
}

// Shared by the tests of single reports, comparisons and sets. The content policy tells a browser
// to load nothing, and the searches below check that the markup does not even ask.
void expect_self_contained(const std::string& html) {
    EXPECT_NE(html.find("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
                        "style-src 'unsafe-inline'; img-src data:\">"),
              std::string::npos);
    // The list is strict on purpose: even an xmlns attribute on a chart would fail, since its
    // value is a web address. SVG placed directly in HTML does not need one.
    for (const char* fetching : {"http", "//", "src=", "url(", "@import", "href", "<script", "<link", "<img", "<iframe",
                                 "<object", "<embed", "<use", "xlink"}) {
        // "http" may occur once, as the start of http-equiv. It has to be the first hit and have
        // no second, so an address before or after the policy still fails.
        const auto at = html.find(fetching);
        // The content policy's own meta is the one "http" allowed.
        const bool policy = std::string_view(fetching) == "http" && at == html.find("http-equiv") &&
                            html.find(fetching, at + 1) == std::string::npos;
        EXPECT_TRUE(at == std::string::npos || policy) << fetching << " at " << html.substr(at, 80);
    }
    EXPECT_EQ(event_handler(html), "");
    // A report without charts would pass the searches above too easily, so at least one must be
    // there.
    EXPECT_NE(html.find("<svg class=\"chart\""), std::string::npos);
}

TEST(Report, NothingInItCanLoadFromElsewhere) {
    std::vector<history::Capture> eight;
    for (std::uint32_t i = 1; i <= max_report_captures; ++i) {
        eight.push_back(test::sample_capture(i, 5000));
    }
    // One capture gives the single layout, and max_report_captures gives the largest comparison
    // that a report takes.
    for (const auto& captures : {std::vector{eight.front()}, eight}) {
        expect_self_contained(render(captures));
    }
}

// The inputs are chosen so that rounding shows: 143.876 becomes 143.9, 97.04 becomes 97.0 and
// 6.951 becomes 6.95. Infinity and NaN must both turn into a dash.
TEST(Report, FiguresCarryFixedDigitsAndNotANumberReadsAsADash) {
    auto capture = test::sample_capture(3, 1000);
    capture.summary.stats.avg_fps = 143.876;
    capture.summary.stats.fps_1_low = 97.04;
    capture.summary.stats.min_fps = std::numeric_limits<double>::infinity();
    capture.summary.stats.max_fps = std::nan("");
    // The figures are set by hand instead of computed from the frames, so that each expected text
    // follows from a number visible here.
    analysis::FrameFigures figures;
    figures.percentile_ms = {6.951, 8.0, 9.5, 25.126, 40.0};
    figures.frame_time_sd_ms = std::nan("");
    figures.stutter_time_pct = 1.23456;
    figures.stutter_frames = 7;
    capture.figures = figures;
    const std::string html = render({capture});
    for (const char* shown :
         {"<span class=\"value\">143.9<", "<span class=\"value\">97.0<", "最低帧率</span><span class=\"value\">—<",
          "最高帧率</span><span class=\"value\">—<", "<td class=\"num\">6.95</td>", "<td class=\"num\">25.13</td>",
          "<td class=\"num\">39.8</td>", // 1000 / 25.126
          "帧时间标准差</th><td class=\"num\">—</td>", "卡顿时间</th><td class=\"num\">1.23 %</td>",
          "卡顿帧数</th><td class=\"num\">7</td>", "<tr><td>GPU 温度 (°C)</td>"}) {
        EXPECT_NE(html.find(shown), std::string::npos) << shown;
    }
    // A sensor never read (all zero) is left out; the one read shows its average and peak.
    EXPECT_EQ(html.find("GPU 占用"), std::string::npos);
    // These are the temperature's average of 61.5 and peak of 63 from the sample capture, both
    // with one digit.
    EXPECT_NE(html.find("<td class=\"num\">61.5</td><td class=\"num\">63.0</td>"), std::string::npos);
    EXPECT_EQ(html.find("nan"), std::string::npos);
    // The "<" after "inf" limits the match to a value at the end of a cell, so ordinary words that
    // contain those letters do not fail the test.
    EXPECT_EQ(html.find("inf<"), std::string::npos);
}

TEST(Report, AComparisonGivesEachFigureItsDifferenceToTheFirst) {
    std::vector<history::Capture> captures{test::sample_capture(1, 1000), test::sample_capture(2, 1000),
                                           test::sample_capture(3, 1000)};
    // Against the first capture, 110 is +10.0% and 90 is -10.0%. For the frame times, 25 against
    // 20 is +25.0% and worse, and 20 against 20 is 0.0% and neither.
    const std::array<double, 3> avg{100, 110, 90};
    const std::array<double, 3> p99{20, 25, 20};
    for (std::size_t i = 0; i < captures.size(); ++i) {
        captures[i].summary.stats.avg_fps = avg[i];
        // Index 3 is the P99 entry, as the row checked below shows. The arrow relies on the sample
        // capture having figures, which it gets from its 1000 frames.
        captures[i].figures->percentile_ms[3] = p99[i];
    }
    // A difference in percent divides by the first capture's value, so with 0 there the others
    // show a dash and are marked neither better nor worse.
    captures[0].summary.stats.fps_01_low = 0; // nothing to measure against
    const std::string html = render(captures);
    const auto row = [&html](std::string_view head) {
        // A missing row gives an empty string, so the failed comparison prints that instead of
        // reading past the end of the page.
        const auto at = html.find(std::string("<tr><th>") + std::string(head) + "</th>");
        return at == std::string::npos ? std::string() : html.substr(at, html.find("</tr>", at) - at);
    };
    EXPECT_EQ(row("平均帧率"), "<tr><th>平均帧率</th><td class=\"num\">100.0 FPS</td>"
                               "<td class=\"num\">110.0 FPS<span class=\"diff better\">+10.0%</span></td>"
                               "<td class=\"num\">90.0 FPS<span class=\"diff worse\">-10.0%</span></td>");
    // A frame time is better lower.
    EXPECT_NE(row("P99 帧时间")
                  .find("25.00 ms<span class=\"diff worse\">+25.0%</span></td>"
                        "<td class=\"num\">20.00 ms<span class=\"diff same\">0.0%</span>"),
              std::string::npos)
        << row("P99 帧时间");
    EXPECT_NE(row("0.1% Low").find("<span class=\"diff\">—</span>"), std::string::npos) << row("0.1% Low");
    // Every capture in the legend, the grouped bars drawn once a capture and figure.
    for (const char* title : {"A: Game 1", "B: Game 2", "C: Game 3"}) {
        EXPECT_NE(html.find(title), std::string::npos) << title;
    }
    std::size_t bars = 0;
    for (auto at = html.find("<rect "); at != std::string::npos; at = html.find("<rect ", at + 1)) {
        ++bars;
    }
    // Three captures and three figures make nine bars. The count takes in each rect on the page,
    // so drawing anything else with a rect would change it.
    EXPECT_EQ(bars, 3 * captures.size());
}

// The y values of the first line of the chart labelled `label`.
std::vector<double> line_ys(const std::string& html, std::string_view label) {
    // The searches build on each other: the chart by its label, then the first element of class
    // line after it, then that element's path data. This needs class to stand before d in the
    // markup. The 4 skips the space, the d, the equals sign and the quote.
    const auto chart = html.find(std::string("aria-label=\"") + std::string(label) + "\"");
    const auto d = html.find(" d=\"", html.find("class=\"line\"", chart));
    const std::string path = html.substr(d + 4, html.find('"', d + 4) - d - 4);
    std::vector<double> ys;
    // Each point is an M or L followed by x, a space and y, and the second group is the y. Other
    // path commands or a comma as separator would not match.
    const std::regex point(R"([ML]([-0-9.]+) ([-0-9.]+))");
    for (auto it = std::sregex_iterator(path.begin(), path.end(), point); it != std::sregex_iterator(); ++it) {
        ys.push_back(std::stod((*it)[2]));
    }
    return ys;
}

TEST(Report, AMillionFramesStaySmallAndTheirOneHitchIsDrawn) {
    history::Capture capture = test::sample_capture(4, 0);
    // The frames are replaced after the capture is built, so the figures must be computed again or
    // they would describe the empty capture.
    capture.frame_times.assign(1'000'000, 10.0F);
    capture.frame_times[654'321] = 500.0F;
    capture.figures = analysis::compute_frame_figures(capture.frame_times);
    const std::string html = render({capture});
    // This allows less than one byte a frame, so the chart has to thin the frames out. The next
    // checks make sure that thinning keeps over 1000 points and does not lose the single long
    // frame.
    EXPECT_LT(html.size(), 1'000'000U);
    const auto ys = line_ys(html, "帧时间随时间变化的曲线图");
    ASSERT_GT(ys.size(), 1000U);
    // The hitch reaches the top edge; the frames of 10 ms lie well below it.
    const double top = *std::ranges::min_element(ys);
    const double rest = *std::ranges::max_element(ys);
    // Exact comparison of doubles works here because top is itself one of the parsed values. A
    // count of one means that the hitch is neither repeated nor spread over its neighbours.
    EXPECT_EQ(std::ranges::count(ys, top), 1);
    EXPECT_GT(rest - top, 100);
    // The 500 ms frame is beyond the chart's upper limit and is drawn at its edge, so the text has
    // to give its real length.
    EXPECT_NE(html.find("有 1 帧长于图表上限"), std::string::npos);
    EXPECT_NE(html.find("（最长 500.0 ms）"), std::string::npos);
}

// The first capture supplies the process name and the time, and the ids follow with "-vs-" after
// the first. The space and the slash become underscores. Capture 1 starts one minute after the
// base time of 05:46:40 UTC, which gives 054740.
TEST(Report, FileNamesFollowTheExportsAndNameEveryCapture) {
    auto first = test::sample_capture(1, 10);
    first.summary.id = 3;
    first.summary.stats.process_name = "My Game/x.exe";
    auto second = test::sample_capture(2, 10);
    second.summary.id = 4;
    auto third = test::sample_capture(3, 10);
    third.summary.id = 12;
    EXPECT_EQ(report_file_name(std::vector{first}), "lorvane-report-My_Game_x.exe-20251206-054740-3.html");
    EXPECT_EQ(report_file_name(std::vector{first, second, third}),
              "lorvane-report-My_Game_x.exe-20251206-054740-3-vs-4-12.html");
}

// Four passes of 100.04, 100.06, 100.11 and 50 FPS on average, the last left out (and
// straying from the others); ids 11 to 14.
history::LoadedSet sample_set() {
    // capture_ids, excluded and passes share one order, so the ids 11 to 14 given to the passes
    // below must match this list.
    history::LoadedSet set;
    set.record = {.id = 7,
                  .name = "Night run",
                  .game_name = "Game 1",
                  .process_name = "game1.exe",
                  .created_at_ms = 1'765'000'000'000,
                  .plan = {.passes = 4, .pass_secs = 12, .delay_secs = 3},
                  .outlier_pct = 3,
                  .capture_ids = {11, 12, 13, 14},
                  .excluded = {false, false, false, true}};
    // The fourth value is about half of the others, far beyond the outlier_pct of 3, so that pass
    // is both stray and left out.
    const std::array<double, 4> avg{100.04, 100.06, 100.11, 50};
    for (std::uint32_t i = 0; i < 4; ++i) {
        auto pass = test::sample_capture(1 + i, 2000);
        pass.summary.id = 11 + i;
        pass.summary.stats.avg_fps = avg[i];
        set.passes.push_back(std::move(pass));
    }
    return set;
}

// The row of the table whose first cell is `head`, or "".
std::string row_of(const std::string& html, std::string_view head) {
    // The row is cut before its closing tag, so expected texts leave that tag off.
    const auto at = html.find(std::string("<tr><th>") + std::string(head) + "</th>");
    return at == std::string::npos ? std::string() : html.substr(at, html.find("</tr>", at) - at);
}

TEST(SetReport, EachPassItsFiguresAndTheSpreadOfTheKeptOnes) {
    const auto set = sample_set();
    const std::string html = render_set_report(set, facts);
    expect_self_contained(html);
    EXPECT_NE(html.find("<h1>Night run (Game 1)</h1>"), std::string::npos);
    EXPECT_NE(html.find("<tr><th>运行计划</th><td>4 遍，每遍 12.0 秒，每遍开始前等待 3.0 秒</td></tr>"),
              std::string::npos);
    EXPECT_NE(html.find("<tr><th>计入</th><td>4 遍中的 3 遍</td></tr>"), std::string::npos);
    // Mean 100.07 and sample SD 0.036 of the three kept: the SD one digit finer than the figure.
    EXPECT_EQ(row_of(html, "平均帧率"), "<tr><th>平均帧率</th><td class=\"num\">100.1 FPS</td>"
                                        "<td class=\"num\">0.04 FPS</td><td class=\"num\">0.04%</td>");
    // Every pass is listed, the one left out and the stray one said in words.
    const auto pass_row = [&html](int pass) {
        // The search starts at the table of passes, since the same cells could occur earlier. It
        // then goes back to the start of the row, because a class on the row is part of what is
        // checked.
        const auto at = html.find(fmt::format("<td>{}</td><td>", pass), html.find("<table class=\"passes\">"));
        return at == std::string::npos
                   ? std::string()
                   : html.substr(html.rfind("<tr", at), html.find("</tr>", at) - html.rfind("<tr", at));
    };
    EXPECT_NE(pass_row(1).find("<td class=\"num\">100.0</td>"), std::string::npos) << pass_row(1);
    EXPECT_NE(pass_row(1).find("<td>计入</td>"), std::string::npos) << pass_row(1);
    EXPECT_NE(pass_row(4).find("<tr class=\"left-out\">"), std::string::npos) << pass_row(4);
    // The two marks stand side by side: straying is measured, leaving out is the user's choice,
    // and this pass has both.
    EXPECT_NE(pass_row(4).find("偏离</span><span class=\"left-out-mark\">未计入</span>"), std::string::npos)
        << pass_row(4);
    // One group of bars a pass, the left-out pass's label in brackets.
    EXPECT_NE(html.find(">(4)</text>"), std::string::npos);
    EXPECT_NE(html.find("括号中的遍未计入"), std::string::npos);
    for (const char* chart : {"帧时间百分位曲线", "帧时间分布图"}) {
        EXPECT_NE(html.find(fmt::format("aria-label=\"{}\"", chart)), std::string::npos) << chart;
    }
    // A set is named by its own id, not by those of its passes. The time is the start of the
    // capture handed in, 05:47:40, and not the set's creation a minute earlier.
    EXPECT_EQ(report_file_name(std::vector{Compared{.capture = &set.passes[0], .set = &set}}),
              "lorvane-report-game1.exe-20251206-054740-set7.html");
}

TEST(SetReport, TextFromTheSetNeverBecomesMarkup) {
    auto set = sample_set();
    set.record.name = "<script>alert(1)</script>";
    set.record.game_name = "<img src=x onerror=alert(2)>";
    set.record.process_name = "<b>p</b>";
    set.passes[1].summary.warnings = {"<iframe>lost"};
    // The figures come first because pooling the passes needs them. The same two steps prepare a
    // set for a comparison in the test below.
    const auto figures = history::set_figures(set.record, set.passes);
    const auto pooled = history::pooled_capture(set.record, set.passes, figures);
    const auto other = test::sample_capture(9, 2000);
    // Compared holds pointers, so the captures and the set must outlive this list. A pointer to
    // the set beside the capture marks an entry as a pooled set.
    const std::vector<Compared> compared{{.capture = &other}, {.capture = &pooled, .set = &set}};
    for (const auto& html : {render_set_report(set, facts), render_comparison(compared, facts)}) {
        for (const char* raw : {"<script", "<img", "<b>", "<iframe"}) {
            EXPECT_EQ(html.find(raw), std::string::npos) << raw;
        }
        EXPECT_NE(html.find("&lt;script&gt;alert(1)&lt;/script&gt; (&lt;img src=x onerror=alert(2)&gt;)"),
                  std::string::npos);
        // A warning from one pass is shown with that pass's number, counted from 1, so passes[1]
        // appears as pass 2.
        EXPECT_NE(html.find("Pass 2: &lt;iframe&gt;lost"), std::string::npos);
    }
}

// A set in a comparison is its pooled capture, named as a set, measured against the baseline as any other.
TEST(SetReport, ASetInAComparisonStandsAsItsPooledFrames) {
    const auto set = sample_set();
    const auto figures = history::set_figures(set.record, set.passes);
    const auto pooled = history::pooled_capture(set.record, set.passes, figures);
    auto base = test::sample_capture(9, 2000);
    base.summary.id = 3;
    // Half of the pooled average as baseline makes the set's difference exactly +100.0%, whatever
    // the pooled average turns out to be.
    base.summary.stats.avg_fps = figures.pooled.avg_fps / 2;
    const std::vector<Compared> compared{{.capture = &base}, {.capture = &pooled, .set = &set}};
    const std::string html = render_comparison(compared, facts);
    expect_self_contained(html);
    EXPECT_NE(html.find("<h1>2 项的对比</h1>"), std::string::npos);
    EXPECT_NE(html.find("B: Night run (Game 1)（3 遍合并）"), std::string::npos);
    EXPECT_NE(html.find("多遍测试，4 遍中计入 3 遍 (PresentMon)"), std::string::npos);
    EXPECT_NE(row_of(html, "平均帧率")
                  .find(fmt::format("{:.1f} FPS<span class=\"diff better\">+100.0%</span>", figures.pooled.avg_fps)),
              std::string::npos)
        << row_of(html, "平均帧率");
    // Three kept passes of 2000 frames make 6000. With the left-out pass pooled as well, the cell
    // would read 8000.
    EXPECT_NE(html.find(fmt::format("<td class=\"num\">{}</td></tr>", 3 * 2000)), std::string::npos);
    // The first entry gives the name and time even when a set follows: capture 9 starts nine
    // minutes after the base time, hence 055540.
    EXPECT_EQ(report_file_name(compared), "lorvane-report-game9.exe-20251206-055540-3-vs-set7.html");
}

} // namespace
} // namespace lorvane::report
