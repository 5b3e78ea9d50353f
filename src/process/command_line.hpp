// Building a Windows command line from an argument list, so that the child's
// CommandLineToArgvW gives back exactly the same list: a process name can
// never add an argument. Pure; used by the Windows launcher, tested anywhere.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lorvane::fps_monitor {

// One argument quoted by the standard rules: left bare when it has no space,
// tab, line break or quote and is not empty; otherwise in double quotes, with
// backslashes doubled where they precede a quote or the closing quote.
std::string quote_argument(std::string_view argument);

// The program and its arguments, each quoted, separated by single spaces.
std::string build_command_line(std::string_view program, const std::vector<std::string>& args);

} // namespace lorvane::fps_monitor
