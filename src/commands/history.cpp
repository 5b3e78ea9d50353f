#include "commands/capture_history.hpp"
#include "commands/command_table.hpp"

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
}

} // namespace lorvane
