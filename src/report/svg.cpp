/*
 * Builds each chart as one string of SVG markup, appended in painting order: grid and ticks, frame
 * and axis labels, then the data on top. Scale turns data values into drawing units, while ticks
 * and nice_step pick the round values to label. The line chart takes its axis limits from the
 * caller; the bar chart derives its own from the tallest bar. Labels, units and colours are
 * inserted as given, so they must already be safe in markup.
 */
#include "report/svg.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace lorvane::report {
namespace {

// The drawing's own units; the page scales it to its width.
constexpr double chart_width = 960;
constexpr double chart_height = 280;
constexpr double plot_left = 64;
constexpr double plot_right = chart_width - 16;
constexpr double plot_top = 14;
// The 46 units below the plot hold the tick marks, the tick labels and the axis label, so the plot
// runs from y = 14 to y = 234.
constexpr double plot_bottom = chart_height - 46;
constexpr int target_ticks = 6;

// Maps a data range linearly onto drawing units. The output range may run backwards, which is how
// values grow upwards although SVG's y grows downwards.
struct Scale {
    double from = 0;
    double to = 1;
    double out_from = 0;
    double out_to = 1;
    double operator()(double value) const {
        const double span = to - from;
        // Values outside the range are pinned to its edge, and an empty or reversed range maps
        // everything to out_from. Testing the span first also keeps std::clamp from getting
        // reversed bounds, which is undefined.
        const double at = span > 0 ? (std::clamp(value, from, to) - from) / span : 0.0;
        return out_from + at * (out_to - out_from);
    }
};

// Digits a tick label needs to tell steps of `step` apart.
int digits_for(double step) {
    // A step of 0.05 gives 1.30, rounded up to 2 digits; the small subtraction keeps a step such
    // as 0.1 from gaining a digit through rounding error.
    return step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
}

std::vector<double> ticks(double from, double to) {
    std::vector<double> out;
    // A range without width, or with a limit that is not finite, gives the single tick `from`. The
    // negated test catches NaN too.
    if (!(to > from) || !std::isfinite(from) || !std::isfinite(to)) {
        out.push_back(from);
        return out;
    }
    // From 0 to 100 the raw step 16.7 becomes 20, giving ticks at 0, 20, 40, 60, 80 and 100.
    const double step = nice_step((to - from) / target_ticks);
    // Counted in whole steps, so the ticks do not drift and the loop always ends.
    const auto first = static_cast<long long>(std::ceil(from / step - 1e-9));
    // The tolerance keeps the tick at the limit itself when the division lands a hair below a
    // whole number.
    const auto last = static_cast<long long>(std::floor(to / step + 1e-9));
    for (long long k = first; k <= last && k - first <= 4LL * target_ticks; ++k) {
        out.push_back(k == 0 ? 0.0 : static_cast<double>(k) * step);
    }
    return out;
}

void append_axes(std::string& out, const Scale& sx, const Scale& sy, const Axis& x, const Axis& y) {
    // The iterator appends through a pointer to the string, so it can be mixed with += and
    // survives reallocation.
    auto it = std::back_inserter(out);
    const auto xs = ticks(x.min, x.max);
    const auto ys = ticks(y.min, y.max);
    const int x_digits = xs.size() > 1 ? digits_for(xs[1] - xs[0]) : 0;
    const int y_digits = ys.size() > 1 ? digits_for(ys[1] - ys[0]) : 0;
    out += R"(<g class="grid">)";
    for (const double v : ys) {
        fmt::format_to(it, R"(<line x1="{:.1f}" x2="{:.1f}" y1="{:.1f}" y2="{:.1f}"/>)", plot_left, plot_right, sy(v),
                       sy(v));
    }
    out += R"(</g><g class="tick">)";
    for (const double v : ys) {
        fmt::format_to(it, R"(<text x="{:.1f}" y="{:.1f}" text-anchor="end">{:.{}f}</text>)", plot_left - 6, sy(v) + 4,
                       v, y_digits);
    }
    for (const double v : xs) {
        fmt::format_to(it, R"(<line class="mark" x1="{0:.1f}" x2="{0:.1f}" y1="{1:.1f}" y2="{2:.1f}"/>)", sx(v),
                       plot_bottom, plot_bottom + 5);
        fmt::format_to(it, R"(<text x="{:.1f}" y="{:.1f}" text-anchor="middle">{:.{}f}</text>)", sx(v),
                       plot_bottom + 18, v, x_digits);
    }
    out += "</g>";
    fmt::format_to(it, R"(<path class="frame" d="M{:.1f} {:.1f}V{:.1f}H{:.1f}"/>)", plot_left, plot_top, plot_bottom,
                   plot_right);
    fmt::format_to(it, R"(<text class="axis-label" x="{:.1f}" y="{:.1f}" text-anchor="middle">{}</text>)",
                   (plot_left + plot_right) / 2, chart_height - 6, x.label);
    fmt::format_to(it,
                   "<text class=\"axis-label\" transform=\"translate(14 {:.1f}) rotate(-90)\" "
                   R"(text-anchor="middle">{}</text>)",
                   (plot_top + plot_bottom) / 2, y.label);
}

void open_svg(std::string& out, std::string_view label) {
    fmt::format_to(std::back_inserter(out), R"(<svg class="chart" viewBox="0 0 {} {}" role="img" aria-label="{}">)",
                   chart_width, chart_height, label);
}

// Each group's bars side by side in the capture's colours, their values above them where they fit.
void append_bars(std::string& out, const Scale& sy, const std::vector<BarGroup>& groups,
                 const std::vector<std::string>& colours) {
    auto it = std::back_inserter(out);
    if (groups.empty() || colours.empty()) {
        return;
    }
    const double group_width = (plot_right - plot_left) / static_cast<double>(groups.size());
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const auto& values = groups[g].values;
        const double x0 = plot_left + group_width * static_cast<double>(g);
        const double inner = group_width * 0.8;
        // With two groups of two values, a group is 440 units wide and 352 of them go to bars: 176
        // a bar, with 44 left free on either side.
        const double bar = values.empty() ? 0 : inner / static_cast<double>(values.size());
        for (std::size_t i = 0; i < values.size(); ++i) {
            // Negative and non-finite values get a bar of no height, while the text above still
            // prints the value itself or a dash.
            const double v = std::isfinite(values[i]) ? std::max(values[i], 0.0) : 0.0;
            const double bx = x0 + group_width * 0.1 + bar * static_cast<double>(i);
            const double by = sy(v);
            fmt::format_to(it, R"(<rect x="{:.1f}" y="{:.1f}" width="{:.1f}" height="{:.1f}" fill="{}"/>)", bx + 1, by,
                           std::max(bar - 2, 1.0), plot_bottom - by, colours[i % colours.size()]);
            if (bar >= 18) {
                fmt::format_to(it, R"(<text class="bar-value" x="{:.1f}" y="{:.1f}" text-anchor="middle">{}</text>)",
                               bx + bar / 2, by - 4, fixed(values[i], 1));
            }
        }
        fmt::format_to(it, R"(<text class="axis-label" x="{:.1f}" y="{:.1f}" text-anchor="middle">{}</text>)",
                       x0 + group_width / 2, plot_bottom + 20, groups[g].label);
    }
}

} // namespace

std::string fixed(double value, int digits) {
    return std::isfinite(value) ? fmt::format("{:.{}f}", value, digits) : std::string("—");
}

double nice_step(double raw) {
    if (!(raw > 0) || !std::isfinite(raw)) {
        return 1.0;
    }
    const double ten = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double step : {1.0, 2.0, 5.0}) {
        if (step * ten >= raw * (1 - 1e-9)) {
            return step * ten;
        }
    }
    return 10.0 * ten;
}

std::string svg_line_chart(const LineChart& chart) {
    const Scale sx{chart.x.min, chart.x.max, plot_left, plot_right};
    const Scale sy{chart.y.min, chart.y.max, plot_bottom, plot_top};
    std::string out;
    auto it = std::back_inserter(out);
    open_svg(out, chart.label);
    append_axes(out, sx, sy, chart.x, chart.y);
    for (const Line& line : chart.lines) {
        if (line.points.empty()) {
            continue;
        }
        fmt::format_to(it, R"(<path class="line" stroke="{}" d=")", line.colour);
        bool first = true;
        for (const auto& [x, y] : line.points) {
            // Skipping leaves no gap: the path joins the finite points on either side. `first`
            // clears only once a point is written, so the path still opens with a move.
            if (!std::isfinite(x) || !std::isfinite(y)) {
                continue;
            }
            const double px = sx(x);
            const double py = sy(y);
            if (first) {
                fmt::format_to(it, "M{:.1f} {:.1f}", px, py);
            } else if (line.stepped) {
                // Across at the old height, then straight to the new one: from (0, 10) to (1, 20)
                // the line stays at 10 until x = 1.
                fmt::format_to(it, "H{:.1f}V{:.1f}", px, py);
            } else {
                fmt::format_to(it, "L{:.1f} {:.1f}", px, py);
            }
            first = false;
        }
        out += R"("/>)";
    }
    if (!chart.marks.empty()) {
        // Zero-length segments with round caps: a dot each, a few bytes apiece.
        fmt::format_to(it, R"(<path class="marks" stroke="{}" d=")", chart.mark_colour);
        for (const auto& [x, y] : chart.marks) {
            if (std::isfinite(x) && std::isfinite(y)) {
                fmt::format_to(it, "M{:.1f} {:.1f}h0", sx(x), sy(y));
            }
        }
        out += R"("/>)";
    }
    out += "</svg>";
    return out;
}

std::string svg_bar_chart(std::string_view label, const std::vector<BarGroup>& groups,
                          const std::vector<std::string>& colours, std::string_view unit) {
    double highest = 0;
    for (const auto& group : groups) {
        for (const double v : group.values) {
            if (std::isfinite(v)) {
                highest = std::max(highest, v);
            }
        }
    }
    const double step = nice_step(std::max(highest, 1.0) / target_ticks);
    // The 8 % of headroom, rounded up to a whole step, leaves space for the values above the bars:
    // a highest of 100 gives a step of 20 and a top of 120. The floor of 1 keeps the axis from
    // collapsing when every value is zero.
    const Axis y{0, std::ceil(std::max(highest, 1.0) * 1.08 / step) * step, std::string(unit)};
    const Scale sy{y.min, y.max, plot_bottom, plot_top};
    std::string out;
    auto it = std::back_inserter(out);
    open_svg(out, label);
    const auto ys = ticks(y.min, y.max);
    const int y_digits = ys.size() > 1 ? digits_for(ys[1] - ys[0]) : 0;
    out += R"(<g class="grid">)";
    for (const double v : ys) {
        fmt::format_to(it, R"(<line x1="{:.1f}" x2="{:.1f}" y1="{:.1f}" y2="{:.1f}"/>)", plot_left, plot_right, sy(v),
                       sy(v));
    }
    out += R"(</g><g class="tick">)";
    for (const double v : ys) {
        fmt::format_to(it, R"(<text x="{:.1f}" y="{:.1f}" text-anchor="end">{:.{}f}</text>)", plot_left - 6, sy(v) + 4,
                       v, y_digits);
    }
    out += "</g>";
    fmt::format_to(it, R"(<path class="frame" d="M{:.1f} {:.1f}V{:.1f}H{:.1f}"/>)", plot_left, plot_top, plot_bottom,
                   plot_right);
    fmt::format_to(it,
                   "<text class=\"axis-label\" transform=\"translate(14 {:.1f}) rotate(-90)\" "
                   R"(text-anchor="middle">{}</text>)",
                   (plot_top + plot_bottom) / 2, unit);
    append_bars(out, sy, groups, colours);
    out += "</svg>";
    return out;
}

} // namespace lorvane::report
