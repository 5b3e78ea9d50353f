// The command dispatcher: the nine command names of the program and the
// commands added beyond them, argument decoding and answer encoding. Transports (the window's bridge, lorvane-cli)
// hand it a name and a JSON argument value and deliver its one answer.
// Called on the thread that serves commands; bodies run there, to completion.
#pragma once

#include "common/json.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lorvane {

enum class Command {
    get_cpu_info,
    get_gpu_info,
    get_ram_info,
    get_fps_status,
    detect_hardware,
    get_known_games,
    stop_fps_monitor,
    start_fps_monitor,
    scan_running_games,
};
inline constexpr std::size_t command_count = 9;

// The command for `name`, matched byte for byte; nullopt when it is not ours.
std::optional<Command> find_command(std::string_view name) noexcept;
std::string_view command_name(Command command) noexcept;

// Decoded arguments; only start_fps_monitor takes one.
struct CommandArgs {
    std::string process_name;
};

// A body's outcome: a value to encode, or an error text passed on unchanged.
using CommandResult = std::expected<Json, std::string>;
using CommandBody = std::function<CommandResult(const CommandArgs&)>;
// A command beyond the nine reads its own arguments from the JSON value.
using ExtraBody = std::function<CommandResult(const Json& args)>;

// The positive integer `id` of `args` for `command`, or the error text
// ("invalid args `id` for command `get_capture`: ...").
std::expected<std::int64_t, std::string> decode_id(const Json& args, std::string_view command);

// The one answer to a handled request.
struct Answer {
    bool ok;          // true: `text` is the compact JSON of the value
    std::string text; // false: the error text
    bool operator==(const Answer&) const = default;
};

// "Command NAME not found": the transport's answer to a name not handled.
std::string not_found_text(std::string_view name);

class Dispatcher {
public:
    void set(Command command, CommandBody body);
    // A command beyond the nine, matched byte for byte like them.
    void add(std::string name, ExtraBody body);
    bool has_extra(std::string_view name) const noexcept;
    // The names added with add(), sorted; copies, so they outlive the dispatcher.
    std::vector<std::string> extra_names() const;
    // Work a body may be waiting on (a capture's stop) that cancel() cuts short.
    void on_cancel(std::function<void()> cut_short);
    // Cuts short every wait of a command under way or to come, so the thread
    // that serves commands ends quickly (the program is closing). Any thread.
    void cancel() const noexcept;
    // The same cut, callable after the dispatcher is gone: it shares what it cuts short.
    std::function<void()> canceller() const;

    // Runs the named command. nullopt: not handled (not one of the nine, or no
    // body set), and nothing ran. Never throws.
    std::optional<Answer> dispatch(std::string_view name, const Json& args) const noexcept;

private:
    std::array<CommandBody, command_count> m_bodies;
    std::map<std::string, ExtraBody, std::less<>> m_extras;
    std::vector<std::function<void()>> m_cancels;
};

} // namespace lorvane
