// A report to share: one HTML file that holds a capture, a set of passes, or
// a comparison of several captures or sets, whole: the figures, the charts as
// inline SVG, the machine, the warnings and what each figure means. It loads
// nothing from anywhere (no script, no address, a content policy that forbids
// fetching), so it opens the same on any machine and offline. Pure; any thread.
#pragma once

#include "history/history.hpp"
#include "history/pass_sets.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace lorvane::report {

// Items a comparison holds at most: beyond this the charts' lines can no
// longer be told apart.
inline constexpr std::size_t max_report_captures = 8;

// What the report says of itself rather than of the captures.
struct ReportFacts {
    std::int64_t made_at_ms = 0; // Unix time the report was made; 0: not said
    std::string made_by;         // the program and its version, e.g. "Lorvane 0.9.0"
};

// The whole HTML text. One capture gives its report; two or more a comparison
// whose first capture is the baseline every other figure is measured against.
// Times are written in the machine's local time with its offset from UTC.
// Expects 1 ... max_report_captures captures; an empty span gives a report
// that says there is nothing in it.
std::string render_report(std::span<const history::Capture> captures, const ReportFacts& facts);

// One item of a comparison: a capture, or a set of passes standing as the
// capture of its kept passes' frames pooled (history::pooled_capture).
struct Compared {
    const history::Capture* capture = nullptr;
    const history::LoadedSet* set = nullptr; // the set `capture` pools; null for a capture
};

// As render_report, of captures and sets; a set is named as such beside its figures.
std::string render_comparison(std::span<const Compared> items, const ReportFacts& facts);

// A set of passes: its run plan, each pass's figures (strays and passes left
// out marked), each figure's mean, spread and variation across the kept
// passes, the figures and charts of their frames pooled.
std::string render_set_report(const history::LoadedSet& set, const ReportFacts& facts);

// "lorvane-report-<process>-<UTC start>-<id>.html", a comparison's other ids
// appended ("-3-vs-4-5"); the process name cut as the CSV export cuts it.
std::string report_file_name(std::span<const history::Capture> captures);
// The same of captures and sets, a set by "set" and its id ("-3-vs-set2"); a
// set's own report is named as a comparison holding only it.
std::string report_file_name(std::span<const Compared> items);

// Text made safe inside an element or a quoted attribute: & < > " ' as
// references, bytes that are not UTF-8 as U+FFFD, control characters dropped.
std::string html_text(std::string_view text);

} // namespace lorvane::report
