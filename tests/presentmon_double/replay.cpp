/*
 * Turns a recorded CSV into rows that can be written out again as a capture. load_replay stores
 * the header and the rows of one process without their line ends; Writer puts CRLF back and opens
 * its output only at the first row. option_name stands apart and reduces a command-line argument
 * to a bare lower-case name.
 */
#include "presentmon_double/replay.hpp"

#include <algorithm>
#include <fstream>

namespace pm_double {
namespace {

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return text;
}

// Quotes have no special meaning. For "a,b,c" and index 1, start is 2 and the next comma is at 3,
// giving "b"; for the last field substr clamps the oversized length.
std::string field(const std::string& line, std::size_t index) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < index; ++i) {
        start = line.find(',', start);
        if (start == std::string::npos) {
            return "";
        }
        ++start;
    }
    return line.substr(start, line.find(',', start) - start);
}

// Without an Application column this returns the index past the last one, where field gives "", so
// a named process matches no row of that width.
std::size_t application_column(std::string header) {
    if (header.starts_with("\xEF\xBB\xBF")) {
        header.erase(0, 3);
    }
    for (std::size_t i = 0;; ++i) {
        const std::string name = field(header, i);
        if (name == "Application" || name.empty()) {
            return i;
        }
    }
}

} // namespace

std::string option_name(const std::string& arg) {
    // "--" has to be tried before "-", or "--X" would become "-x".
    for (const char* prefix : {"--", "-", "/"}) {
        if (arg.starts_with(prefix)) {
            return lower(arg.substr(std::string(prefix).size()));
        }
    }
    return "";
}

Replay load_replay(const std::string& path, const std::string& process_name) {
    std::ifstream in(path, std::ios::binary);
    Replay replay;
    std::string line;
    const auto next_line = [&] {
        if (!std::getline(in, line)) {
            return false;
        }
        if (line.ends_with('\r')) {
            line.pop_back();
        }
        return true;
    };
    if (!next_line()) {
        return replay;
    }
    replay.header = line;
    const std::size_t column = application_column(line);
    while (next_line()) {
        if (process_name.empty() || lower(field(line, column)) == lower(process_name)) {
            replay.rows.push_back(line);
        }
    }
    return replay;
}

Writer::Writer(std::string path, std::string header)
    : m_path(std::move(path)), m_header(std::move(header)), m_buffer(4096) {}

Writer::~Writer() {
    close();
}

void Writer::write_row(const std::string& row) {
    if (m_file == nullptr) {
        m_file = std::fopen(m_path.c_str(), "wb");
        if (m_file == nullptr) {
            return;
        }
        // setvbuf must come before the first write, and m_buffer must outlive the open stream,
        // which close() in the destructor ensures.
        std::setvbuf(m_file, m_buffer.data(), _IOFBF, m_buffer.size());
        std::fputs((m_header + "\r\n").c_str(), m_file);
    }
    std::fputs((row + "\r\n").c_str(), m_file);
}

void Writer::close() {
    if (m_file != nullptr) {
        std::fclose(m_file);
        m_file = nullptr;
    }
}

} // namespace pm_double
