// The dispatcher given any name and any JSON arguments: exactly one answer
// for the nine names (none for the rest), never an exception, and answers
// that are valid JSON whenever they are values.
#include "commands/dispatcher.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

lorvane::Dispatcher make_echo_dispatcher() {
    using namespace lorvane;
    Dispatcher dispatcher;
    for (std::size_t i = 0; i < command_count; ++i) {
        dispatcher.set(static_cast<Command>(i), [](const CommandArgs& args) -> CommandResult {
            if (args.process_name.starts_with("err")) {
                return std::unexpected(args.process_name);
            }
            return Json{{"process_name", args.process_name}}; // may hold text that is not UTF-8
        });
    }
    return dispatcher;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const lorvane::Dispatcher dispatcher = make_echo_dispatcher();
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto cut = input.find('\n');
    const std::string_view name = input.substr(0, cut);
    const std::string_view rest = cut == std::string_view::npos ? std::string_view{} : input.substr(cut + 1);

    lorvane::Json args = lorvane::Json::parse(rest, nullptr, false);
    if (args.is_discarded()) {
        args = lorvane::Json{{"processName", std::string(rest)}};
    }
    const auto answer = dispatcher.dispatch(name, args);
    if (answer.has_value() != lorvane::find_command(name).has_value()) {
        std::abort();
    }
    if (answer && answer->ok && lorvane::Json::parse(answer->text, nullptr, false).is_discarded()) {
        std::abort();
    }
    return 0;
}
