/*
 * Turns a command name and JSON arguments into one answer. dispatch() finds the entry, runs its
 * handler on the calling thread and encodes the outcome, so a handler's error text, a failed
 * encoding and a thrown exception all come back as an Answer with ok false. Handlers use the
 * decode functions to check arguments and word the error. Beside the entries the table keeps a
 * list of cancel callbacks, which either the table itself or a detached copy can run.
 */
#include "commands/dispatcher.hpp"

#include "common/log.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace lorvane {
namespace {

// Shared by cancel() and canceller(), and runs the callbacks in the order they were registered.
// Each call has its own try because an exception leaving this noexcept function would end the
// program.
void cut_short_all(const std::vector<std::function<void()>>& cancels) noexcept {
    for (const auto& cut_short : cancels) {
        try {
            cut_short();
        } catch (...) {
            // Best effort: the others still run.
            log::get(log::root).warn("a command's work could not be cut short");
        }
    }
}

// Names the type that was found for the "invalid type" texts: {"id": 1.5} gives "invalid type:
// floating point number, expected an integer".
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
    case Json::value_t::string:
        return "string";
    case Json::value_t::object:
        return "map";
    case Json::value_t::array:
        return "sequence";
    default:
        return "value";
    }
}

// The error text of a failed handler passes through as it is. Encoding can fail too, and its error
// then becomes the answer in place of the value.
Answer encode(CommandResult result) {
    if (!result) {
        return {false, std::move(result.error())};
    }
    auto text = encode_json(*result);
    return text ? Answer{true, std::move(*text)} : Answer{false, std::move(text.error())};
}

// Runs `run` and turns anything it throws into an error answer.
template <typename Run> Answer guarded(std::string_view name, Run&& run) noexcept {
    Answer answer;
    try {
        answer = std::forward<Run>(run)();
    } catch (const std::exception& e) {
        answer = {false, std::string("internal error: ") + e.what()};
    } catch (...) {
        answer = {false, "internal error"};
    }
    log::get(log::root).debug("command {} answered {}", name, answer.ok ? "a value" : "an error");
    return answer;
}

} // namespace

std::expected<std::int64_t, std::string> decode_id(const Json& args, std::string_view command) {
    const std::string prefix = "invalid args `id` for command `" + std::string(command) + "`: ";
    // Arguments that are not an object get the same "missing required key" text as an object
    // without the key.
    const auto it = args.is_object() ? args.find("id") : args.end();
    if (!args.is_object() || it == args.end()) {
        return std::unexpected(prefix + "command " + std::string(command) + " missing required key id");
    }
    if (!it->is_number_integer()) {
        return std::unexpected(prefix + "invalid type: " + std::string(json_kind(*it)) + ", expected an integer");
    }
    const auto id = it->get<std::int64_t>();
    // JSON text gives a number without a sign as unsigned, 0 included.
    constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // An unsigned number is compared in its own type, because the signed copy can't hold its upper
    // half. 9223372036854775808 is one above `largest` and is refused here, while -3 is stored
    // signed and fails `id <= 0`.
    if (it->is_number_unsigned() ? it->get<std::uint64_t>() == 0 || it->get<std::uint64_t>() > largest : id <= 0) {
        return std::unexpected(prefix + "invalid value: " + it->dump() + ", expected a positive capture id");
    }
    return id;
}

// Checks only that the key is there and holds a string; an empty string passes.
std::expected<std::string, std::string> decode_process_name(const Json& args) {
    static constexpr std::string_view prefix = "invalid args `processName` for command `start_fps_monitor`: ";
    const auto it = args.is_object() ? args.find("processName") : args.end();
    if (!args.is_object() || it == args.end()) {
        return std::unexpected(std::string(prefix) + "command start_fps_monitor missing required key processName");
    }
    if (!it->is_string()) {
        return std::unexpected(std::string(prefix) + "invalid type: " + std::string(json_kind(*it)) +
                               ", expected a string");
    }
    return it->get<std::string>();
}

Answer run_command(std::string_view name, const CommandEntry& entry, const Json& args) noexcept {
    return guarded(name, [&] { return encode(entry.handler(args)); });
}

std::string not_found_text(std::string_view name) {
    return "Command " + std::string(name) + " not found";
}

void Dispatcher::add(std::string name, CommandEntry entry) {
    // A replaced entry keeps its first place in the order, so names() lists no name twice. The
    // name is copied here, before the move below empties it.
    if (!m_entries.contains(name)) {
        m_order.push_back(name);
    }
    m_entries.insert_or_assign(std::move(name), std::move(entry));
}

const CommandEntry* Dispatcher::find(std::string_view name) const noexcept {
    const auto found = m_entries.find(name);
    // An entry with an empty handler counts as not found, so dispatch() gives nullopt instead of
    // calling an empty std::function, which would throw. names() still lists it.
    return found == m_entries.end() || !found->second.handler ? nullptr : &found->second;
}

std::vector<std::string> Dispatcher::names() const {
    return m_order;
}

void Dispatcher::on_cancel(std::function<void()> cut_short) {
    m_cancels.push_back(std::move(cut_short));
}

void Dispatcher::cancel() const noexcept {
    cut_short_all(m_cancels);
}

std::function<void()> Dispatcher::canceller() const {
    // Copies the list as it is now, so callbacks registered later are not part of the returned
    // function.
    return [cancels = m_cancels] { cut_short_all(cancels); };
}

std::optional<Answer> Dispatcher::dispatch(std::string_view name, const Json& args) const noexcept {
    const CommandEntry* const entry = find(name);
    if (entry == nullptr) {
        return std::nullopt;
    }
    return run_command(name, *entry, args);
}

} // namespace lorvane
