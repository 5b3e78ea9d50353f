/*
 * Joins a program and its arguments into one Windows command line, quoting each piece on its own
 * so that spaces and quotes inside it do not split it.
 */
#include "process/command_line.hpp"

namespace lorvane::fps_monitor {

std::string quote_argument(std::string_view argument) {
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos) {
        return std::string(argument);
    }
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (const char c : argument) {
        // A run of backslashes is held until the next character is known: one before a quote
        // becomes three, two for itself and one to escape the quote.
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are literal unless a quote follows them.
        quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        quoted.push_back(c);
    }
    quoted.append(backslashes * 2, '\\'); // they precede the closing quote
    quoted.push_back('"');
    return quoted;
}

std::string build_command_line(std::string_view program, const std::vector<std::string>& args) {
    std::string line = quote_argument(program);
    for (const auto& arg : args) {
        line.push_back(' ');
        line += quote_argument(arg);
    }
    return line;
}

} // namespace lorvane::fps_monitor
