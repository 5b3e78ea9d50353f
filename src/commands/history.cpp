#include "commands/capture_history.hpp"
#include "commands/command_table.hpp"
#include "history/pass_sets.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace lorvane {
namespace {

// A history command: granted windows only, on the commands' lane, so a stop
// that waits never holds it up.
CommandEntry history_command(CommandHandler handler) {
    return {.handler = std::move(handler), .needs_grant = true, .lane = Lane::commands};
}

} // namespace

void add_history_commands(Dispatcher& dispatcher, const std::shared_ptr<CaptureHistory>& history) {
    dispatcher.add("list_captures",
                   history_command([history](const Json&) -> CommandResult { return history->list(); }));
    dispatcher.add("get_capture", history_command([history](const Json& args) -> CommandResult {
                       const auto id = decode_id(args, "get_capture");
                       return id ? history->get(*id) : std::unexpected(id.error());
                   }));
    dispatcher.add("delete_capture", history_command([history](const Json& args) -> CommandResult {
                       const auto id = decode_id(args, "delete_capture");
                       if (!id) {
                           return std::unexpected(id.error());
                       }
                       auto removed = history->remove(*id);
                       return removed ? CommandResult(Json(nullptr)) : std::unexpected(std::move(removed.error()));
                   }));
    dispatcher.add("export_capture", history_command([history](const Json& args) -> CommandResult {
                       const auto id = decode_id(args, "export_capture");
                       if (!id) {
                           return std::unexpected(id.error());
                       }
                       auto path = history->export_csv(*id, std::nullopt);
                       return path ? CommandResult(Json(path->string())) : std::unexpected(std::move(path.error()));
                   }));
    // {id, name}: a name that tells two runs of one game apart; null or "" removes it.
    dispatcher.add("rename_capture", history_command([history](const Json& args) -> CommandResult {
                       const auto id = decode_id(args, "rename_capture");
                       if (!id) {
                           return std::unexpected(id.error());
                       }
                       const auto name = args.find("name");
                       if (name == args.end() || !(name->is_string() || name->is_null())) {
                           return std::unexpected(std::string(
                               "invalid args `name` for command `rename_capture`: expected a string or null"));
                       }
                       return history->rename(*id, name->is_string() ? name->get_ref<const std::string&>() : "");
                   }));
    // Sets of passes: their list, one set with its figures across passes, and the user's
    // word on which passes count ({id, pass, excluded}) and when a pass strays ({id, outlierPct}).
    dispatcher.add("list_sets",
                   history_command([history](const Json&) -> CommandResult { return history->list_sets(); }));
    // {processName, name?, passes, passSecs, delaySecs, captureIds}: the passes a run
    // from the window saved, kept as one set; answers it as get_set does.
    dispatcher.add(
        "save_set", history_command([history](const Json& args) -> CommandResult {
            const auto ids = args.find("captureIds");
            const auto process = args.find("processName");
            const auto number_of = [&args](const char* key) -> std::optional<double> {
                const auto value = args.find(key);
                return value != args.end() && value->is_number() ? std::optional(value->get<double>()) : std::nullopt;
            };
            const auto passes = number_of("passes");
            const auto secs = number_of("passSecs");
            const auto delay = number_of("delaySecs");
            const auto name = args.find("name");
            if (ids == args.end() || !ids->is_array() || ids->empty() || ids->size() > 1000 ||
                !std::ranges::all_of(*ids, [](const Json& id) { return id.is_number_integer(); }) ||
                process == args.end() || !process->is_string() || !passes || !secs || !delay ||
                !(*passes >= 1 && *passes <= 1000) || !(*secs > 0 && *secs < 1e6) || !(*delay >= 0 && *delay < 1e6) ||
                (name != args.end() && !name->is_string())) {
                return std::unexpected(
                    std::string("invalid args for command `save_set`: expected `processName`, `passes`, `passSecs`, "
                                "`delaySecs`, `captureIds` (whole numbers) and an optional `name`"));
            }
            return history->save_run(process->get<std::string>(), name != args.end() ? name->get<std::string>() : "",
                                     {.passes = static_cast<int>(*passes), .pass_secs = *secs, .delay_secs = *delay},
                                     ids->get<std::vector<std::int64_t>>());
        }));
    dispatcher.add("get_set", history_command([history](const Json& args) -> CommandResult {
                       const auto id = decode_id(args, "get_set");
                       return id ? history->get_set(*id) : std::unexpected(id.error());
                   }));
    dispatcher.add(
        "set_pass_excluded", history_command([history](const Json& args) -> CommandResult {
            const auto id = decode_id(args, "set_pass_excluded");
            if (!id) {
                return std::unexpected(id.error());
            }
            const auto pass = args.find("pass");
            const auto excluded = args.find("excluded");
            if (pass == args.end() || !pass->is_number_integer() || excluded == args.end() || !excluded->is_boolean()) {
                return std::unexpected(std::string("invalid args for command `set_pass_excluded`: expected "
                                                   "`pass` (a whole number) and `excluded` (true or false)"));
            }
            const auto number = pass->get<std::int64_t>();
            if (number < 1 || number > 1000) {
                return std::unexpected(fmt::format("The set {} has no pass {}", *id, number));
            }
            return history->exclude_pass(*id, static_cast<int>(number), excluded->get<bool>());
        }));
    dispatcher.add("set_outlier_pct", history_command([history](const Json& args) -> CommandResult {
                       const auto id = decode_id(args, "set_outlier_pct");
                       if (!id) {
                           return std::unexpected(id.error());
                       }
                       const auto pct = args.find("outlierPct");
                       if (pct == args.end() || !pct->is_number()) {
                           return std::unexpected(std::string(
                               "invalid args `outlierPct` for command `set_outlier_pct`: expected a number"));
                       }
                       return history->set_outlier_pct(*id, pct->get<double>());
                   }));
}

} // namespace lorvane
