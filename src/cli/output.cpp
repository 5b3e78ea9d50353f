/*
 * Turns the JSON answers of the tools into what the user sees: the JSON itself, or plain-text
 * tables for a terminal. A tool first calls without_json_option() to settle which form is wanted,
 * then print_answer(), which reports an error or writes the encoded JSON or the result of
 * table_text(). table_text() picks a builder for the kind of answer; the builders read fields
 * through small helpers that turn a missing or mistyped value into a placeholder, and columns()
 * lines the cells up. Widths are counted in terminal columns rather than bytes, and strings from
 * the answer go through terminal_text() so their control characters can't act on the terminal. The
 * functions share no mutable state.
 */
#include "cli/output.hpp"

#include "cli/tools.hpp"
#include "common/text.hpp"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <optional>
#include <unistd.h>

namespace lorvane::cli {
namespace {

// Stands in for a value that is missing or unusable. It takes three bytes but one column, so
// padding must go by columns_of() and not by size().
constexpr std::string_view none = "–";
// Longer names are cut so that a row stays on one line of a usual terminal.
constexpr std::size_t max_name_columns = 32;

// The length of a UTF-8 sequence from its lead byte, and the lead's payload.
std::pair<std::size_t, char32_t> utf8_lead(unsigned char lead) {
    // The lead byte's range gives the length, and the mask strips the length bits. For "é", stored
    // as C3 A9, the lead C3 gives length 2 and payload 3. Continuation bytes aren't told apart
    // from leads, so the input has to be valid UTF-8.
    if (lead < 0x80) {
        return {1, lead};
    }
    if (lead < 0xE0) {
        return {2, lead & 0x1FU};
    }
    if (lead < 0xF0) {
        return {3, lead & 0x0FU};
    }
    return {4, lead & 0x07U};
}

// The code points of valid UTF-8 (what to_utf8_lossy gives).
std::vector<char32_t> code_points(std::string_view text) {
    std::vector<char32_t> points;
    for (std::size_t i = 0; i < text.size();) {
        auto [length, point] = utf8_lead(static_cast<unsigned char>(text[i]));
        // Each continuation byte adds six bits: for C3 A9, (3 << 6) | 0x29 is 0xE9. The second
        // condition keeps a sequence cut off at the end of the text from being read past it.
        for (std::size_t k = 1; k < length && i + k < text.size(); ++k) {
            point = (point << 6U) | (static_cast<unsigned char>(text[i + k]) & 0x3FU);
        }
        points.push_back(point);
        i += length;
    }
    return points;
}

// Columns a code point takes in a terminal: two for the wide East Asian
// scripts, none for combining marks.
std::size_t columns_of(char32_t c) {
    // Combining accents, zero-width characters and direction marks, and the emoji variation
    // selector are drawn without advancing the cursor.
    if ((c >= 0x0300 && c <= 0x036F) || (c >= 0x200B && c <= 0x200F) || c == 0xFE0F) {
        return 0;
    }
    // Both ends of each range belong to it. A code point outside these ranges, and not caught
    // above, counts as one column.
    constexpr std::array<std::pair<char32_t, char32_t>, 9> wide = {{{0x1100, 0x115F},
                                                                    {0x2E80, 0x303E},
                                                                    {0x3041, 0x33FF},
                                                                    {0x3400, 0x4DBF},
                                                                    {0x4E00, 0xA4CF},
                                                                    {0xAC00, 0xD7A3},
                                                                    {0xF900, 0xFAFF},
                                                                    {0xFF00, 0xFF60},
                                                                    {0x20000, 0x3FFFD}}};
    return std::ranges::any_of(wide, [c](const auto& range) { return c >= range.first && c <= range.second; }) ? 2 : 1;
}

// The width of a whole string, as the sum over its code points; this is the measure cut_to() and
// columns() rely on.
std::size_t columns_of(std::string_view text) {
    std::size_t total = 0;
    for (const char32_t c : code_points(text)) {
        total += columns_of(c);
    }
    return total;
}

// At most `limit` columns, a cut shown by "…".
std::string cut_to(std::string_view text, std::size_t limit) {
    // Text that fits is returned whole, so the mark appears only where something was really cut.
    if (columns_of(text) <= limit) {
        return std::string(text);
    }
    std::string out;
    std::size_t used = 0;
    for (const char32_t c : code_points(text)) {
        // One column is kept back for the "…". With a limit of 32 and 30 columns used, a wide
        // character would make 32, more than 31, so the loop stops and the result is 31 columns
        // wide. Combining marks add nothing and stay with their letter. `limit` must be at least
        // 1, because the subtraction is unsigned.
        if (used + columns_of(c) > limit - 1) {
            break;
        }
        used += columns_of(c);
        append_utf8(out, c);
    }
    return out + "…";
}

// Gives no value for a missing key, a value that isn't a number, or one that isn't finite, so
// callers have a single case to handle. find() on a JSON value that isn't an object also ends up
// here as missing.
std::optional<double> number(const Json& object, const char* key) {
    const auto value = object.find(key);
    if (value == object.end() || !value->is_number()) {
        return std::nullopt;
    }
    const double x = value->get<double>();
    return std::isfinite(x) ? std::optional(x) : std::nullopt;
}

// The string is already cleaned for the terminal when it is returned. Missing and mistyped values
// come back empty; callers that need something visible wrap the call in or_none().
std::string text(const Json& object, const char* key) {
    const auto value = object.find(key);
    return value != object.end() && value->is_string() ? terminal_text(value->get<std::string>()) : std::string();
}

// Despite the name it fits other quantities shown to one decimal: set_table() uses it for the
// seconds of a pass.
std::string fps_text(std::optional<double> fps) {
    return fps ? fmt::format("{:.1f}", *fps) : std::string(none);
}

// The frame time of a frame rate, in milliseconds.
std::string ms_text(std::optional<double> fps) {
    // 60 fps gives 1000 / 60, shown as "16.67 ms". Zero and negative rates get the placeholder,
    // which also avoids dividing by zero.
    return fps && *fps > 0 ? fmt::format("{:.2f} ms", 1000.0 / *fps) : std::string(none);
}

// Only integers count: a value stored as 3.0 is a floating-point number in JSON and shows as the
// placeholder.
std::string count_text(const Json& object, const char* key) {
    const auto value = object.find(key);
    return value != object.end() && value->is_number_integer() ? std::to_string(value->get<std::int64_t>())
                                                               : std::string(none);
}

// Two cases end in the placeholder: no integer timestamp, and one that local_time() can't express
// and answers with an empty string.
std::string time_text(const Json& object, bool with_seconds) {
    const auto value = object.find("started_at_ms");
    const std::string shown = value != object.end() && value->is_number_integer()
                                  ? local_time(value->get<std::int64_t>(), with_seconds)
                                  : std::string();
    return shown.empty() ? std::string(none) : shown;
}

// Apply this last, after any cutting or joining, since those steps test for an empty string.
std::string or_none(const std::string& value) {
    return value.empty() ? std::string(none) : value;
}

// Columns two spaces apart, the numeric ones aligned to the right; no
// trailing blanks.
std::string columns(const std::vector<std::vector<std::string>>& rows, const std::vector<bool>& right) {
    // The size of `right` sets how many columns there are: longer rows lose their extra cells and
    // shorter rows simply end early. All the rows are measured before the first is written,
    // because one wide cell moves every row.
    std::vector<std::size_t> widths(right.size(), 0);
    for (const auto& row : rows) {
        for (std::size_t i = 0; i < row.size() && i < widths.size(); ++i) {
            widths[i] = std::max(widths[i], columns_of(row[i]));
        }
    }
    std::string out;
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t i = 0; i < row.size() && i < widths.size(); ++i) {
            // This can't go below zero, since the width is the largest found among these same
            // cells.
            const std::string pad(widths[i] - columns_of(row[i]), ' ');
            line += (i == 0 ? "" : "  ") + (right[i] ? pad + row[i] : row[i] + pad);
        }
        // If the line holds only blanks, find_last_not_of() gives npos, and npos + 1 wraps to 0,
        // so the whole line is erased.
        line.erase(line.find_last_not_of(' ') + 1);
        out += line + '\n';
    }
    return out;
}

// The views point into the caller's text, which must outlive them. There is at least one line,
// even for empty text, and a final line feed adds an empty one: "a\n" gives "a" and "".
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (true) {
        const std::size_t lf = text.find('\n');
        // On the last line `lf` is npos, and substr() then takes everything that is left.
        lines.push_back(text.substr(0, lf));
        if (lf == std::string_view::npos) {
            return lines;
        }
        text.remove_prefix(lf + 1);
    }
}

// The frame time isn't read from the answer but worked out from each rate, so the "max" row pairs
// the highest rate with the shortest frame time. A missing figure keeps its row, with
// placeholders.
std::string figures_rows(const Json& stats) {
    const std::vector<std::pair<const char*, const char*>> rows = {{"average", "avg_fps"},
                                                                   {"1% low", "fps_1_low"},
                                                                   {"0.1% low", "fps_01_low"},
                                                                   {"max", "max_fps"},
                                                                   {"min", "min_fps"}};
    std::vector<std::vector<std::string>> table = {{"", "fps", "frame time"}};
    for (const auto& [label, key] : rows) {
        const auto fps = number(stats, key);
        table.push_back({label, fps_text(fps), ms_text(fps)});
    }
    return columns(table, {false, true, true});
}

// The figures beyond the five (docs/METRICS.md), when the answer has them.
std::string more_figures_rows(const Json& answer) {
    const auto found = answer.find("figures");
    // Empty text lets callers append the result without checking whether the figures are there.
    if (found == answer.end() || !found->is_object()) {
        return {};
    }
    const Json& f = *found;
    const auto pct = [&](const char* key) {
        const auto value = number(f, key);
        return value ? fmt::format("{:.1f}%", *value) : std::string("-");
    };
    const auto ms = [&](const char* key) {
        const auto value = number(f, key);
        return value ? fmt::format("{:.2f} ms", *value) : std::string("-");
    };
    std::vector<std::vector<std::string>> table = {{"percentile", "frame time", "fps"}};
    // The same name makes both the label and the keys: "p99_9" is shown as "P99.9" and read from
    // "p99_9_ms" and "p99_9_fps".
    for (const char* p : {"p50", "p90", "p95", "p99", "p99_9"}) {
        std::string label = p;
        std::ranges::replace(label, '_', '.');
        label[0] = 'P';
        table.push_back(
            {label, ms((std::string(p) + "_ms").c_str()), fps_text(number(f, (std::string(p) + "_fps").c_str()))});
    }
    // The leading line feed sets this table off from the one the caller has just written; the
    // trailing one separates it from the block below.
    std::string out = '\n' + columns(table, {false, true, true}) + '\n';
    // Both columns are aligned to the left because the second holds phrases as well as numbers.
    out += columns({{"1% low average", fps_text(number(f, "low_1_avg_fps")) + " fps"},
                    {"0.1% low average", fps_text(number(f, "low_01_avg_fps")) + " fps"},
                    {"frame-time SD", ms("frame_time_sd_ms")},
                    {"stutter", fmt::format("{} frames ({}), {} of the time", count_text(f, "stutter_frames"),
                                            pct("stutter_count_pct"), pct("stutter_time_pct"))},
                    {"below 60 fps", pct("below_60_fps_time_pct") + " of the time"},
                    {"below 30 fps", pct("below_30_fps_time_pct") + " of the time"},
                    {"steps > 2/4/8/12 ms", fmt::format("{} {} {} {} of frame pairs", pct("variation_over_2ms_pct"),
                                                        pct("variation_over_4ms_pct"), pct("variation_over_8ms_pct"),
                                                        pct("variation_over_12ms_pct"))}},
                   {false, false});
    return out;
}

// A log of rows written at an interval: what the rows are and that the figures are approximate.
std::string sampled_text(const Json& stats) {
    // The presence of a "sampled" object is what marks such a log. The interval and the row count
    // come from it, but the frame estimate comes from the answer itself.
    const auto sampled = stats.find("sampled");
    if (sampled == stats.end() || !sampled->is_object()) {
        return {};
    }
    return fmt::format("sampled every {} ms: {} rows, not frames; figures approximate, about {} frames estimated\n",
                       count_text(*sampled, "interval_ms"), count_text(*sampled, "rows"),
                       count_text(stats, "total_frames"));
}

// "sensor  average  peak", a row a sensor with its unit; nothing for a capture without sensors.
std::string sensor_rows(const Json& answer) {
    const auto found = answer.find("sensors");
    // An empty list counts as no sensors, so a header never stands alone because of it.
    if (found == answer.end() || !found->is_array() || found->empty()) {
        return {};
    }
    std::vector<std::vector<std::string>> table = {{"sensor", "average", "peak"}};
    for (const auto& sensor : *found) {
        if (!sensor.is_object()) {
            continue;
        }
        const std::string unit = terminal_text(text(sensor, "unit"));
        // GiB moves in hundredths; the rest reads well to a tenth.
        const int decimals = unit == "GiB" ? 2 : 1;
        const auto value = [&](const char* key) {
            // The precision is an argument too: the inner braces take `decimals`, after the value
            // and before the unit. 7.456 with "GiB" gives "7.46 GiB", while any other unit would
            // show 7.5.
            const auto number_value = number(sensor, key);
            return number_value ? fmt::format("{:.{}f} {}", *number_value, decimals, unit) : std::string(none);
        };
        table.push_back({terminal_text(text(sensor, "key")), value("average"), value("peak")});
    }
    return '\n' + columns(table, {false, true, true});
}

// One object serves all the parts: the heading, the five main figures, and the optional figures
// and sensors are read from different keys of `stats`.
std::string figures_table(const Json& stats) {
    const std::string name = text(stats, "process_name");
    const auto duration = number(stats, "duration_secs");
    const auto estimated = stats.find("total_frames_estimated");
    // Only a boolean that is true adds "about"; a missing or mistyped flag leaves the count stated
    // as exact.
    const bool about = estimated != stats.end() && estimated->is_boolean() && estimated->get<bool>();
    // A missing duration is passed as NAN, which duration_text() turns into the placeholder.
    return fmt::format("{}{}{} frames in {}\n", name.empty() ? "" : name + ": ", about ? "about " : "",
                       count_text(stats, "total_frames"), duration_text(duration.value_or(NAN))) +
           sampled_text(stats) + "\n" + figures_rows(stats) + more_figures_rows(stats) + sensor_rows(stats);
}

// One row a pass: its figures, marked when it strays or is left out.
std::vector<std::vector<std::string>> set_pass_rows(const Json& set) {
    std::vector<std::vector<std::string>> rows = {{"pass", "capture", "avg fps", "1% low", "0.1% low", "frames", ""}};
    const auto listed = set.find("passes");
    // Without a list the header is still returned, so set_table() prints a table with no rows.
    if (listed == set.end() || !listed->is_array()) {
        return rows;
    }
    for (const auto& pass : *listed) {
        // This has to come before the value() calls below, which throw on anything but an object.
        if (!pass.is_object()) {
            continue;
        }
        const bool excluded = pass.value("excluded", false);
        const bool outlier = pass.value("outlier", false);
        // The two marks are independent: a pass can stray and still be kept, or be left out
        // without straying. Both together read "strays, left out".
        std::string mark = outlier ? "strays" : "";
        if (excluded) {
            mark += outlier ? ", left out" : "left out";
        }
        rows.push_back({count_text(pass, "pass"), count_text(pass, "id"), fps_text(number(pass, "avg_fps")),
                        fps_text(number(pass, "fps_1_low")), fps_text(number(pass, "fps_01_low")),
                        count_text(pass, "total_frames"), mark});
    }
    return rows;
}

// One row a figure: its mean, spread and variation across the kept passes.
std::vector<std::vector<std::string>> set_across_rows(const Json& set) {
    std::vector<std::vector<std::string>> rows = {{"figure", "mean", "sd", "cv"}};
    const auto figures = set.find("across");
    if (figures == set.end() || !figures->is_array()) {
        return rows;
    }
    for (const auto& figure : *figures) {
        if (!figure.is_object()) {
            continue;
        }
        // Mean and spread are printed without a unit, as the rows hold different figures; the key
        // in the first cell tells which.
        const auto shown = [&](const char* key) {
            const auto value = number(figure, key);
            return value ? fmt::format("{:.2f}", *value) : std::string(none);
        };
        const auto cv = number(figure, "cv_pct");
        rows.push_back(
            {text(figure, "key"), shown("mean"), shown("sd"), cv ? fmt::format("{:.1f}%", *cv) : std::string(none)});
    }
    return rows;
}

// The passes with their figures, each figure across the kept passes, and the pooled figures.
std::string set_table(const Json& set) {
    const auto plan = set.find("plan");
    // `p` is a reference and may refer to this empty object, so it needs a name and must live as
    // long as `p`. With an empty plan the heading shows placeholders instead of failing.
    const Json no_plan = Json::object();
    const Json& p = plan != set.end() && plan->is_object() ? *plan : no_plan;
    std::string out = fmt::format("set {}: {} (process {}), {} passes of {} s", count_text(set, "id"),
                                  or_none(text(set, "game_name")), or_none(text(set, "process_name")),
                                  count_text(p, "passes"), fps_text(number(p, "pass_secs")));
    // A delay of zero is left out like a missing one.
    if (const auto delay = number(p, "delay_secs"); delay && *delay > 0) {
        out += fmt::format(", {:.1f} s before each", *delay);
    }
    if (const std::string name = text(set, "name"); !name.empty()) {
        out += "\nname  " + name;
    }
    // The flags must match the header of set_pass_rows() in number and order: six numeric columns
    // and the mark on the left.
    out += "\n\n" + columns(set_pass_rows(set), {true, true, true, true, true, true, false});
    const auto pct = number(set, "outlier_pct");
    out += fmt::format("\nacross the {} kept passes (a pass strays beyond {} % of the median)\n",
                       count_text(set, "kept"), pct ? fmt::format("{:.1f}", *pct) : std::string(none));
    out += columns(set_across_rows(set), {false, true, true, true});
    const auto pooled = set.find("pooled");
    // The pooled object carries the same keys as a single capture, so the same builders print it.
    if (pooled != set.end() && pooled->is_object()) {
        out +=
            "\npooled: every kept pass's frames as one capture\n" + figures_rows(*pooled) + more_figures_rows(*pooled);
    }
    return out;
}

std::string history_table(const Json& captures) {
    // This answer is an array, unlike those of the other tables. Anything else, or an empty array,
    // gives the hint in place of a lone header.
    if (!captures.is_array() || captures.empty()) {
        return "no captures saved yet (lorvane-cli capture PROCESS makes one)\n";
    }
    std::vector<std::vector<std::string>> table = {
        {"ID", "STARTED", "GAME", "DURATION", "AVG FPS", "1% LOW", "FRAMES"}};
    // Entries aren't checked for being objects: the helpers find nothing in one that isn't, and
    // its row is all placeholders.
    for (const auto& capture : captures) {
        std::string name = text(capture, "game_name");
        if (name.empty()) {
            name = text(capture, "process_name");
        }
        // A name the user gave tells two runs of one game apart, so it comes first.
        if (const std::string label = text(capture, "label"); !label.empty()) {
            // The result reads like "first run (Game)". The cut comes after this join, so a long
            // row loses the end of the game's name before it loses the label.
            name = fmt::format("{} ({})", label, or_none(name));
        }
        table.push_back({count_text(capture, "id"), time_text(capture, false), or_none(cut_to(name, max_name_columns)),
                         duration_text(number(capture, "duration_secs").value_or(NAN)),
                         fps_text(number(capture, "avg_fps")), fps_text(number(capture, "fps_1_low")),
                         count_text(capture, "total_frames")});
    }
    // Durations are aligned to the left because they mix units, such as "45.0 s" and "2 min 5 s".
    return columns(table, {true, false, false, false, true, true, true});
}

// The id is kept as text because the heading and the export hint at the end both use it.
std::string capture_table(const Json& capture) {
    const std::string game = text(capture, "game_name");
    const std::string process = text(capture, "process_name");
    const std::string source = text(capture, "source");
    const std::string id = count_text(capture, "id");
    std::string out = fmt::format("capture {}: {}", id, or_none(game.empty() ? process : game));
    if (!process.empty() && process != game) {
        out += fmt::format(" (process {})", process);
    }
    out += source.empty() ? "\n" : fmt::format(", measured with {}\n", source);
    if (const std::string label = text(capture, "label"); !label.empty()) {
        out += fmt::format("name     {}\n", label);
    }
    if (const auto note = capture.find("note"); note != capture.end() && note->is_string()) {
        // Each line of the note under the first, indented; its other controls made harmless.
        std::string shown;
        // The note is read raw, since text() would turn its line feeds into "?" before they could
        // be split on. The copy is named because the lines are views into it. In this block the
        // name hides the text() function.
        const std::string text = note->get<std::string>();
        for (const auto line : split_lines(text)) {
            // Both prefixes are nine columns wide, as are "name", "started" and "lasted" with
            // their blanks, so the values line up.
            shown += (shown.empty() ? "note     " : "         ") + terminal_text(line) + '\n';
        }
        out += shown;
    }
    out +=
        fmt::format("started  {}\nlasted   {}, {} frames\n\n", time_text(capture, true),
                    duration_text(number(capture, "duration_secs").value_or(NAN)), count_text(capture, "total_frames"));
    out += figures_rows(capture) + more_figures_rows(capture) + sensor_rows(capture);
    if (const auto hardware = capture.find("hardware"); hardware != capture.end() && hardware->is_object()) {
        // Once there is a hardware object all four rows are printed, with the placeholder for
        // parts it doesn't name.
        out += '\n' + columns({{"cpu", or_none(text(*hardware, "cpu"))},
                               {"gpu", or_none(text(*hardware, "gpu"))},
                               {"ram", or_none(text(*hardware, "ram"))},
                               {"system", or_none(text(*hardware, "os"))}},
                              {false, false});
    }
    if (const auto warnings = capture.find("warnings"); warnings != capture.end() && warnings->is_array()) {
        for (const auto& warning : *warnings) {
            // An entry that isn't a string is skipped, as get<std::string>() would throw on it.
            if (warning.is_string()) {
                out += "warning: " + terminal_text(warning.get<std::string>()) + '\n';
            }
        }
    }
    out += fmt::format("\nframe times: lorvane-cli show {} --json, or lorvane-cli export {} for a CSV file\n", id, id);
    return out;
}

} // namespace

// `json` is output only, and its earlier value is overwritten. "--json" is accepted at any
// position and any number of times; the other arguments keep their order and still point at the
// caller's characters.
std::vector<std::string_view> without_json_option(std::span<const std::string_view> args, bool& json) {
    std::vector<std::string_view> rest;
    bool asked = false;
    for (const auto arg : args) {
        if (arg == "--json") {
            asked = true;
        } else {
            rest.push_back(arg);
        }
    }
    // isatty() gives 0 for a pipe or a file, so redirected output is JSON even without the option,
    // and a script doesn't have to ask for it.
    json = asked || isatty(fileno(stdout)) == 0;
    return rest;
}

// Standard output stays empty on failure: an error in the answer, or in encoding it, goes to
// standard error with exit_failed before anything is written.
int print_answer(const std::expected<Json, std::string>& answer, bool json, Table table) {
    if (!answer) {
        print_error(answer.error());
        return exit_failed;
    }
    std::string shown;
    if (json) {
        const auto encoded = encode_json(*answer);
        if (!encoded) {
            print_error(encoded.error());
            return exit_failed;
        }
        shown = *encoded + '\n';
    } else {
        shown = table_text(*answer, table);
    }
    // The whole output is built first and written by length, so a half-made table is never
    // printed.
    std::fwrite(shown.data(), 1, shown.size(), stdout);
    return exit_ok;
}

std::string table_text(const Json& answer, Table table) {
    // The builders other than history_table() expect an object. The history's own check handles
    // whatever comes there.
    if (!answer.is_object() && table != Table::history) {
        return std::string(none) + '\n';
    }
    switch (table) {
    case Table::figures:
        return figures_table(answer);
    case Table::history:
        return history_table(answer);
    case Table::capture:
        return capture_table(answer);
    case Table::set:
        return set_table(answer);
    }
    // Every case above returns, so only a value outside them gets here. A new kind of table needs
    // its own case, or it prints nothing.
    return {};
}

// NAN is an accepted input meaning that the duration is unknown; callers pass it for a missing
// value.
std::string duration_text(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0) {
        return std::string(none);
    }
    // The test uses the value as it would be rounded for display. 59.97 rounds to 600 tenths, so
    // it becomes "1 min 0 s" and not "60.0 s".
    if (std::round(seconds * 10) < 600) {
        return fmt::format("{:.1f} s", seconds);
    }
    // Rounding once, before splitting, keeps the parts consistent: 3599.6 becomes 3600 and shows
    // as "1 h 0 min 0 s", with no 60 in any part. 3725.4 gives 1 h, 2 min and 5 s.
    const double whole = std::round(seconds);
    const double hours = std::floor(whole / 3600);
    const double minutes = std::floor((whole - hours * 3600) / 60);
    const double secs = whole - hours * 3600 - minutes * 60;
    if (hours > 0) {
        return fmt::format("{:.0f} h {:.0f} min {:.0f} s", hours, minutes, secs);
    }
    return fmt::format("{:.0f} min {:.0f} s", minutes, secs);
}

std::string local_time(std::int64_t unix_ms, bool with_seconds) {
    // The first moment of the year 10000 in milliseconds since 1970, in UTC. Beyond it the year
    // would need a fifth digit; the same distance is used as the bound before 1970.
    constexpr std::int64_t year_10000_ms = 253'402'300'800'000;
    if (unix_ms <= -year_10000_ms || unix_ms >= year_10000_ms) {
        return {};
    }
    // Rounds down and not towards zero, so one millisecond before 1970 falls in second -1 and not
    // in second 0.
    const auto secs = std::chrono::floor<std::chrono::seconds>(std::chrono::milliseconds(unix_ms)).count();
    try {
        const auto local = fmt::localtime(static_cast<std::time_t>(secs));
        return with_seconds ? fmt::format("{:%Y-%m-%d %H:%M:%S}", local) : fmt::format("{:%Y-%m-%d %H:%M}", local);
    } catch (const fmt::format_error&) {
        return {};
    }
}

// Each control character becomes one "?", line feeds and tabs included: "a\tb" gives "a?b". Text
// meant to span lines therefore has to be split first, as capture_table() does with notes.
std::string terminal_text(std::string_view text) {
    std::string out;
    // The conversion comes first because code_points() decodes correctly only from valid UTF-8.
    for (const char32_t c : code_points(to_utf8_lossy(text))) {
        // Line and paragraph separators and the marks that reorder text count too.
        const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 ||
                             (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
        append_utf8(out, control ? U'?' : c);
    }
    return out;
}

} // namespace lorvane::cli
