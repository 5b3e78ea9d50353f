// The command table: every command of the program by name, each one entry
// with its handler (a JSON argument value to a value or an error text), whether
// a window needs a grant to call it, and the lane that runs it. Transports (the
// window's bridge, lorvane-cli) hand it a name and a JSON argument value and
// deliver its one answer. Entries are added while the table is built; after
// that it is read-only and any thread may dispatch.
#pragma once

#include "common/json.hpp"

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lorvane {

// A handler's outcome: a value to encode, or an error text passed on unchanged.
using CommandResult = std::expected<Json, std::string>;
using CommandHandler = std::function<CommandResult(const Json& args)>;

// Where a command runs in the window. Capture control waits on a game's
// MangoHud or PresentMon for seconds, so it has a lane of its own (in the order
// the page called); everything else answers on the commands' lane meanwhile.
enum class Lane {
    caller,   // on the thread that received the call (the shell's quick operations)
    commands, // the commands' lane
    capture,  // the capture lane: starts and stops, one at a time, in order
};

struct CommandEntry {
    CommandHandler handler;
    // The nine commands of the program answer any page of its own; everything
    // else answers only a window whose grant lists it.
    bool needs_grant = true;
    Lane lane = Lane::commands;
};

// The one answer to a handled request.
struct Answer {
    bool ok;          // true: `text` is the compact JSON of the value
    std::string text; // false: the error text
    bool operator==(const Answer&) const = default;
};

// "Command NAME not found": the transport's answer to a name not handled.
std::string not_found_text(std::string_view name);

// The text `processName` of start_fps_monitor's arguments, or the error text
// ("invalid args `processName` for command `start_fps_monitor`: ...").
std::expected<std::string, std::string> decode_process_name(const Json& args);
// The positive integer `id` of `args` for `command`, or the error text
// ("invalid args `id` for command `get_capture`: ...").
std::expected<std::int64_t, std::string> decode_id(const Json& args, std::string_view command);

// Runs one entry's handler on this thread and encodes its outcome; anything it
// throws becomes an error answer. Never throws.
Answer run_command(std::string_view name, const CommandEntry& entry, const Json& args) noexcept;

class Dispatcher {
public:
    // An entry for `name`, matched byte for byte; a second one replaces the first.
    void add(std::string name, CommandEntry entry);
    // The entry for `name`; nullptr when the table has none.
    const CommandEntry* find(std::string_view name) const noexcept;
    // Every name, in the order added; copies, so they outlive the table.
    std::vector<std::string> names() const;
    // Work a handler may be waiting on (a capture's stop) that cancel() cuts short.
    void on_cancel(std::function<void()> cut_short);
    // Cuts short every wait of a command under way or to come, so the lanes
    // that run commands end quickly (the program is closing). Any thread.
    void cancel() const noexcept;
    // The same cut, callable after the table is gone: it shares what it cuts short.
    std::function<void()> canceller() const;

    // Runs the named command on this thread. nullopt: no entry, nothing ran.
    // Never throws.
    std::optional<Answer> dispatch(std::string_view name, const Json& args) const noexcept;

private:
    std::map<std::string, CommandEntry, std::less<>> m_entries;
    std::vector<std::string> m_order;
    std::vector<std::function<void()>> m_cancels;
};

} // namespace lorvane
