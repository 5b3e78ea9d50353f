// The Linux operating-system text: os-release fields, the machine name and
// the kernel release in the shape of the Windows text.
#include "hardware/linux_text.hpp"

namespace lorvane::hardware {
namespace {

// A shell-style value: "double quoted" with backslash escapes, 'single
// quoted' verbatim, or bare with backslash escapes.
std::string unquote(std::string_view value) {
    std::string out;
    // The NUL marks a bare value. Emptiness is tested first because value[0] may not be read on an
    // empty view.
    const char quote = !value.empty() && (value[0] == '"' || value[0] == '\'') ? value[0] : '\0';
    if (quote != '\0') {
        value.remove_prefix(1);
    }
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        // Whatever follows the closing quote is dropped; if that quote is missing, the value runs
        // to the end of the line.
        if (quote != '\0' && c == quote) {
            break;
        }
        // Taking the next character here steps over an escaped quote, so it cannot end the value.
        // A backslash that is the last character has nothing to escape and is kept.
        if (c == '\\' && quote != '\'' && i + 1 < value.size()) {
            out += value[++i];
        } else {
            out += c;
        }
    }
    return out;
}

std::string_view trim_blanks(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

} // namespace

OsRelease parse_os_release(std::string_view text) {
    OsRelease release;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = trim_blanks(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        const auto eq = line.find('=');
        // A comment line is skipped even when it contains an equals sign.
        if (line.starts_with('#') || eq == std::string_view::npos) {
            continue;
        }
        const std::string_view key = line.substr(0, eq);
        if (key == "NAME") {
            // A repeated key overwrites the earlier value, as a shell assignment would;
            // parse_meminfo, in contrast, keeps the first.
            release.name = unquote(line.substr(eq + 1));
        } else if (key == "VERSION_ID") {
            release.version_id = unquote(line.substr(eq + 1));
        }
    }
    return release;
}

std::string linux_arch_text(std::string_view machine) {
    // Matches i386 up to i686: the second character may be anything.
    const bool is_i86 = machine.size() == 4 && machine[0] == 'i' && machine.substr(2) == "86";
    if (machine == "x86_64" || machine == "amd64") {
        return "x86_64";
    }
    if (is_i86) {
        return "x86";
    }
    // Must come before the plain "arm" test, which would also match "arm64" and report a 64-bit
    // machine as 32-bit.
    if (machine == "aarch64" || machine.starts_with("arm64") || machine.starts_with("aarch64")) {
        return "arm64";
    }
    if (machine.starts_with("arm")) {
        return "arm";
    }
    if (machine.starts_with("mips")) {
        return "mips";
    }
    if (machine.starts_with("ppc") || machine.starts_with("powerpc")) {
        return "powerpc";
    }
    return std::string(machine);
}

std::string linux_os_text(const OsRelease& release, std::string_view kernel_release, std::string_view machine) {
    // An empty name counts as absent. With no name or version, kernel 6.1.0 on aarch64 gives
    // "Linux (6.1.0) (arm64)".
    std::string text = release.name && !release.name->empty() ? *release.name : "Linux";
    if (release.version_id && !release.version_id->empty()) {
        text += ' ';
        text += *release.version_id;
    }
    text += " (";
    text += kernel_release;
    text += ") (";
    text += linux_arch_text(machine);
    text += ')';
    return text;
}

} // namespace lorvane::hardware
