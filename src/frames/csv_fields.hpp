// Reading the numbers of a log row quickly: plain decimals ("4867",
// "5.16947") without from_chars, which dominates a row's cost; anything else
// (signs, exponents, long mantissas) through from_chars. And finding a row's
// fields without a call per field. Pure; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lorvane::fps_monitor {

// A finite number filling the whole field; nullopt for text, blanks, "nan", "inf".
std::optional<double> decimal_number(std::string_view field);

// The same for a field that lies inside `row`: the row's bytes after the field may be
// read (never past the row), so a plain decimal is read eight digits at a time.
std::optional<double> decimal_number(std::string_view row, std::string_view field);

// The same with NaN for nullopt, for the loops that read a number a row: GCC passes an
// optional<double> back through memory, which cost more than reading the number.
double decimal_or_nan(std::string_view row, std::string_view field);

// The field at `index` of a comma-separated row; nullopt when the row is shorter.
std::optional<std::string_view> field_at(std::string_view row, std::size_t index);

// Rows read back to back, each to the number in its field at `index`: the bulk of a
// log, with no call per row. Stops before the first line that is not such a row (it
// starts with no digit, ends in "\r", lacks the field, holds no plain decimal above zero
// there, or is longer than `max_length`) or whose line feed lies within the last block of
// `text`; the caller reads that line the general way.
struct PlainRows {
    std::size_t length = 0; // the bytes read, every row with its line feed
    std::string_view last;  // the last row read, without its line feed; empty when none
};
PlainRows read_plain_rows(std::string_view text, std::size_t index, std::size_t max_length, std::vector<float>& values);

// The row's last field (the whole row when it has no comma).
std::string_view last_field(std::string_view row);

// Splits `line` at every comma, up to `limit` fields (the last one kept may still
// hold commas), into `fields` (cleared first; views into `line`).
void split_fields(std::string_view line, std::size_t limit, std::vector<std::string_view>& fields);

// The index of the field spelt exactly `name`.
std::optional<std::size_t> column_named(const std::vector<std::string_view>& fields, std::string_view name);

// Hands each complete line of `bytes` to `on_line` (without its line feed), joining a line
// an earlier piece began, kept in `partial`; what follows the last line feed waits there
// for the next piece. An `on_line` that answers false stops the reading: the rest is dropped.
template <typename OnLine> void feed_lines(std::string& partial, std::string_view bytes, OnLine on_line) {
    while (true) {
        const std::size_t lf = bytes.find('\n');
        if (lf == std::string_view::npos) {
            partial.append(bytes);
            return;
        }
        bool go_on = true;
        if (partial.empty()) {
            go_on = on_line(bytes.substr(0, lf));
        } else {
            partial.append(bytes.substr(0, lf));
            go_on = on_line(std::string_view(partial));
            partial.clear();
        }
        if (!go_on) {
            return;
        }
        bytes.remove_prefix(lf + 1);
    }
}

} // namespace lorvane::fps_monitor
