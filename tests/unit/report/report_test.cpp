// The report as text: what comes from a capture cannot become markup, nothing
// in it can load from elsewhere, figures carry their digits, a comparison its
// differences, and a long capture stays small with its spikes drawn.
#include "history/sample_captures.hpp"
#include "report/report.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <limits>
#include <regex>
#include <string>
#include <vector>

namespace lorvane::report {
namespace {

const ReportFacts facts{.made_at_ms = 1'765'000'000'000, .made_by = "Lorvane test"};

std::string render(const std::vector<history::Capture>& captures) {
    return render_report(captures, facts);
}

TEST(Report, TextFromTheCaptureNeverBecomesMarkup) {
    auto hostile = test::sample_capture(1, 2000);
    hostile.summary.label = "<script>alert(\"x\")</script> & 'q'";
    hostile.summary.game_name = "</title><img src=x onerror=alert(1)>";
    hostile.summary.stats.process_name = "a&b<i>.exe";
    hostile.summary.source = "<b>src</b>";
    hostile.summary.warnings = {"<iframe>frames\x01 lost\xff"};
    hostile.summary.hardware = {"\"><svg onload=alert(2)>", "<u>gpu</u>", "<p>", "<style>*{}</style>"};
    hostile.sensors.front().key = "<em>k</em>";
    hostile.sensors.front().unit = "<sup>u";
    for (const auto& captures : {std::vector{hostile}, std::vector{test::sample_capture(2, 2000), hostile}}) {
        const std::string html = render(captures);
        // The report's own markup has none of these; any of them is the capture's text gone raw.
        for (const char* raw : {"<script", "<img", "<svg onload", "<iframe", "<b>", "<i>", "<u>", "<em>", "<sup>",
                                "<p>", "</title><", "\x01", "\xff"}) {
            EXPECT_EQ(html.find(raw), std::string::npos) << raw;
        }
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
    for (auto open = html.find('<'); open != std::string::npos; open = html.find('<', open + 1)) {
        const std::string tag = html.substr(open, html.find('>', open) - open);
        for (auto on = tag.find(" on"); on != std::string::npos; on = tag.find(" on", on + 1)) {
            auto end = on + 3;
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

TEST(Report, NothingInItCanLoadFromElsewhere) {
    std::vector<history::Capture> eight;
    for (std::uint32_t i = 1; i <= max_report_captures; ++i) {
        eight.push_back(test::sample_capture(i, 5000));
    }
    for (const auto& captures : {std::vector{eight.front()}, eight}) {
        const std::string html = render(captures);
        EXPECT_NE(html.find("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
                            "style-src 'unsafe-inline'; img-src data:\">"),
                  std::string::npos);
        for (const char* fetching : {"http", "//", "src=", "url(", "@import", "href", "<script", "<link", "<img",
                                     "<iframe", "<object", "<embed", "<use", "xlink"}) {
            const auto at = html.find(fetching);
            // The content policy's own meta is the one "http" allowed.
            const bool policy = std::string_view(fetching) == "http" && at == html.find("http-equiv") &&
                                html.find(fetching, at + 1) == std::string::npos;
            EXPECT_TRUE(at == std::string::npos || policy) << fetching << " at " << html.substr(at, 80);
        }
        EXPECT_EQ(event_handler(html), "");
        EXPECT_NE(html.find("<svg class=\"chart\""), std::string::npos);
    }
}

TEST(Report, FiguresCarryFixedDigitsAndNotANumberReadsAsADash) {
    auto capture = test::sample_capture(3, 1000);
    capture.summary.stats.avg_fps = 143.876;
    capture.summary.stats.fps_1_low = 97.04;
    capture.summary.stats.min_fps = std::numeric_limits<double>::infinity();
    capture.summary.stats.max_fps = std::nan("");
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
    EXPECT_NE(html.find("<td class=\"num\">61.5</td><td class=\"num\">63.0</td>"), std::string::npos);
    EXPECT_EQ(html.find("nan"), std::string::npos);
    EXPECT_EQ(html.find("inf<"), std::string::npos);
}

TEST(Report, AComparisonGivesEachFigureItsDifferenceToTheFirst) {
    std::vector<history::Capture> captures{test::sample_capture(1, 1000), test::sample_capture(2, 1000),
                                           test::sample_capture(3, 1000)};
    const std::array<double, 3> avg{100, 110, 90};
    const std::array<double, 3> p99{20, 25, 20};
    for (std::size_t i = 0; i < captures.size(); ++i) {
        captures[i].summary.stats.avg_fps = avg[i];
        captures[i].figures->percentile_ms[3] = p99[i];
    }
    captures[0].summary.stats.fps_01_low = 0; // nothing to measure against
    const std::string html = render(captures);
    const auto row = [&html](std::string_view head) {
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
    EXPECT_EQ(bars, 3 * captures.size());
}

// The y values of the first line of the chart labelled `label`.
std::vector<double> line_ys(const std::string& html, std::string_view label) {
    const auto chart = html.find(std::string("aria-label=\"") + std::string(label) + "\"");
    const auto d = html.find(" d=\"", html.find("class=\"line\"", chart));
    const std::string path = html.substr(d + 4, html.find('"', d + 4) - d - 4);
    std::vector<double> ys;
    const std::regex point(R"([ML]([-0-9.]+) ([-0-9.]+))");
    for (auto it = std::sregex_iterator(path.begin(), path.end(), point); it != std::sregex_iterator(); ++it) {
        ys.push_back(std::stod((*it)[2]));
    }
    return ys;
}

TEST(Report, AMillionFramesStaySmallAndTheirOneHitchIsDrawn) {
    history::Capture capture = test::sample_capture(4, 0);
    capture.frame_times.assign(1'000'000, 10.0F);
    capture.frame_times[654'321] = 500.0F;
    capture.figures = analysis::compute_frame_figures(capture.frame_times);
    const std::string html = render({capture});
    EXPECT_LT(html.size(), 1'000'000U);
    const auto ys = line_ys(html, "帧时间随时间变化的曲线图");
    ASSERT_GT(ys.size(), 1000U);
    // The hitch reaches the top edge; the frames of 10 ms lie well below it.
    const double top = *std::ranges::min_element(ys);
    const double rest = *std::ranges::max_element(ys);
    EXPECT_EQ(std::ranges::count(ys, top), 1);
    EXPECT_GT(rest - top, 100);
    EXPECT_NE(html.find("有 1 帧长于图表上限"), std::string::npos);
    EXPECT_NE(html.find("（最长 500.0 ms）"), std::string::npos);
}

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

} // namespace
} // namespace lorvane::report
