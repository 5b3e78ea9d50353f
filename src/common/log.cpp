/*
 * Builds the process's loggers and decides which records they pass. parse_filter turns the
 * environment's text into directives, and level_for picks the one that applies to a target. One
 * shared Registry, guarded by its mutex, holds the directives, the sink and the loggers by target.
 * install replaces the defaults once and updates loggers that already exist; get finds or creates
 * a logger. Records then pass through EscapingSink, which rewrites unprintable content before the
 * stderr sink formats it.
 */
#include "common/log.hpp"

#include "common/text.hpp"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_color_sinks.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

namespace lorvane::log {
namespace {

// Compares without regard to ASCII case by lowering the input; the names in the table must
// therefore stay lower case. "WARN" matches, "warning" does not.
std::optional<Level> parse_level(std::string_view text) {
    static constexpr std::array<std::pair<std::string_view, Level>, 6> names{{
        {"trace", Level::trace},
        {"debug", Level::debug},
        {"info", Level::info},
        {"warn", Level::warn},
        {"error", Level::err},
        {"off", Level::off},
    }};
    for (const auto& [name, level] : names) {
        if (text.size() == name.size() && std::equal(text.begin(), text.end(), name.begin(), [](char a, char b) {
                return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b;
            })) {
            return level;
        }
    }
    return std::nullopt;
}

std::string_view trim(std::string_view s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    // A first non-blank exists here, so the search from the end finds one too and the length is at
    // least 1.
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// The rest after the prefix must begin with "::", so "lorvane_desktop" covers
// "lorvane_desktop::hardware", while "lorvane_desktop::hard" does not.
bool covers(std::string_view directive_target, std::string_view target) {
    if (directive_target.empty()) {
        return true;
    }
    return target == directive_target ||
           (target.starts_with(directive_target) && target.substr(directive_target.size()).starts_with("::"));
}

// True for printable ASCII alone. Bytes from 0x80 up fail whether char is signed or not: they are
// either negative or above 0x7e.
bool is_plain(std::string_view text) {
    return std::ranges::all_of(text, [](char c) { return c >= 0x20 && c < 0x7f; });
}

// Reads the length off the lead byte without judging validity. A stray continuation byte (0x80 to
// 0xBF) gives 1, which makes escape_controls write it as hex.
std::size_t sequence_length(unsigned char lead) {
    if (lead >= 0xF0) {
        return 4;
    }
    if (lead >= 0xE0) {
        return 3;
    }
    return lead >= 0xC0 ? 2 : 1;
}

// Writes exactly two digits, the low eight bits of value: 0x9b gives "9b" after the prefix.
void append_hex(std::string& out, const char* prefix, unsigned value) {
    static constexpr std::string_view digits = "0123456789abcdef";
    out += prefix;
    out += digits[(value >> 4) & 0xF];
    out += digits[value & 0xF];
}

void append_escaped_byte(std::string& out, unsigned char byte) {
    switch (byte) {
    case '\n':
        out += "\\n";
        break;
    case '\r':
        out += "\\r";
        break;
    case '\t':
        out += "\\t";
        break;
    case 0x1b:
        out += "\\e";
        break;
    default:
        append_hex(out, "\\x", byte);
    }
}

// Passes every record to `m_inner` with its message escaped (escape_controls).
class EscapingSink final : public spdlog::sinks::sink {
public:
    explicit EscapingSink(spdlog::sink_ptr inner) : m_inner(std::move(inner)) {}

    // Plain messages are forwarded untouched, without an allocation. Otherwise the record is
    // copied and its payload, a view, pointed at the local string, so the inner sink must be done
    // with it when its log returns. Escaping happens before formatting, which leaves the line end
    // added by the formatter intact.
    void log(const spdlog::details::log_msg& msg) override {
        const std::string_view payload(msg.payload.data(), msg.payload.size());
        if (is_plain(payload)) {
            m_inner->log(msg);
            return;
        }
        const std::string escaped = escape_controls(payload);
        spdlog::details::log_msg copy = msg;
        copy.payload = spdlog::string_view_t(escaped.data(), escaped.size());
        m_inner->log(copy);
    }
    void flush() override { m_inner->flush(); }
    // The pattern and the formatter go to the inner sink, since that is where records are
    // formatted.
    void set_pattern(const std::string& pattern) override { m_inner->set_pattern(pattern); }
    void set_formatter(std::unique_ptr<spdlog::formatter> formatter) override {
        m_inner->set_formatter(std::move(formatter));
    }

private:
    spdlog::sink_ptr m_inner;
};

spdlog::sink_ptr escaping(spdlog::sink_ptr inner) {
    return std::make_shared<EscapingSink>(std::move(inner));
}

// State shared by install and get, both of which hold the mutex while using it. Until install
// runs, the directives are empty, so level_for answers err. The transparent comparison lets
// loggers be looked up by string_view without building a string.
struct Registry {
    std::mutex mutex;
    bool installed = false;
    std::vector<Directive> directives;
    spdlog::sink_ptr sink =
        escaping(std::make_shared<spdlog::sinks::stderr_color_sink_mt>(spdlog::color_mode::automatic));
    std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

std::optional<std::string_view> env(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string_view>(value) : std::nullopt;
}

} // namespace

// Splits at commas and trims blanks around targets and levels: "info, a::b = debug,," gives {"",
// info} and {"a::b", debug}. Empty items are skipped, and an item with "=" is dropped if its level
// is unknown or its target empty.
std::vector<Directive> parse_filter(std::string_view text) {
    std::vector<Directive> out;
    while (!text.empty()) {
        const auto comma = text.find(',');
        const std::string_view item = trim(text.substr(0, comma));
        // Without a comma this was the last item; emptying the text ends the loop.
        text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
        if (item.empty()) {
            continue;
        }
        const auto eq = item.find('=');
        if (eq == std::string_view::npos) {
            if (const auto level = parse_level(item)) {
                out.push_back({"", *level}); // a bare level covers every target
            } else {
                out.push_back({std::string(item), Level::trace}); // a bare target enables all of it
            }
            continue;
        }
        const std::string_view target = trim(item.substr(0, eq));
        if (const auto level = parse_level(trim(item.substr(eq + 1))); level && !target.empty()) {
            out.push_back({std::string(target), *level});
        }
    }
    return out;
}

Level level_for(const std::vector<Directive>& directives, std::string_view target) {
    const Directive* best = nullptr;
    for (const auto& d : directives) {
        // Covering targets are all prefixes of the same name, so the longest is the most specific.
        // With >= the later of two equal ones wins: "info,debug" yields debug.
        if (covers(d.target, target) && (best == nullptr || d.target.size() >= best->target.size())) {
            best = &d;
        }
    }
    return best ? best->level : Level::err;
}

std::string escape_controls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const auto byte = static_cast<unsigned char>(text.front());
        // The length is cut to what is left, so a sequence broken off at the end of the text is
        // not read past it.
        const std::size_t length = byte < 0x80 ? 1 : std::min(sequence_length(byte), text.size());
        if (byte >= 0x20 && byte < 0x7f) {
            out += text.front();
        } else if (length > 1 && is_valid_utf8(text.substr(0, length))) {
            const auto second = static_cast<unsigned char>(text[1]);
            if (byte == 0xC2 && second < 0xA0) { // U+0080 to U+009F: C1 controls
                append_hex(out, "\\u00", second);
            } else {
                out.append(text.substr(0, length));
            }
            // Drops all but one byte of the sequence; the shared step at the end of the loop drops
            // the last.
            text.remove_prefix(length - 1);
        } else {
            // One byte is consumed, so reading resumes right after a bad one: E2 followed by "A"
            // gives \xe2 and then A.
            append_escaped_byte(out, byte);
        }
        text.remove_prefix(1);
    }
    return out;
}

// The match is exact, case included; an unset variable or any other word means automatic.
ColorMode parse_style(std::optional<std::string_view> text) {
    if (text == "always") {
        return ColorMode::always;
    }
    if (text == "never") {
        return ColorMode::never;
    }
    return ColorMode::automatic;
}

void install() {
    Registry& r = registry();
    const std::scoped_lock lock(r.mutex);
    if (r.installed) {
        return;
    }
    r.installed = true;
    r.directives = parse_filter(env("LORVANE_LOG").value_or(""));
    const ColorMode style = parse_style(env("LORVANE_LOG_STYLE"));
    auto mode = spdlog::color_mode::automatic;
    if (style == ColorMode::always) {
        mode = spdlog::color_mode::always;
    } else if (style == ColorMode::never) {
        mode = spdlog::color_mode::never;
    }
    auto sink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>(mode);
    sink->set_pattern("%Y-%m-%dT%H:%M:%S.%e %^%-5l%$ %n: %v");
    r.sink = escaping(sink);
    // Loggers handed out earlier are changed in place, so references already held by callers get
    // the new sink and level.
    for (auto& [target, logger] : r.loggers) {
        logger->sinks() = {r.sink};
        logger->set_level(level_for(r.directives, target));
    }
}

// Lookup and creation happen under one lock, so two threads asking for a new target get the same
// logger. The reference stays valid because entries are not removed from the map.
spdlog::logger& get(std::string_view target) {
    Registry& r = registry();
    const std::scoped_lock lock(r.mutex);
    if (const auto it = r.loggers.find(target); it != r.loggers.end()) {
        return *it->second;
    }
    auto logger = std::make_shared<spdlog::logger>(std::string(target), r.sink);
    logger->set_level(level_for(r.directives, target));
    logger->flush_on(Level::trace); // stderr is unbuffered by intent: every record shows at once
    return *r.loggers.emplace(std::string(target), std::move(logger)).first->second;
}

} // namespace lorvane::log
