/*
 * Answers commands by name: dispatch looks the name up, takes the body that set stored for it and
 * runs it with the decoded arguments, giving an Answer that holds either JSON text or an error
 * message. A command's numeric value is the shared index into the names table and the stored
 * bodies. A body has to be set before dispatch can reach it; until then its command is treated
 * like an unknown name. A failure in decoding, in the body or in encoding comes back as an Answer
 * whose ok is false.
 */
#include "main/dispatcher.hpp"

#include "common/log.hpp"

namespace lorvane {
namespace {

// A name's position is the numeric value of its Command, as casts go both ways between them.
// find_command also relies on this order, so adding or moving a name means updating its ranges
// too.
constexpr std::array<std::string_view, command_count> names = {
    "get_cpu_info",    "get_gpu_info",     "get_ram_info",      "get_fps_status",     "detect_hardware",
    "get_known_games", "stop_fps_monitor", "start_fps_monitor", "scan_running_games",
};

std::string_view json_kind(const Json& value) {
    switch (value.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::boolean:
        return "boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        return "integer";
    case Json::value_t::number_float:
        return "floating point number";
    case Json::value_t::object:
        return "map";
    case Json::value_t::array:
        return "sequence";
    default:
        return "value";
    }
}

std::expected<CommandArgs, std::string> decode_args(Command command, const Json& args) {
    if (command != Command::start_fps_monitor) {
        return CommandArgs{}; // commands without arguments never look at them
    }
    static constexpr std::string_view prefix = "invalid args `processName` for command `start_fps_monitor`: ";
    // find is called on an object alone; a non-object and an object without the key both end in
    // the missing-key error.
    const auto it = args.is_object() ? args.find("processName") : args.end();
    if (!args.is_object() || it == args.end()) {
        return std::unexpected(std::string(prefix) + "command start_fps_monitor missing required key processName");
    }
    if (!it->is_string()) {
        return std::unexpected(std::string(prefix) + "invalid type: " + std::string(json_kind(*it)) +
                               ", expected a string");
    }
    return CommandArgs{it->get<std::string>()};
}

Answer run(const CommandBody& body, Command command, const Json& args) {
    auto decoded = decode_args(command, args);
    if (!decoded) {
        return {false, std::move(decoded.error())};
    }
    CommandResult result = body(*decoded);
    if (!result) {
        return {false, std::move(result.error())};
    }
    auto text = encode_json(*result);
    return text ? Answer{true, std::move(*text)} : Answer{false, std::move(text.error())};
}

} // namespace

std::optional<Command> find_command(std::string_view name) noexcept {
    // The names are listed by length (12 to 18 bytes), so a name's length picks
    // the one or few candidates to compare.
    struct Candidates {
        std::size_t first;
        std::size_t last;
    };
    static constexpr std::size_t shortest = 12;
    // Half-open ranges of table positions, the first for length 12. A 15-byte name takes entry 3,
    // so positions 4 and 5 are compared; length 13 has the empty range 3 to 3.
    static constexpr std::array<Candidates, 7> by_length = {{{0, 3}, {3, 3}, {3, 4}, {4, 6}, {6, 7}, {7, 8}, {8, 9}}};
    if (name.size() < shortest || name.size() >= shortest + by_length.size()) {
        return std::nullopt;
    }
    const auto [first, last] = by_length[name.size() - shortest];
    for (std::size_t i = first; i < last; ++i) {
        if (name == names[i]) {
            return static_cast<Command>(i);
        }
    }
    return std::nullopt;
}

std::string_view command_name(Command command) noexcept {
    return names[static_cast<std::size_t>(command)];
}

std::string not_found_text(std::string_view name) {
    return "Command " + std::string(name) + " not found";
}

void Dispatcher::set(Command command, CommandBody body) {
    m_bodies[static_cast<std::size_t>(command)] = std::move(body);
}

std::optional<Answer> Dispatcher::dispatch(std::string_view name, const Json& args) const noexcept {
    const auto command = find_command(name);
    if (!command || !m_bodies[static_cast<std::size_t>(*command)]) {
        return std::nullopt;
    }
    Answer answer;
    // dispatch is noexcept, so an exception leaving a command body would end the program; here it
    // becomes an error answer instead.
    try {
        answer = run(m_bodies[static_cast<std::size_t>(*command)], *command, args);
    } catch (const std::exception& e) {
        answer = {false, std::string("internal error: ") + e.what()};
    } catch (...) {
        answer = {false, "internal error"};
    }
    log::get(log::root).debug("command {} answered {}", name, answer.ok ? "a value" : "an error");
    return answer;
}

} // namespace lorvane
