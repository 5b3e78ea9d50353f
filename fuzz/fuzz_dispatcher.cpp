// The command table given any name and any JSON arguments: exactly one answer
// for the names it holds (none for the rest), never an exception, and answers
// that are valid JSON whenever they are values.
#include "commands/dispatcher.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

lorvane::Dispatcher make_echo_dispatcher() {
    using namespace lorvane;
    Dispatcher dispatcher;
    for (const char* name : {"get_cpu_info", "get_gpu_info", "get_ram_info", "get_fps_status", "detect_hardware",
                             "get_known_games", "stop_fps_monitor", "start_fps_monitor", "scan_running_games"}) {
        dispatcher.add(name, {.handler = [](const Json& args) -> CommandResult {
                                  auto name = decode_process_name(args);
                                  if (!name) {
                                      return std::unexpected(std::move(name.error()));
                                  }
                                  if (name->starts_with("err")) {
                                      return std::unexpected(*name);
                                  }
                                  return Json{{"process_name", *name}}; // may hold text that is not UTF-8
                              },
                              .needs_grant = false});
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
    if (answer.has_value() != (dispatcher.find(name) != nullptr)) {
        std::abort();
    }
    if (answer && answer->ok && lorvane::Json::parse(answer->text, nullptr, false).is_discarded()) {
        std::abort();
    }
    return 0;
}
