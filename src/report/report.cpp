/*
 * Builds a self-contained HTML report as one string, for a single capture, a set of passes, or
 * several items compared with the first. render_comparison chooses the kind; prepare turns the
 * items into Shown records, and the section functions append to one Writer, between head, which
 * opens the page, and foot, which closes it. Shown records only point at their captures and sets,
 * so those must outlive the rendering. Text that comes from captures passes through html_text
 * exactly once on its way into the page. Tables are driven by lists of FigureRow, so the cards,
 * the detail table and the comparison read the same figures in the same way. report_file_name
 * separately derives a file name from the same items.
 */
#include "report/report.hpp"

#include "analysis/chart_series.hpp"
#include "analysis/frame_figures.hpp"
#include "analysis/frame_shape.hpp"
#include "common/text.hpp"
#include "history/export_csv.hpp"
#include "report/svg.hpp"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <ctime>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>

namespace lorvane::report {
namespace {

// One colour a capture, in order; the stutter marks have their own.
constexpr std::array<std::string_view, max_report_captures> capture_colours{"#2563eb", "#f59e0b", "#10b981", "#8b5cf6",
                                                                            "#06b6d4", "#ec4899", "#84cc16", "#64748b"};
constexpr std::string_view stutter_colour = "#dc2626";

// Points drawn of each capture's frame times: a bucket keeps its shortest and
// longest frame, so twice this many at most. Fewer a capture when several
// share a chart, which keeps a comparison of long captures as small as one.
constexpr std::size_t single_buckets = 2000;
// With two buckets' worth of frames kept per bucket, two compared captures reach 4000 points, as
// many as a single capture at its own limit.
constexpr std::size_t compared_buckets = 1000;

// The frame-time charts reach this many times the slowest P99.9 at most: a
// rare hitch ten times longer would flatten every other frame to the floor.
constexpr double chart_top_over_p999 = 2.5;
// Lower bound for the axis limit of very fast captures: a P99.9 of 3 ms would give 7.5 ms, so 10
// ms is used instead.
constexpr double chart_top_least_ms = 10;

using Figures = analysis::FrameFigures;

// A capture as the report shows it.
struct Shown {
    // Not owned. In a set report this points at a pooled capture that is local to set_body.
    const history::Capture* capture = nullptr;
    Figures figures;
    // Already escaped by html_text, so it is written as it is; escaping it again would show the
    // entities as text.
    std::string title; // HTML-safe
    char letter = 'A';
    std::string_view colour;
    const history::LoadedSet* set = nullptr; // the set `capture` pools, if it is one

    const history::CaptureSummary& summary() const { return capture->summary; }
    const fps_monitor::FpsStats& stats() const { return capture->summary.stats; }
};

// Which direction of change counts as an improvement when captures are compared. A plain count of
// stutter frames is marked neither, because it grows with the length of the capture, while the
// share of such frames can be judged.
enum class Better { higher, lower, neither };

// One line of a figures table: how to read the value out of a Shown, and how to print and judge
// it. The label and unit are views, so they must refer to text that outlives the row, such as
// string literals.
struct FigureRow {
    std::string_view label;
    std::function<double(const Shown&)> value;
    int digits;
    std::string_view unit;
    Better better;
};

// The headline figures. five_cards prints them as cards, and comparison places them ahead of the
// detail rows.
std::vector<FigureRow> five_rows() {
    return {
        {"平均帧率", [](const Shown& s) { return s.stats().avg_fps; }, 1, "FPS", Better::higher},
        {"1% Low", [](const Shown& s) { return s.stats().fps_1_low; }, 1, "FPS", Better::higher},
        {"0.1% Low", [](const Shown& s) { return s.stats().fps_01_low; }, 1, "FPS", Better::higher},
        {"最低帧率", [](const Shown& s) { return s.stats().min_fps; }, 1, "FPS", Better::higher},
        {"最高帧率", [](const Shown& s) { return s.stats().max_fps; }, 1, "FPS", Better::higher},
    };
}

// Follows the order of the reported quantiles, so index 3 is P99 and the last entry is P99.9. The
// leading P matters as well: the tables recognise percentile rows by that letter together with the
// unit ms.
constexpr std::array<std::string_view, analysis::reported_quantiles.size()> percentile_names{"P50", "P90", "P95", "P99",
                                                                                             "P99.9"};

std::vector<FigureRow> detail_rows() {
    std::vector<FigureRow> rows;
    rows.reserve(percentile_names.size() + 9 + analysis::variation_thresholds_ms.size());
    for (std::size_t i = 0; i < percentile_names.size(); ++i) {
        // The index is captured by value because the function is called long after this loop has
        // ended.
        rows.push_back(
            {percentile_names[i], [i](const Shown& s) { return s.figures.percentile_ms[i]; }, 2, "ms", Better::lower});
    }
    rows.push_back({"1% Low 平均", [](const Shown& s) { return s.figures.low_1_avg_fps; }, 1, "FPS", Better::higher});
    rows.push_back(
        {"0.1% Low 平均", [](const Shown& s) { return s.figures.low_01_avg_fps; }, 1, "FPS", Better::higher});
    rows.push_back({"帧时间标准差", [](const Shown& s) { return s.figures.frame_time_sd_ms; }, 2, "ms", Better::lower});
    rows.push_back({"卡顿帧数", [](const Shown& s) { return static_cast<double>(s.figures.stutter_frames); }, 0, "",
                    Better::neither});
    rows.push_back({"卡顿帧比例", [](const Shown& s) { return s.figures.stutter_count_pct; }, 2, "%", Better::lower});
    rows.push_back({"卡顿时间", [](const Shown& s) { return s.figures.stutter_time_pct; }, 2, "%", Better::lower});
    rows.push_back(
        {"低于 60 FPS 的时间", [](const Shown& s) { return s.figures.below_60_time_pct; }, 2, "%", Better::lower});
    rows.push_back(
        {"低于 30 FPS 的时间", [](const Shown& s) { return s.figures.below_30_time_pct; }, 2, "%", Better::lower});
    // The names stand in the order of the thresholds and share their index with
    // variation_over_pct, so a changed threshold needs its label changed here too.
    constexpr std::array<std::string_view, analysis::variation_thresholds_ms.size()> variation_names{
        "帧间变化 > 2 ms", "帧间变化 > 4 ms", "帧间变化 > 8 ms", "帧间变化 > 12 ms"};
    for (std::size_t i = 0; i < variation_names.size(); ++i) {
        rows.push_back({variation_names[i], [i](const Shown& s) { return s.figures.variation_over_pct[i]; }, 2, "%",
                        Better::lower});
    }
    return rows;
}

// What each figure means, one sentence each (docs/METRICS.md in full).
constexpr std::array<std::pair<std::string_view, std::string_view>, 13> definitions{{
    {"平均帧率", "帧数 ÷ 所有帧时间之和 × 1000。"},
    {"1% Low / 0.1% Low", "1000 ÷ 第 99 / 99.9 百分位帧时间（P99 / P99.9，按排名插值，与 PresentMon 的定义相同）。"},
    {"最高 / 最低帧率", "1000 ÷ 最短 / 最长的一帧的帧时间。"},
    {"帧时间百分位 (P50 … P99.9)", "把帧时间从短到长排列后在该位置插值得到的帧时间；P99 = 99% 的帧都比它快。"},
    {"1% Low 平均 / 0.1% Low 平均",
     "1000 ÷ 最慢 1% / 0.1% 的帧（帧时间不短于 P99 / P99.9）的平均帧时间，通常低于 1% Low / 0.1% Low。"},
    {"帧时间标准差", "帧时间离平均值有多分散（总体标准差）；越小越平稳。"},
    {"卡顿帧", "帧时间超过它前面 30 帧平均帧时间 2.5 倍的帧（不足 30 帧时取前面所有帧）。"},
    {"卡顿帧比例 / 卡顿时间", "卡顿帧占全部帧数的比例 / 占总时间的比例。"},
    {"低于 60 / 30 FPS 的时间", "帧时间超过 16.7 / 33.3 ms 的帧占总时间的比例。"},
    {"帧间变化 > N ms", "相邻两帧的帧时间相差超过 N ms 的比例；相差越大，越能感到不连贯。"},
    {"传感器平均 / 峰值", "平均按每个读数持续的时间加权；峰值是记录到的最大读数。"},
    {"帧时间图", "每个时间段只保留最短和最长的一帧，所以任何一次尖峰都不会被抹平；红点是卡顿帧。"},
    {"帧时间百分位曲线 / 分布",
     "曲线上每一点是该百分位的帧时间；分布是各帧时间区间内的帧所占的比例，最后一格含所有更长的帧。"},
}};

// Extra terms that definitions_section adds after the general ones when the report holds a set of
// passes.
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> set_definitions{{
    {"多遍测试", "同一场景按运行计划连续测试多遍；每一遍是一次采集。"},
    {"合并", "计入的各遍的帧按顺序接在一起，当作一次采集计算所有数据。"},
    {"平均 / 标准差 / 变异系数",
     "某项数据在计入的各遍之间的平均值、样本标准差，以及标准差占平均值的比例；变异系数越小，各遍越一致。"},
    {"偏离", "平均帧率或 1% Low 与所有遍的中位数相差超过设定比例的遍；是否计入由用户决定。"},
}};

// The machine's sensors by the keys the readers give them.
std::string_view sensor_name(std::string_view key) {
    // The array is local, but the views in it point at string literals, so a returned name stays
    // valid after the call. A key that is not listed gives an empty view, which sensor_label takes
    // as the sign to show the key itself.
    constexpr std::array<std::pair<std::string_view, std::string_view>, 15> names{{
        {"cpu_load", "CPU 占用"},
        {"cpu_power", "CPU 功耗"},
        {"cpu_temp", "CPU 温度"},
        {"cpu_mhz", "CPU 频率"},
        {"gpu_load", "GPU 占用"},
        {"gpu_temp", "GPU 温度"},
        {"gpu_core_clock", "GPU 核心频率"},
        {"gpu_mem_clock", "GPU 显存频率"},
        {"gpu_vram_used", "显存占用"},
        {"gpu_power", "GPU 功耗"},
        {"gpu_mem_temp", "显存温度"},
        {"gpu_mem_power", "显存功耗"},
        {"ram_used", "内存占用"},
        {"swap_used", "交换空间占用"},
        {"process_rss", "游戏进程内存"},
    }};
    for (const auto& [k, name] : names) {
        if (k == key) {
            return name;
        }
    }
    return {};
}

// Known names are literals and go in unescaped; an unlisted key and the unit come from the capture
// and are escaped here, so callers write the result directly.
std::string sensor_label(const fps_monitor::SensorSeries& sensor) {
    const std::string_view known = sensor_name(sensor.key);
    return fmt::format("{} ({})", known.empty() ? html_text(sensor.key) : std::string(known), html_text(sensor.unit));
}

// As the window writes readings: GiB to 0.01, small values to 0.1, the rest whole.
std::string reading(double value, std::string_view unit) {
    // The size is judged without its sign: 65.4 gets one decimal and 1850 none. GiB overrides
    // both, so 7.25 GiB keeps two decimals whatever its size.
    int digits = std::abs(value) < 100 ? 1 : 0;
    if (unit == "GiB") {
        digits = 2;
    }
    return fixed(value, digits);
}

// "2026-12-17 13:02:05 (UTC+08:00)" in the machine's local time; "—" out of range.
std::string local_time(std::int64_t unix_ms) {
    constexpr std::int64_t year_10000_ms = 253'402'300'800'000;
    if (unix_ms <= -year_10000_ms || unix_ms >= year_10000_ms) {
        return "—";
    }
    // Rounding goes down rather than toward zero, so times before 1970 fall in the right second:
    // -1 ms belongs to second -1, where truncation would give second 0.
    const auto secs = std::chrono::floor<std::chrono::seconds>(std::chrono::milliseconds(unix_ms)).count();
    // fmt::localtime throws a format_error when the system cannot convert the time; the report
    // then shows a dash instead of failing as a whole.
    try {
        const std::tm local = fmt::localtime(static_cast<std::time_t>(secs));
        std::string zone = fmt::format("{:%z}", local); // "+0800"
        // Only the five-character form gets a colon, placed after the sign and the hours: +0800
        // becomes +08:00. Text of another length is left as it came.
        if (zone.size() == 5) {
            zone.insert(3, ":");
        }
        return fmt::format("{:%Y-%m-%d %H:%M:%S} (UTC{})", local, zone);
    } catch (const fmt::format_error&) {
        return "—";
    }
}

// As the window writes durations: tenths under a minute, whole seconds beyond.
std::string duration_text(double secs) {
    if (!std::isfinite(secs) || secs < 0) {
        return "—";
    }
    // The value is rounded to tenths before the test, so that no duration reads as 60.0 seconds.
    // 59.94 rounds to 599 tenths and prints as 59.9 seconds, while 59.96 rounds to 600 and goes on
    // to the minutes form as 1 minute 0 seconds.
    if (std::round(secs * 10) < 600) {
        return fmt::format("{:.1f} 秒", secs);
    }
    const auto total = static_cast<std::int64_t>(std::round(secs));
    // For 3725 seconds this gives 1 hour, 2 minutes and 5 seconds: 3725 / 60 is 62, of which 2
    // remain after the full hour. The hours are left out when they are zero.
    const auto hours = total / 3600;
    const auto minutes = total / 60 % 60;
    const auto rest = total % 60;
    return hours > 0 ? fmt::format("{} 小时 {} 分 {} 秒", hours, minutes, rest)
                     : fmt::format("{} 分 {} 秒", minutes, rest);
}

std::string value_text(const FigureRow& row, double value) {
    // The dash stands for a value that cannot be shown, and it is kept free of a unit.
    const std::string number = fixed(value, row.digits);
    return row.unit.empty() || number == "—" ? number : fmt::format("{} {}", number, row.unit);
}

// The difference from the baseline, signed, and whether it is better or worse.
std::string difference(const FigureRow& row, double base, double value) {
    // A relative change needs a finite pair and a baseline other than zero, which is the divisor
    // below. A capture without stutters as the baseline therefore gives dashes in the stutter rows
    // instead of an infinite percentage.
    if (!std::isfinite(base) || !std::isfinite(value) || base == 0) {
        return R"(<span class="diff">—</span>)";
    }
    const double change = (value - base) / base * 100;
    std::string_view kind = "same";
    // A change under 0.05 % prints as 0.0 %, so it keeps the neutral colour. Otherwise the
    // direction is matched with the row: 60 to 66 FPS is +10.0 % and better, while 16 to 20 ms is
    // +25.0 % and worse, since frame times should be lower.
    if (row.better != Better::neither && std::abs(change) >= 0.05) {
        kind = (change > 0) == (row.better == Better::higher) ? "better" : "worse";
    }
    return fmt::format(R"(<span class="diff {}">{}{:.1f}%</span>)", kind, change > 0 ? "+" : "", change);
}

std::string title_of(const history::Capture& capture) {
    // The game's name falls back to the process name, and a label goes in front with the game in
    // brackets. The parts are joined first and escaped together, so each character is escaped
    // once.
    const auto& s = capture.summary;
    const std::string game = s.game_name.empty() ? s.stats.process_name : s.game_name;
    return html_text(s.label.empty() ? game : fmt::format("{} ({})", s.label, game));
}

std::size_t kept_passes(const history::PassSetRecord& set) {
    // The record holds one flag for each pass, true for a pass left out, so counting the false
    // ones gives the passes that are pooled.
    return static_cast<std::size_t>(std::ranges::count(set.excluded, false));
}

// Gives each item its figures, title, letter and colour by position. The first item becomes A,
// which comparison uses as the baseline, so the order of the input matters. The results keep
// pointers into the items' captures and sets but no pointer to the items themselves.
std::vector<Shown> prepare(std::span<const Compared> items) {
    std::vector<Shown> shown;
    shown.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto& capture = *items[i].capture;
        Shown s;
        s.capture = &capture;
        s.set = items[i].set;
        // A capture saved before the figures were kept has them computed here.
        s.figures = capture.figures ? *capture.figures : analysis::compute_frame_figures(capture.frame_times);
        s.title = title_of(capture);
        if (s.set != nullptr) {
            // Added after title_of has escaped the title; the suffix holds only fixed text and a
            // number, so it needs no escaping.
            s.title += fmt::format("（{} 遍合并）", kept_passes(s.set->record));
        }
        // Letters and colours wrap round instead of running past their range. render_comparison
        // cuts the list to max_report_captures first, so letters do not repeat within a report.
        s.letter = static_cast<char>('A' + i % max_report_captures);
        s.colour = capture_colours[i % capture_colours.size()];
        shown.push_back(std::move(s));
    }
    return shown;
}

constexpr std::string_view style = R"(
:root{color-scheme:light}
*{box-sizing:border-box}
body{margin:0;background:#f1f5f9;color:#0f172a;font:14px/1.55 system-ui,"Noto Sans CJK SC","Microsoft YaHei","PingFang SC",sans-serif}
main{max-width:1040px;margin:0 auto;padding:24px 20px 40px}
h1{font-size:24px;margin:0 0 4px}
h2{font-size:17px;margin:28px 0 10px;padding-bottom:4px;border-bottom:1px solid #cbd5e1}
h3{font-size:14px;margin:18px 0 6px;color:#334155}
.sub{color:#64748b;margin:0 0 16px}
section.card{background:#fff;border:1px solid #e2e8f0;border-radius:8px;padding:14px 18px;margin:14px 0}
table{border-collapse:collapse;width:100%}
th,td{text-align:left;padding:5px 10px;border-bottom:1px solid #e2e8f0;vertical-align:top}
th{color:#475569;font-weight:600;background:#f8fafc}
td.num,th.num{text-align:right;font-variant-numeric:tabular-nums;white-space:nowrap}
table.facts th{width:9em}
table.machine th,table.details th,table.percentiles th:first-child{white-space:nowrap}
.cards{display:grid;grid-template-columns:repeat(auto-fit,minmax(150px,1fr));gap:10px}
.figure{background:#fff;border:1px solid #e2e8f0;border-radius:8px;padding:10px 14px}
.figure .label{display:block;color:#64748b;font-size:13px}
.figure .value{display:block;font-size:26px;font-weight:650;font-variant-numeric:tabular-nums}
.figure .unit{font-size:13px;color:#64748b;margin-left:4px;font-weight:400}
.diff{display:block;font-size:12px;color:#64748b}
.diff.better{color:#047857}
.diff.worse{color:#b91c1c}
tr.left-out td{color:#94a3b8}
tr.left-out td.num{text-decoration:line-through}
.left-out-mark{display:block;font-size:12px;color:#64748b}
.base{font-size:12px;color:#64748b;font-weight:400}
.swatch{display:inline-block;width:12px;height:12px;border-radius:3px;margin-right:6px;vertical-align:-1px}
.legend{display:flex;flex-wrap:wrap;gap:6px 18px;margin:4px 0 8px;color:#334155;font-size:13px}
.note{color:#64748b;font-size:13px;margin:6px 0}
.warnings li{color:#92400e}
dl{margin:0}
dt{font-weight:600;margin-top:8px}
dd{margin:2px 0 0;color:#334155}
svg.chart{display:block;width:100%;height:auto;background:#fff}
svg .grid line{stroke:#e2e8f0;stroke-width:1}
svg .tick text{font-size:11px;fill:#475569}
svg .mark{stroke:#94a3b8}
svg .axis-label{font-size:12px;fill:#334155}
svg .frame{fill:none;stroke:#94a3b8;stroke-width:1}
svg .line{fill:none;stroke-width:1.3;stroke-linejoin:round}
svg .marks{fill:none;stroke-width:5;stroke-linecap:round}
svg .bar-value{font-size:11px;fill:#0f172a}
footer{color:#94a3b8;font-size:12px;margin-top:32px}
@media print{body{background:#fff}section.card{break-inside:avoid}}
)";

// Collects the page in one string. A call with text alone picks the first add, which copies braces
// literally; a call with further arguments picks the second, where braces are placeholders checked
// at compile time. Neither escapes anything, so that is left to the caller.
class Writer {
public:
    void add(std::string_view text) { m_out += text; }
    template <typename... Args> void add(fmt::format_string<Args...> format, Args&&... args) {
        fmt::format_to(std::back_inserter(m_out), format, std::forward<Args>(args)...);
    }
    // Moves the text out without a copy, so it is called once, after the last add.
    std::string take() { return std::move(m_out); }

private:
    std::string m_out;
};

// Opens the html, body and main elements that foot closes later, so the two belong together around
// a body. The title is written unescaped and must arrive ready for HTML.
void head(Writer& w, std::string_view title) {
    w.add("<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">\n");
    // Even a mistake in what is written here cannot fetch: nothing may load
    // but the styles written in the file and images it holds as data.
    w.add(R"(<meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'; )"
          "img-src data:\">\n");
    w.add("<meta name=\"referrer\" content=\"no-referrer\">\n");
    w.add("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n");
    // The style sheet is passed as an argument and not as part of the format, because its many
    // braces would otherwise be read as placeholders.
    w.add("<title>{}</title>\n<style>{}</style>\n</head>\n<body>\n<main>\n", title, style);
}

void subtitle(Writer& w, std::string_view kind, const ReportFacts& facts) {
    w.add(R"(<p class="sub">{})", kind);
    // A time of 0 means that none was given, and an empty maker likewise; each part is then left
    // out together with its separator.
    if (facts.made_at_ms != 0) {
        w.add(" · 生成于 {}", local_time(facts.made_at_ms));
    }
    if (!facts.made_by.empty()) {
        w.add(" · {}", html_text(facts.made_by));
    }
    w.add("</p>\n");
}

void facts_table(Writer& w, const Shown& s) {
    const auto& summary = s.summary();
    w.add("<section class=\"card\"><table class=\"facts\">\n");
    // The value is written as it comes, so callers escape any text from the capture before passing
    // it. An empty value shows as a dash, which keeps the row visible.
    const auto row = [&w](std::string_view name, const std::string& value) {
        w.add("<tr><th>{}</th><td>{}</td></tr>\n", name, value.empty() ? std::string("—") : value);
    };
    // The label is optional and its row is dropped when empty, unlike the game, process and
    // source, whose rows stay with a dash.
    if (!summary.label.empty()) {
        row("名称", html_text(summary.label));
    }
    row("游戏", html_text(summary.game_name));
    row("进程", html_text(summary.stats.process_name));
    row("来源", html_text(summary.source));
    row("开始时间", local_time(summary.started_at_ms));
    row("时长", duration_text(summary.stats.duration_secs));
    row("帧数", fmt::format("{}", summary.stats.total_frames));
    w.add("</table></section>\n");
}

void machine_rows(Writer& w, const std::vector<Shown>& shown) {
    // The lambdas name a reference as their return type. Without it they would return a copy, and
    // the reference handed on by std::function would point at a string that is already gone.
    const std::array<std::pair<std::string_view, std::function<const std::string&(const history::HardwareSummary&)>>, 4>
        parts{{{"处理器", [](const history::HardwareSummary& h) -> const std::string& { return h.cpu; }},
               {"显卡", [](const history::HardwareSummary& h) -> const std::string& { return h.gpu; }},
               {"内存", [](const history::HardwareSummary& h) -> const std::string& { return h.ram; }},
               {"系统", [](const history::HardwareSummary& h) -> const std::string& { return h.os; }}}};
    for (const auto& [name, part] : parts) {
        w.add("<tr><th>{}</th>", name);
        // One cell for each item, in the order of the letters, so the columns match the header
        // that comparison writes. The caller opens and closes the table.
        for (const auto& s : shown) {
            const std::string& text = part(s.summary().hardware);
            w.add("<td>{}</td>", text.empty() ? std::string("—") : html_text(text));
        }
        w.add("</tr>\n");
    }
}

void warnings_section(Writer& w, const std::vector<Shown>& shown) {
    // Without a warning in any capture the whole section is left out, heading and note included.
    const bool any = std::ranges::any_of(shown, [](const Shown& s) { return !s.summary().warnings.empty(); });
    if (!any) {
        return;
    }
    w.add("<h2>注意</h2>\n<section class=\"card\"><ul class=\"warnings\">\n");
    for (const auto& s : shown) {
        for (const auto& warning : s.summary().warnings) {
            // With several items a warning needs the letter of its capture to be understood; a
            // single report has no letters.
            if (shown.size() > 1) {
                w.add("<li>{}: {}</li>\n", s.letter, html_text(warning));
            } else {
                w.add("<li>{}</li>\n", html_text(warning));
            }
        }
    }
    w.add("</ul><p class=\"note\">可能缺少部分帧，数据以实际记录到的帧为准。</p></section>\n");
}

// `sets`: a set of passes is in the report, whose terms are said too.
void definitions_section(Writer& w, bool sets) {
    w.add("<h2>数据的定义</h2>\n<section class=\"card\"><dl>\n");
    for (const auto& [term, sentence] : definitions) {
        w.add("<dt>{}</dt><dd>{}</dd>\n", term, sentence);
    }
    // Both arms become spans, so the same loop runs over the set terms or over nothing at all.
    for (const auto& [term, sentence] :
         sets ? set_definitions : std::span<const std::pair<std::string_view, std::string_view>>{}) {
        w.add("<dt>{}</dt><dd>{}</dd>\n", term, sentence);
    }
    w.add("</dl></section>\n");
}

void legend(Writer& w, const std::vector<Shown>& shown) {
    w.add(R"(<div class="legend">)");
    for (const auto& s : shown) {
        // The title is already HTML-safe, and the colour is one of the fixed values from
        // capture_colours, so both go in directly.
        w.add(R"(<span><span class="swatch" style="background:{}"></span>{}: {}</span>)", s.colour, s.letter, s.title);
    }
    w.add("</div>\n");
}

// The sensors that were read (not absent), in the order they first appear.
std::vector<std::string> sensor_keys(const std::vector<Shown>& shown) {
    std::vector<std::string> keys;
    for (const auto& s : shown) {
        for (const auto& sensor : s.capture->sensors) {
            // Searching the short list of keys keeps the order of first appearance, which a sorted
            // container would lose. A sensor that two captures share is listed once.
            if (!sensor.absent() && std::ranges::find(keys, sensor.key) == keys.end()) {
                keys.push_back(sensor.key);
            }
        }
    }
    return keys;
}

const fps_monitor::SensorSeries* find_sensor(const Shown& s, const std::string& key) {
    for (const auto& sensor : s.capture->sensors) {
        // Uses the same absent test as sensor_keys, so a key collected there is found in at least
        // one capture. The pointer refers to the capture's own data.
        if (sensor.key == key && !sensor.absent()) {
            return &sensor;
        }
    }
    return nullptr;
}

// Writes one row for each sensor and two columns, average and peak, for each item. Captures may
// have been taken on machines with different sensors, so the rows are the union of them all.
void sensors_section(Writer& w, const std::vector<Shown>& shown) {
    const auto keys = sensor_keys(shown);
    if (keys.empty()) {
        return;
    }
    w.add("<h2>传感器</h2>\n<section class=\"card\"><table class=\"sensors\">\n<tr><th>传感器</th>");
    for (const auto& s : shown) {
        if (shown.size() > 1) {
            w.add(R"(<th class="num">{} 平均</th><th class="num">{} 峰值</th>)", s.letter, s.letter);
        } else {
            w.add(R"(<th class="num">平均</th><th class="num">峰值</th>)");
        }
    }
    w.add("</tr>\n");
    for (const auto& key : keys) {
        // The row's label comes from the first item that has the sensor, including the unit shown
        // in it.
        const fps_monitor::SensorSeries* named = nullptr;
        for (auto s = shown.begin(); named == nullptr && s != shown.end(); ++s) {
            named = find_sensor(*s, key);
        }
        if (named == nullptr) {
            continue; // cannot be: the key was found in one of them
        }
        w.add("<tr><td>{}</td>", sensor_label(*named));
        for (const auto& s : shown) {
            const auto* sensor = find_sensor(s, key);
            if (sensor == nullptr) {
                // Two dashes, one for each column of this item, keep the cells of the following
                // items under their own headings.
                w.add(R"(<td class="num">—</td><td class="num">—</td>)");
            } else {
                w.add(R"(<td class="num">{}</td><td class="num">{}</td>)", reading(sensor->average, sensor->unit),
                      reading(sensor->peak, sensor->unit));
            }
        }
        w.add("</tr>\n");
    }
    w.add("</table><p class=\"note\">平均按每个读数持续的时间加权；峰值是记录到的最大读数。</p></section>\n");
}

// The top of the frame-time axes: the longest frame drawn, unless a rare hitch
// is far beyond the slow frames (then it is drawn at the top edge and said).
struct TimeTop {
    // Starts at 1 and not 0, so the axis has a height even before time_top fills it in.
    double top = 1;
    double longest = 0;
    std::uint64_t above = 0; // frames longer than `top`
};

// Finds one scale for all items, which lets their lines be compared directly. Say the slowest
// P99.9 is 20 ms and the longest frame 200 ms: the limit is 50 ms, and with a step of 10 the top
// becomes 60 ms, because 50 * 1.05 = 52.5 rounds up to the next step. The 200 ms frame is then
// counted as above.
TimeTop time_top(const std::vector<Shown>& shown) {
    TimeTop out;
    double slow = 0;
    for (const auto& s : shown) {
        for (const float ms : s.capture->frame_times) {
            out.longest = std::max(out.longest, static_cast<double>(ms));
        }
        // The last percentile is P99.9; the slowest item decides, so no item's ordinary slow
        // frames are cut off by a faster one.
        slow = std::max(slow, s.figures.percentile_ms.back());
    }
    const double limit = std::max(slow * chart_top_over_p999, chart_top_least_ms);
    const double wanted = std::min(out.longest, limit);
    // The lower bound of 1 keeps the step above zero when there are no frames, as the next line
    // divides by it.
    const double step = nice_step(std::max(wanted, 1.0) / 6);
    // The factor 1.05 leaves a little room above the highest value before rounding up to a whole
    // step. The outer max gives an empty capture an axis of one step instead of zero height.
    out.top = std::max(std::ceil(wanted * 1.05 / step) * step, step);
    // The frames are passed over a second time only when something exceeds the top, since the top
    // is not known until the first pass is done.
    if (out.longest > out.top) {
        for (const auto& s : shown) {
            out.above += static_cast<std::uint64_t>(std::ranges::count_if(
                s.capture->frame_times, [&out](float ms) { return static_cast<double>(ms) > out.top; }));
        }
    }
    return out;
}

// Average, 1 % low and 0.1 % low side by side, one bar a capture.
void bars_chart(Writer& w, const std::vector<Shown>& shown) {
    std::vector<BarGroup> groups{{"平均帧率", {}}, {"1% Low", {}}, {"0.1% Low", {}}};
    std::vector<std::string> bar_colours;
    // Each item adds one value to every group and one colour, in the same turn, so the position of
    // a bar within its group selects its item's colour.
    for (const auto& s : shown) {
        groups[0].values.push_back(s.stats().avg_fps);
        groups[1].values.push_back(s.stats().fps_1_low);
        groups[2].values.push_back(s.stats().fps_01_low);
        bar_colours.emplace_back(s.colour);
    }
    w.add("<h3>平均帧率与 Low 帧率 (FPS)</h3>\n");
    w.add(svg_bar_chart("平均帧率、1% Low 与 0.1% Low 的柱状图", groups, bar_colours, "FPS"));
    w.add("\n");
}

// Frame time over the capture's time from the reduced series (each bucket's
// shortest and longest frame), a single capture's stutters marked.
void frame_time_chart(Writer& w, const std::vector<Shown>& shown, const std::vector<analysis::FrameShape>& shapes,
                      const TimeTop& top) {
    const bool comparing = shown.size() > 1;
    const std::size_t buckets = comparing ? compared_buckets : single_buckets;
    // The time axis starts with an end of 1 second and is widened below to the last drawn point of
    // the longest capture. A capture without frames thus still gets a usable axis.
    LineChart times{.label = "帧时间随时间变化的曲线图",
                    .x = {0, 1, "时间 (s)"},
                    .y = {0, top.top, "帧时间 (ms)"},
                    .mark_colour = std::string(stutter_colour)};
    for (const auto& s : shown) {
        // Reducing to buckets bounds the size of the file for long captures, while a spike
        // survives because its bucket keeps the longest frame.
        const auto series = history::reduce_for_chart(s.capture->frame_times, buckets);
        Line line{.colour = std::string(s.colour), .points = {}, .stepped = false};
        line.points.reserve(series.t.size());
        for (std::size_t k = 0; k < series.t.size(); ++k) {
            line.points.emplace_back(series.t[k], series.ms[k]);
        }
        // An empty series has no last element to read, so it must not reach the call to back.
        if (!series.t.empty()) {
            times.x.max = std::max(times.x.max, series.t.back());
        }
        times.lines.push_back(std::move(line));
    }
    w.add("<h3>帧时间 (ms)</h3>\n");
    // Marks from several captures in one colour could not be told apart, so stutters are drawn for
    // a single capture alone. Its legend is written here too; a comparison has had its legend from
    // charts_section.
    if (!comparing) {
        const auto& shape = shapes.front();
        // The marks come from the frame shape and not from the reduced series, so they do not
        // depend on which frames the buckets kept.
        for (std::size_t k = 0; k < shape.stutter_t.size(); ++k) {
            times.marks.emplace_back(shape.stutter_t[k], shape.stutter_ms[k]);
        }
        w.add(R"(<div class="legend"><span><span class="swatch" style="background:{}"></span>帧时间</span>)"
              R"(<span><span class="swatch" style="background:{}"></span>卡顿帧 ({})</span></div>)"
              "\n",
              shown.front().colour, stutter_colour, shown.front().figures.stutter_frames);
    }
    w.add(svg_line_chart(times));
    w.add("\n");
    // Tells the reader that the chart is cut at the top and how long the longest frame really was,
    // as the line itself cannot show it.
    if (top.above > 0) {
        w.add(R"(<p class="note">有 {} 帧长于图表上限 {} ms（最长 {} ms），画在图的上沿。</p>)"
              "\n",
              top.above, fixed(top.top, top.top < 10 ? 1 : 0), fixed(top.longest, 1));
    }
}

void curve_chart(Writer& w, const std::vector<Shown>& shown, const std::vector<analysis::FrameShape>& shapes,
                 const TimeTop& top) {
    LineChart curve{.label = "帧时间百分位曲线", .x = {0, 100, "百分位 (%)"}, .y = {0, top.top, "帧时间 (ms)"}};
    // shapes and shown run in parallel: the shape at an index was computed from the item at that
    // index, so both must keep the same order and length.
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const auto& shape = shapes[i];
        Line line{.colour = std::string(shown[i].colour), .points = {}, .stepped = false};
        for (std::size_t k = 0; k < shape.curve_percent.size(); ++k) {
            line.points.emplace_back(shape.curve_percent[k], shape.curve_ms[k]);
        }
        curve.lines.push_back(std::move(line));
    }
    w.add("<h3>帧时间百分位曲线 (ms)</h3>\n");
    w.add(svg_line_chart(curve));
    w.add("\n");
}

// Each capture's bins as steps from its first bin's start to its last bin's end.
void distribution_chart(Writer& w, const std::vector<Shown>& shown, const std::vector<analysis::FrameShape>& shapes) {
    // Starting from infinity lets the first filled shape set the lower end. If all shapes are
    // empty it stays infinite, but then the upper end stays 0 and the function returns before
    // using it.
    double from = std::numeric_limits<double>::infinity();
    double to = 0;
    double highest = 0;
    for (const auto& shape : shapes) {
        if (!shape.bin_share_pct.empty()) {
            from = std::min(from, shape.bin_first_ms);
            to = std::max(to, shape.bin_first_ms + shape.bin_ms * static_cast<double>(shape.bin_share_pct.size()));
            highest = std::max(highest, std::ranges::max(shape.bin_share_pct));
        }
    }
    if (!(to > 0)) {
        return;
    }
    // The lower bound of 1 % keeps the step above zero. With a highest share of 40 % and a step of
    // 10, the axis ends at 50 %, because 40 * 1.05 = 42 rounds up.
    const double step = nice_step(std::max(highest, 1.0) / 6);
    LineChart distribution{.label = "帧时间分布图",
                           .x = {from, to, "帧时间 (ms)"},
                           .y = {0, std::ceil(highest * 1.05 / step) * step, "帧数 (%)"}};
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const auto& shape = shapes[i];
        Line line{.colour = std::string(shown[i].colour), .points = {}, .stepped = true};
        // An item without bins still adds a line without points, so it does not stop the others
        // from being drawn.
        if (!shape.bin_share_pct.empty()) {
            // The outline rises from zero and returns to it. Bins of 2 ms from 10 ms with shares
            // 30 and 70 give the points (10, 0), (10, 30), (12, 70), (14, 70) and (14, 0); the
            // repeated last share gives the last bin its full width.
            line.points.emplace_back(shape.bin_first_ms, 0);
            for (std::size_t k = 0; k < shape.bin_share_pct.size(); ++k) {
                line.points.emplace_back(shape.bin_first_ms + shape.bin_ms * static_cast<double>(k),
                                         shape.bin_share_pct[k]);
            }
            const double end = shape.bin_first_ms + shape.bin_ms * static_cast<double>(shape.bin_share_pct.size());
            line.points.emplace_back(end, shape.bin_share_pct.back());
            line.points.emplace_back(end, 0);
        }
        distribution.lines.push_back(std::move(line));
    }
    w.add("<h3>帧时间分布 (帧数 %)</h3>\n");
    w.add(svg_line_chart(distribution));
    w.add("\n<p class=\"note\">最后一格含所有更长的帧。</p>\n");
}

void charts_section(Writer& w, const std::vector<Shown>& shown) {
    // The shapes are computed once here and shared by the charts below, since each needs a pass
    // over all the frames of a capture.
    std::vector<analysis::FrameShape> shapes;
    shapes.reserve(shown.size());
    for (const auto& s : shown) {
        shapes.push_back(analysis::frame_shape(s.capture->frame_times));
    }
    // The frame-time chart and the percentile curve use the same top, so a height means the same
    // frame time in both.
    const TimeTop top = time_top(shown);
    w.add("<h2>图表</h2>\n<section class=\"card\">\n");
    // A single report shows these averages as cards already and has one line to a chart, so it
    // needs neither the legend nor the bars.
    if (shown.size() > 1) {
        legend(w, shown);
        bars_chart(w, shown);
    }
    frame_time_chart(w, shown, shapes, top);
    curve_chart(w, shown, shapes, top);
    distribution_chart(w, shown, shapes);
    w.add("</section>\n");
}

void five_cards(Writer& w, const Shown& s) {
    w.add("<div class=\"cards\">\n");
    for (const auto& row : five_rows()) {
        // The unit has a span of its own inside the value, which lets the style print it smaller
        // than the number.
        w.add(R"(<div class="figure"><span class="label">{}</span><span class="value">{}<span )"
              "class=\"unit\">{}</span></span></div>\n",
              row.label, fixed(row.value(s), row.digits), row.unit);
    }
    w.add("</div>\n");
}

void percentile_and_details(Writer& w, const Shown& s) {
    w.add("<h2>帧时间百分位</h2>\n<section class=\"card\"><table class=\"percentiles\">\n<tr><th></th>");
    for (const auto name : percentile_names) {
        w.add(R"(<th class="num">{}</th>)", name);
    }
    w.add("</tr>\n<tr><th>帧时间 (ms)</th>");
    for (const double ms : s.figures.percentile_ms) {
        w.add(R"(<td class="num">{}</td>)", fixed(ms, 2));
    }
    w.add("</tr>\n<tr><th>帧率 (FPS)</th>");
    // The second row restates each percentile as a frame rate, 1000 divided by the frame time: 20
    // ms becomes 50.0 FPS. A percentile of 0, as from a capture without frames, shows a dash
    // instead of dividing by zero.
    for (const double ms : s.figures.percentile_ms) {
        w.add(R"(<td class="num">{}</td>)", ms > 0 ? fixed(1000 / ms, 1) : std::string("—"));
    }
    w.add("</tr>\n</table></section>\n");

    w.add("<h2>更多数据</h2>\n<section class=\"card\"><table class=\"details\">\n");
    for (const auto& row : detail_rows()) {
        // The unit alone is not enough to pick out the percentiles, because the standard deviation
        // is also in ms and belongs in this table.
        if (row.unit == "ms" && row.label.starts_with('P')) {
            continue; // in the percentile table above
        }
        w.add("<tr><th>{}</th><td class=\"num\">{}</td></tr>\n", row.label, value_text(row, row.value(s)));
    }
    w.add("</table></section>\n");
}

// The report of one capture. The sections shared with comparison take a vector, so the item is
// passed as a list of one; that copies the figures and title but not the frames, which stay behind
// a pointer.
void single(Writer& w, const Shown& s, const ReportFacts& facts) {
    w.add("<h1>{}</h1>\n", s.title);
    subtitle(w, "帧率测试报告", facts);
    facts_table(w, s);
    five_cards(w, s);

    percentile_and_details(w, s);
    sensors_section(w, {s});
    charts_section(w, {s});
    w.add("<h2>机器</h2>\n<section class=\"card\"><table class=\"machine\">\n");
    machine_rows(w, {s});
    w.add("</table></section>\n");
    warnings_section(w, {s});
}

// "3 次采集的对比", or with a set among them "3 项的对比".
std::string comparison_title(const std::vector<Shown>& shown) {
    const bool sets = std::ranges::any_of(shown, [](const Shown& s) { return s.set != nullptr; });
    return fmt::format("{} {}的对比", shown.size(), sets ? "项" : "次采集");
}

// Compares all items with the first one. The tables give each item a column under its letter,
// except the opening table, which gives it a row with its full title so that the letters can be
// looked up.
void comparison(Writer& w, const std::vector<Shown>& shown, const ReportFacts& facts) {
    w.add("<h1>{}</h1>\n", comparison_title(shown));
    subtitle(w, "帧率对比报告 · 以 A 为基准", facts);

    w.add("<section class=\"card\"><table class=\"captures\">\n<tr><th></th><th>名称</th><th>进程</th><th>来源</th>"
          "<th>开始时间</th><th class=\"num\">时长</th><th class=\"num\">帧数</th></tr>\n");
    // For a set of passes the source cell also says how many of its passes were pooled, because
    // the time and frame counts beside it belong to the pooled capture.
    for (const auto& s : shown) {
        w.add(R"(<tr><td><span class="swatch" style="background:{}"></span>{}{}</td><td>{}</td><td>{}</td><td>{}</td>)"
              "<td>{}</td><td class=\"num\">{}</td><td class=\"num\">{}</td></tr>\n",
              s.colour, s.letter, s.letter == 'A' ? R"( <span class="base">基准</span>)" : "", s.title,
              html_text(s.stats().process_name),
              s.set == nullptr ? html_text(s.summary().source)
                               : fmt::format("多遍测试，{} 遍中计入 {} 遍 ({})", s.set->passes.size(),
                                             kept_passes(s.set->record), html_text(s.summary().source)),
              local_time(s.summary().started_at_ms), duration_text(s.stats().duration_secs), s.stats().total_frames);
    }
    w.add("</table></section>\n");

    w.add("<h2>数据对比</h2>\n<section class=\"card\"><table class=\"compare\">\n<tr><th></th>");
    for (const auto& s : shown) {
        w.add(R"(<th class="num"><span class="swatch" style="background:{}"></span>{}</th>)", s.colour, s.letter);
    }
    w.add("</tr>\n");
    auto rows = five_rows();
    auto details = detail_rows();
    // The detail rows are moved rather than copied, as the local list is not used again; each row
    // holds a std::function.
    rows.insert(rows.end(), std::make_move_iterator(details.begin()), std::make_move_iterator(details.end()));
    for (const auto& row : rows) {
        // Marks the percentile rows, whose short labels such as P99 would not say what they
        // measure among the other figures. The detail table uses the same test to skip them.
        const bool percentile = row.unit == "ms" && row.label.starts_with('P');
        w.add("<tr><th>{}{}</th>", row.label, percentile ? " 帧时间" : "");
        // The baseline is read once for each row from item A, whose own cell then shows no
        // difference.
        const double base = row.value(shown.front());
        for (std::size_t i = 0; i < shown.size(); ++i) {
            const double value = row.value(shown[i]);
            w.add(R"(<td class="num">{}{}</td>)", value_text(row, value), i == 0 ? "" : difference(row, base, value));
        }
        w.add("</tr>\n");
    }
    w.add("</table><p class=\"note\">百分比是与基准 A 相比的差异；绿色更好，红色更差。</p></section>\n");

    sensors_section(w, shown);
    charts_section(w, shown);
    w.add("<h2>机器</h2>\n<section class=\"card\"><table class=\"machine\">\n<tr><th></th>");
    for (const auto& s : shown) {
        w.add("<th>{}</th>", s.letter);
    }
    w.add("</tr>\n");
    machine_rows(w, shown);
    w.add("</table></section>\n");
    warnings_section(w, shown);
}

// How a figure compared across passes is labelled and written, by its key in
// analysis/pass_set.hpp.
struct AcrossRow {
    // Matched against the key of a computed figure; it does not appear in the report.
    std::string_view key;
    std::string_view label;
    int digits;
    std::string_view unit;
};

// The order here does not set the order of the table: across_table follows the computed figures
// and looks each one up in this list. A figure has to be added here before it shows up in the
// report.
constexpr std::array<AcrossRow, 10> across_rows{{
    {"avg_fps", "平均帧率", 1, "FPS"},
    {"fps_1_low", "1% Low", 1, "FPS"},
    {"fps_01_low", "0.1% Low", 1, "FPS"},
    {"low_1_avg_fps", "1% Low 平均", 1, "FPS"},
    {"low_01_avg_fps", "0.1% Low 平均", 1, "FPS"},
    {"p50_ms", "P50 帧时间", 2, "ms"},
    {"p99_ms", "P99 帧时间", 2, "ms"},
    {"frame_time_sd_ms", "帧时间标准差", 2, "ms"},
    {"stutter_time_pct", "卡顿时间", 2, "%"},
    {"below_60_fps_time_pct", "低于 60 FPS 的时间", 2, "%"},
}};

std::string with_unit(const std::string& number, std::string_view unit) {
    // Relies on fixed giving the bare dash for a value it cannot show, in which case no unit
    // follows.
    return number == "—" ? number : fmt::format("{} {}", number, unit);
}

std::string plan_text(const history::RunPlan& plan) {
    // Holds numbers and fixed text alone, so it needs no escaping. Three passes of 60 seconds with
    // a wait of 5 read as 3 passes of 1 minute 0 seconds, with 5.0 seconds before each.
    return fmt::format("{} 遍，每遍 {}，每遍开始前等待 {}", plan.passes, duration_text(plan.pass_secs),
                       duration_text(plan.delay_secs));
}

void set_facts(Writer& w, const history::LoadedSet& set, std::size_t kept) {
    const auto& r = set.record;
    w.add("<section class=\"card\"><table class=\"facts\">\n");
    // As in facts_table, the value is not escaped here, so names are passed through html_text by
    // the calls below.
    const auto row = [&w](std::string_view name, const std::string& value) {
        w.add("<tr><th>{}</th><td>{}</td></tr>\n", name, value.empty() ? std::string("—") : value);
    };
    if (!r.name.empty()) {
        row("名称", html_text(r.name));
    }
    row("游戏", html_text(r.game_name));
    row("进程", html_text(r.process_name));
    row("创建时间", local_time(r.created_at_ms));
    row("运行计划", plan_text(r.plan));
    row("计入", fmt::format("{} 遍中的 {} 遍", set.passes.size(), kept));
    row("偏离的遍", fmt::format("平均帧率或 1% Low 与所有遍的中位数相差超过 {}%", fixed(r.outlier_pct, 1)));
    w.add("</table></section>\n");
}

// Each pass in order with its own figures; a stray pass and one left out said in words
// as well as by colour, so a printout in black and white still tells them.
void passes_table(Writer& w, const history::LoadedSet& set, const analysis::PassSetFigures& figures) {
    w.add("<h2>每一遍</h2>\n<section class=\"card\"><table class=\"passes\">\n<tr><th>遍</th><th>开始时间</th>"
          "<th class=\"num\">时长</th><th class=\"num\">帧数</th><th class=\"num\">平均帧率</th>"
          "<th class=\"num\">1% Low</th><th class=\"num\">0.1% Low</th><th class=\"num\">P99 帧时间</th>"
          "<th>状态</th></tr>\n");
    // The pass number printed is the position in the set plus one, and excluded passes keep
    // theirs, so the numbers agree with those under the bars in set_charts.
    for (std::size_t i = 0; i < set.passes.size(); ++i) {
        const auto& capture = set.passes[i];
        const auto& stats = capture.summary.stats;
        // The flags are read by position, so the record must hold one for every pass. The list of
        // outliers may be shorter: a pass beyond its end counts as not straying.
        const bool excluded = set.record.excluded[i];
        const bool outlier = i < figures.outlier.size() && figures.outlier[i];
        // Index 3 is P99 in the order of percentile_names. Kept figures are used when the capture
        // has them; otherwise they are computed from its frames.
        const double p99 = capture.figures ? capture.figures->percentile_ms[3]
                                           : analysis::compute_frame_figures(capture.frame_times).percentile_ms[3];
        // Straying and being left out are independent, so a pass can carry both marks. Without a
        // mark the cell says that the pass counts.
        std::string state;
        if (outlier) {
            state += R"(<span class="diff worse">偏离</span>)";
        }
        if (excluded) {
            state += R"(<span class="left-out-mark">未计入</span>)";
        }
        w.add("<tr{}><td>{}</td><td>{}</td><td class=\"num\">{}</td><td class=\"num\">{}</td>"
              "<td class=\"num\">{}</td><td class=\"num\">{}</td><td class=\"num\">{}</td><td class=\"num\">{}</td>"
              "<td>{}</td></tr>\n",
              excluded ? R"( class="left-out")" : "", i + 1, local_time(capture.summary.started_at_ms),
              duration_text(stats.duration_secs), stats.total_frames, fixed(stats.avg_fps, 1),
              fixed(stats.fps_1_low, 1), fixed(stats.fps_01_low, 1), with_unit(fixed(p99, 2), "ms"),
              state.empty() ? std::string("计入") : state);
    }
    w.add("</table></section>\n");
}

// Mean, sample standard deviation and coefficient of variation over the kept passes.
// The spread carries one digit more than the figure: passes a few tenths apart
// would otherwise read as no spread at all.
void across_table(Writer& w, const analysis::PassSetFigures& figures) {
    w.add("<h2>各遍之间</h2>\n<section class=\"card\"><table class=\"across\">\n<tr><th></th>"
          "<th class=\"num\">平均</th><th class=\"num\">标准差</th><th class=\"num\">变异系数</th></tr>\n");
    for (const auto& figure : figures.across) {
        const auto* const row = std::ranges::find(across_rows, figure.key, &AcrossRow::key);
        if (row == across_rows.end()) {
            continue; // a figure this report does not know how to word
        }
        // With no pass kept there is nothing to average, so dashes replace all three numbers; the
        // rows themselves stay.
        const bool none = figures.kept == 0;
        w.add("<tr><th>{}</th><td class=\"num\">{}</td><td class=\"num\">{}</td><td class=\"num\">{}</td></tr>\n",
              row->label, none ? "—" : with_unit(fixed(figure.mean, row->digits), row->unit),
              none ? "—" : with_unit(fixed(figure.sd, row->digits + 1), row->unit),
              none ? "—" : fixed(figure.cv_pct, 2) + "%");
    }
    w.add("</table><p class=\"note\">只算计入的 {} 遍；标准差是样本标准差，变异系数 = 标准差 ÷ 平均。</p></section>\n",
          figures.kept);
}

// Draws the passes one by one, then the pooled frames. Groups and bars swap roles compared with
// bars_chart: here a group is a pass and its bars are the three figures, so the spread between
// passes is seen at a glance.
void set_charts(Writer& w, const history::LoadedSet& set, const Shown& pooled) {
    w.add("<h2>图表</h2>\n<section class=\"card\">\n");
    std::vector<BarGroup> groups;
    groups.reserve(set.passes.size());
    bool any_excluded = false;
    for (std::size_t i = 0; i < set.passes.size(); ++i) {
        const auto& stats = set.passes[i].summary.stats;
        const bool excluded = set.record.excluded[i];
        any_excluded = any_excluded || excluded;
        // Passes left out are still drawn, but their number stands in brackets, as in (2).
        // any_excluded decides whether the note explaining the brackets is needed.
        groups.push_back({excluded ? fmt::format("({})", i + 1) : fmt::format("{}", i + 1),
                          {stats.avg_fps, stats.fps_1_low, stats.fps_01_low}});
    }
    // These colours stand for figures here and not for captures, which is why the chart writes its
    // own legend. Their order is that of the values in each group and of the names below.
    const std::vector<std::string> colours{std::string(capture_colours[0]), std::string(capture_colours[1]),
                                           std::string(capture_colours[2])};
    w.add("<h3>每一遍的平均帧率与 Low 帧率 (FPS)</h3>\n<div class=\"legend\">");
    for (std::size_t i = 0; i < colours.size(); ++i) {
        constexpr std::array<std::string_view, 3> names{"平均帧率", "1% Low", "0.1% Low"};
        w.add(R"(<span><span class="swatch" style="background:{}"></span>{}</span>)", colours[i], names[i]);
    }
    w.add("</div>\n");
    w.add(svg_bar_chart("每一遍的平均帧率、1% Low 与 0.1% Low 的柱状图", groups, colours, "FPS"));
    w.add("\n");
    if (any_excluded) {
        w.add("<p class=\"note\">括号中的遍未计入。</p>\n");
    }
    // Without pooled frames, as when all passes are left out, the curve and the distribution would
    // be empty, so they are skipped together with their note.
    if (!pooled.capture->frame_times.empty()) {
        const std::vector<Shown> one{pooled};
        const std::vector<analysis::FrameShape> shapes{analysis::frame_shape(pooled.capture->frame_times)};
        w.add("<p class=\"note\">下面两图画的是计入的各遍合并后的帧。</p>\n");
        curve_chart(w, one, shapes, time_top(one));
        distribution_chart(w, one, shapes);
    }
    w.add("</section>\n");
}

void set_body(Writer& w, const history::LoadedSet& set, const ReportFacts& facts) {
    // The order matters: the figures decide what is pooled, and the pooled capture is then treated
    // like an ordinary one by the shared sections.
    const auto figures = history::set_figures(set.record, set.passes);
    // This local must live until the end of the function, because item and pooled hold its
    // address.
    const auto pooled_capture = history::pooled_capture(set.record, set.passes, figures);
    const Compared item{.capture = &pooled_capture, .set = &set};
    // The span covers the single item, and front is copied out of the temporary vector before that
    // vector is destroyed.
    const Shown pooled = prepare({&item, 1}).front();
    const auto& r = set.record;
    const std::string game = r.game_name.empty() ? r.process_name : r.game_name;
    w.add("<h1>{}</h1>\n", html_text(r.name.empty() ? game : fmt::format("{} ({})", r.name, game)));
    subtitle(w, "多遍测试报告", facts);
    set_facts(w, set, figures.kept);

    w.add("<h2>合并计入的 {} 遍的帧</h2>\n", figures.kept);
    // With no pass counted the five cards would have no frames behind them, so a sentence says so
    // instead. The percentile tables below follow the same test, while the table of passes is
    // written in either case.
    if (figures.kept > 0) {
        five_cards(w, pooled);
    } else {
        w.add("<p class=\"note\">没有计入的遍：每一遍都未计入。</p>\n");
    }
    passes_table(w, set, figures);
    across_table(w, figures);
    if (figures.kept > 0) {
        percentile_and_details(w, pooled);
    }
    sensors_section(w, {pooled});
    set_charts(w, set, pooled);
    w.add("<h2>机器</h2>\n<section class=\"card\"><table class=\"machine\">\n");
    machine_rows(w, {pooled});
    w.add("</table></section>\n");
    warnings_section(w, {pooled});
}

} // namespace

std::string html_text(std::string_view text) {
    // The conversion to UTF-8 comes before the escaping, so whatever it puts in the text is
    // checked by the loop as well.
    const std::string clean = to_utf8_lossy(text);
    std::string out;
    out.reserve(clean.size());
    // Going byte by byte works for UTF-8, because the bytes of a multi-byte character are all 0x80
    // or above and cannot be mistaken for one of the five characters escaped here. Both kinds of
    // quote are escaped so the text also fits inside an attribute.
    for (const char c : clean) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            // The cast matters where char is signed: bytes from 0x80 up would be negative, fail
            // the comparison and drop all Chinese text. Control characters other than tab and
            // newline are removed, carriage return and 0x7F among them.
            if ((static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) || c == '\t' || c == '\n') {
                out += c;
            }
        }
    }
    return out;
}

namespace {

std::vector<Compared> as_items(std::span<const history::Capture> captures) {
    std::vector<Compared> items;
    items.reserve(captures.size());
    for (const auto& capture : captures) {
        // Stores addresses into the caller's span, so the captures must stay in place while the
        // items are used.
        items.push_back({.capture = &capture, .set = nullptr});
    }
    return items;
}

void foot(Writer& w, bool sets) {
    definitions_section(w, sets);
    w.add("<footer>此报告是一个独立的文件：不含脚本，也不加载任何外部内容。</footer>\n</main>\n</body>\n</html>\n");
}

} // namespace

std::string render_report(std::span<const history::Capture> captures, const ReportFacts& facts) {
    // The list of items lives until render_comparison has returned its string, which holds no
    // pointers into it.
    const auto items = as_items(captures);
    return render_comparison(items, facts);
}

// Three kinds of body share the head, the charts and the definitions: one
// capture, one set of passes, and items compared with the first.
std::string render_comparison(std::span<const Compared> items, const ReportFacts& facts) {
    // A lone set gets its own kind of report, made from its passes; the item's capture is not read
    // then. A set next to other items is compared through its capture like any other.
    if (items.size() == 1 && items.front().set != nullptr) {
        return render_set_report(*items.front().set, facts);
    }
    // Items beyond max_report_captures are dropped without a message. The min also keeps first
    // within the span, which may not be asked for more than it holds.
    const auto shown = prepare(items.first(std::min(items.size(), max_report_captures)));
    // Looks at the items that are shown, so a set cut off by the limit does not add its
    // definitions.
    const bool sets = std::ranges::any_of(shown, [](const Shown& s) { return s.set != nullptr; });
    Writer w;
    // An empty list still gives a complete page, with a sentence in place of the figures.
    if (shown.empty()) {
        head(w, "帧率测试报告");
        w.add("<h1>帧率测试报告</h1>\n<p class=\"note\">没有采集。</p>\n");
    } else if (shown.size() == 1) {
        head(w, fmt::format("{} · 帧率测试报告", shown.front().title));
        single(w, shown.front(), facts);
    } else {
        head(w, fmt::format("{} · 帧率对比报告", comparison_title(shown)));
        comparison(w, shown, facts);
    }
    foot(w, sets);
    return w.take();
}

std::string render_set_report(const history::LoadedSet& set, const ReportFacts& facts) {
    Writer w;
    const auto& r = set.record;
    const std::string game = r.game_name.empty() ? r.process_name : r.game_name;
    // The page title uses the set's name alone when it has one; the heading in set_body adds the
    // game in brackets.
    head(w, fmt::format("{} · 多遍测试报告", html_text(r.name.empty() ? game : r.name)));
    set_body(w, set, facts);
    foot(w, true);
    return w.take();
}

std::string report_file_name(std::span<const history::Capture> captures) {
    const auto items = as_items(captures);
    return report_file_name(items);
}

std::string report_file_name(std::span<const Compared> items) {
    if (items.empty()) {
        return "lorvane-report.html";
    }
    const auto id_of = [](const Compared& item) {
        // The prefix keeps numbers of the two kinds apart, so set 3 and capture 3 give different
        // file names.
        return item.set != nullptr ? fmt::format("set{}", item.set->record.id)
                                   : fmt::format("{}", item.capture->summary.id);
    };
    // The export's name with "report" after the program's, the first item's id
    // in place of the capture's and the other ids after it.
    std::string name = history::export_file_name(items.front().capture->summary);
    // Cuts from the last hyphen on, which takes away the capture's id and the extension. The
    // export name has to contain a hyphen, as erase throws when the position is past the end.
    name.erase(name.rfind('-'));
    // The insertion point is the length of the program's prefix, so the export name must start
    // with it. From lorvane-game-7.csv, items 7, 9 and 12 lead to
    // lorvane-report-game-7-vs-9-12.html.
    name.insert(std::string_view("lorvane-").size(), "report-");
    name += "-" + id_of(items.front());
    for (std::size_t i = 1; i < items.size(); ++i) {
        name += fmt::format("{}{}", i == 1 ? "-vs-" : "-", id_of(items[i]));
    }
    return name + ".html";
}

} // namespace lorvane::report
