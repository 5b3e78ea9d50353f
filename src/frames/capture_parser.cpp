/*
 * Turns the bytes of a PresentMon CSV, fed in pieces of any size, into frame times in milliseconds
 * appended to the caller's vector. Feeding cuts the input at line feeds and holds an unfinished
 * tail for the next piece, so a last line without a line feed stays held and yields no frame. Each
 * complete line is tried as a header while none is known, then read as a row by the layout found.
 * That layout, its column positions and the count of consumed bytes carry over between calls, so
 * pieces must arrive in file order.
 */
#include "frames/capture_parser.hpp"

#include "common/text.hpp"
#include "frames/csv_fields.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace lorvane::fps_monitor {
namespace {

// Zero-based, so the thirtieth field of a row without a header; it holds a rate, not a time.
constexpr std::size_t fixed_rate_column = 29;

// The high bit of any byte survives the OR, so one test at the end decides; this spares plain
// lines the UTF-8 check.
bool is_ascii(std::string_view s) {
    unsigned char any = 0;
    for (const char c : s) {
        any |= static_cast<unsigned char>(c);
    }
    return any < 0x80;
}

std::optional<double> positive_number(std::string_view field) {
    const auto value = decimal_number(field);
    return value && *value > 0 ? value : std::nullopt;
}

// A frame time is in (0, 60000] ms; one too small for a normal float (1e-45)
// is as good as zero. Anything else is a bad row, skipped like one.
void push_frame_time(double ms, std::vector<float>& frame_times) {
    // Narrowed first, because a positive double can become zero or subnormal as a float.
    const auto compact = static_cast<float>(ms);
    if (std::isnormal(compact) && compact > 0 && compact <= max_frame_time_ms) {
        frame_times.push_back(compact);
    }
}

// With duplicate names the first column wins.
std::optional<std::size_t> find_column(const std::vector<std::string_view>& fields, std::string_view name) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (equals_ignoring_ascii_case(fields[i], name)) {
            return i;
        }
    }
    return std::nullopt;
}

} // namespace

// "Game.EXE" and "game" both become "game"; one suffix at most is removed.
std::string comparable_process_name(std::string_view name) {
    std::string lowered = to_lower(name);
    if (lowered.ends_with(".exe")) {
        lowered.resize(lowered.size() - 4);
    }
    return lowered;
}

std::string_view process_of_application(std::string_view application) {
    return application.empty() ? unnamed_process : application;
}

CaptureParser::CaptureParser(std::string_view process_name) : m_target(comparable_process_name(process_name)) {}

// For a new input: the layout is forgotten, while the target name and the count of overlong lines
// stay.
void CaptureParser::reset() {
    drop_partial();
    m_consumed = 0;
    m_lines = 0;
    m_layout = FrameColumn::unknown;
    m_application_column.reset();
    m_has_last = false;
}

// Unlike reset, keeps the layout and columns, so rows can still be read if the input now starts
// without a header.
void CaptureParser::rewind() {
    drop_partial();
    m_consumed = 0;
    m_lines = 0;
}

void CaptureParser::drop_partial() {
    m_partial.clear();
    m_skipped = 0;
    m_skipping = false;
}

void CaptureParser::feed(std::string_view bytes, std::vector<float>& frame_times) {
    while (const void* lf = std::memchr(bytes.data(), '\n', bytes.size())) {
        const auto length = static_cast<std::size_t>(static_cast<const char*>(lf) - bytes.data());
        end_line(bytes.substr(0, length), frame_times);
        bytes.remove_prefix(length + 1);
    }
    hold(bytes);
}

void CaptureParser::hold(std::string_view piece) {
    if (!m_skipping && m_partial.size() + piece.size() <= max_line_bytes) {
        m_partial.append(piece);
        return;
    }
    // From here to the next line feed only the length is counted, which bounds memory and keeps
    // m_consumed exact.
    m_skipped += m_partial.size() + piece.size();
    m_partial.clear();
    m_skipping = true;
}

// `rest` is the line's part after what was held; the line feed follows it.
void CaptureParser::end_line(std::string_view rest, std::vector<float>& frame_times) {
    // The limit leaves out the line feed: a line of exactly max_line_bytes is still parsed.
    if (m_skipping || m_partial.size() + rest.size() > max_line_bytes) {
        ++m_long_lines;
        m_consumed += m_skipped + m_partial.size() + rest.size() + 1;
        drop_partial();
    } else if (m_partial.empty()) {
        parse_line(rest, frame_times);
        // Raised only after parsing, since parse_line takes zero to mean the first line; the extra
        // 1 is the line feed.
        m_consumed += rest.size() + 1;
    } else {
        m_partial.append(rest);
        parse_line(m_partial, frame_times);
        m_consumed += m_partial.size() + 1;
        m_partial.clear();
    }
    ++m_lines;
}

void CaptureParser::parse_line(std::string_view line, std::vector<float>& frame_times) {
    // Left in place, the mark would become part of the first column's name and hide it.
    if (m_consumed == 0 && line.starts_with(utf8_bom)) {
        line.remove_prefix(utf8_bom.size());
    }
    if (line.ends_with('\r')) {
        line.remove_suffix(1);
    }
    if (!is_ascii(line) && !is_valid_utf8(line)) {
        return;
    }
    const bool searching = m_layout == FrameColumn::unknown && m_lines < header_search_lines;
    // The first line is tried even when a layout is known, so a header met again after rewind is
    // not read as a row.
    if ((searching || m_consumed == 0) && try_header(line)) {
        return;
    }
    if (m_layout == FrameColumn::unknown || m_layout == FrameColumn::fixed_rate) {
        try_fixed_row(line, frame_times);
        return;
    }
    parse_row(line, frame_times);
}

bool CaptureParser::try_header(std::string_view line) {
    std::vector<std::string_view> fields; // into `line`: not kept past this call
    split_fields(line, std::string_view::npos, fields);
    const auto busy = find_column(fields, "CPUBusy");
    const auto wait = find_column(fields, "CPUWait");
    // The order is the preference when a file has several of these columns; the layout stays
    // untouched if none is found.
    if (const auto column = find_column(fields, "MsBetweenPresents")) {
        m_layout = FrameColumn::ms_between_presents;
        m_value_column = *column;
    } else if (const auto frame_time = find_column(fields, "FrameTime")) {
        m_layout = FrameColumn::frame_time;
        m_value_column = *frame_time;
    } else if (busy && wait) {
        m_layout = FrameColumn::cpu_busy_wait;
        m_value_column = *busy;
        m_second_column = *wait;
    } else {
        return false;
    }
    m_application_column = find_column(fields, "Application");
    return true;
}

bool CaptureParser::try_fixed_row(std::string_view line, std::vector<float>& frame_times) {
    const auto field = field_at(line, fixed_rate_column);
    const auto rate = field ? positive_number(*field) : std::nullopt;
    if (!rate) {
        return false;
    }
    m_layout = FrameColumn::fixed_rate;
    // A rate of 50 gives 1000 / 50 = 20 ms.
    push_frame_time(1000.0 / *rate, frame_times);
    return true;
}

void CaptureParser::parse_row(std::string_view line, std::vector<float>& frame_times) {
    const auto value = field_at(line, m_value_column);
    // Columns the layout does not need borrow the first value, so one check below covers every
    // case.
    const auto second = m_layout == FrameColumn::cpu_busy_wait ? field_at(line, m_second_column) : value;
    const auto application = m_application_column ? field_at(line, *m_application_column) : value;
    // A row short of any column needed is no frame.
    if (!value || !second || !application) {
        return;
    }
    if (m_application_column && !application_matches(*application)) {
        return;
    }
    if (m_layout != FrameColumn::cpu_busy_wait) {
        // NaN, for a field that is no number, is not above zero.
        if (const double ms = decimal_or_nan(line, *value); ms > 0) {
            push_frame_time(ms, frame_times);
        }
        return;
    }
    // PresentMon 2.0 splits a frame into busy and waiting time; either may be 0 alone.
    const double busy = decimal_or_nan(line, *value);
    const double wait = decimal_or_nan(line, *second);
    // Busy 4 and wait 0 give 4 ms; NaN fails these comparisons, so a bad field drops the row.
    if (busy >= 0 && wait >= 0 && busy + wait > 0) {
        push_frame_time(busy + wait, frame_times);
    }
}

bool CaptureParser::application_matches(std::string_view application) {
    if (m_target.empty()) {
        return true;
    }
    // Neighbouring rows often name the same process, so the last answer is reused. The flag is
    // needed because an empty first name would equal the still empty stored one.
    if (!m_has_last || application != m_last_application) {
        m_last_application.assign(application);
        m_last_matched = comparable_process_name(process_of_application(application)) == m_target;
        m_has_last = true;
    }
    return m_last_matched;
}

} // namespace lorvane::fps_monitor
