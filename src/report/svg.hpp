// The report's charts as inline SVG: lines over two axes with their ticks, and
// grouped bars. Plain shapes sized by their viewBox, so they scale with the
// page and print sharp. Internal to the report.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lorvane::report {

// `value` with `digits` after the point; "—" when it is not a finite number.
std::string fixed(double value, int digits);

struct Axis {
    double min = 0;
    double max = 1;
    std::string label; // already HTML-safe
};

struct Line {
    std::string colour;                            // "#rrggbb"
    std::vector<std::pair<double, double>> points; // (x, y) in the axes' units, x ascending
    bool stepped = false;                          // each value holds until the next x
};

struct LineChart {
    std::string label; // what the chart shows, for readers of the SVG alone (HTML-safe)
    Axis x;
    Axis y; // values above y.max are drawn at the top edge
    std::vector<Line> lines;
    std::vector<std::pair<double, double>> marks; // points marked on top of the lines
    std::string mark_colour;
};

std::string svg_line_chart(const LineChart& chart);

struct BarGroup {
    std::string label;          // HTML-safe
    std::vector<double> values; // one a capture, in the colours' order
};

std::string svg_bar_chart(std::string_view label, const std::vector<BarGroup>& groups,
                          const std::vector<std::string>& colours, std::string_view unit);

// The smallest 1, 2 or 5 times a power of ten at or above `raw` (1 when `raw` is not positive).
double nice_step(double raw);

} // namespace lorvane::report
