// The commands on sets of passes.
#include "commands/capture_history.hpp"
#include "commands/command_table.hpp"
#include "history/pass_sets.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

namespace lorvane {
namespace {

// Gives one answer, nullopt, for a missing key and for a value that is not a number, so callers
// need a single check. Whole and fractional JSON numbers both pass: 3 and 3.5 come back as 3.0 and
// 3.5.
std::optional<double> number_arg(const Json& args, const char* key) {
    const auto value = args.find(key);
    return value != args.end() && value->is_number() ? std::optional(value->get<double>()) : std::nullopt;
}

// The checked form of save_set's arguments. It owns copies of the texts and ids, so it does not
// depend on the JSON it was read from.
struct RunArgs {
    std::string process_name;
    std::string name;
    history::RunPlan plan;
    std::vector<std::int64_t> ids;
};

// save_set's {processName, name?, passes, passSecs, delaySecs, captureIds}.
std::expected<RunArgs, std::string> decode_run(const Json& args) {
    // On a JSON value that is not an object, find answers end(), so such arguments end in the same
    // refusal as missing keys.
    const auto ids = args.find("captureIds");
    const auto process = args.find("processName");
    const auto name = args.find("name");
    const auto passes = number_arg(args, "passes");
    const auto secs = number_arg(args, "passSecs");
    const auto delay = number_arg(args, "delaySecs");
    // The emptiness test is needed because all_of holds for an empty array. Requiring integers
    // here, so that 3.0 is refused, lets the whole array be converted to int64 below without a
    // type error.
    const bool ids_ok = ids != args.end() && ids->is_array() && !ids->empty() && ids->size() <= 1000 &&
                        std::ranges::all_of(*ids, [](const Json& id) { return id.is_number_integer(); });
    // The optionals are tested before they are read. Zero is refused for passes and passSecs but
    // allowed for delaySecs, and both times must stay below 1e6: {passes 3, passSecs 60, delaySecs
    // 0} is accepted, {passes 0, ...} is not. The upper bound on passes also keeps the later cast
    // to int in range.
    const bool plan_ok = passes && *passes >= 1 && *passes <= 1000 && secs && *secs > 0 && *secs < 1e6 && delay &&
                         *delay >= 0 && *delay < 1e6;
    // The name may be left out, but if the key is present it must hold a string; an explicit null
    // is refused.
    const bool texts_ok = process != args.end() && process->is_string() && (name == args.end() || name->is_string());
    if (!ids_ok || !plan_ok || !texts_ok) {
        return std::unexpected(std::string("invalid args for command `save_set`: expected `processName`, `passes`, "
                                           "`passSecs`, `delaySecs`, `captureIds` (whole numbers) and an optional "
                                           "`name`"));
    }
    // The iterators and optionals are dereferenced without further tests, which is valid only
    // after the three checks above. A missing name becomes an empty string.
    return RunArgs{.process_name = process->get<std::string>(),
                   .name = name != args.end() ? name->get<std::string>() : "",
                   .plan = {.passes = static_cast<int>(*passes), .pass_secs = *secs, .delay_secs = *delay},
                   .ids = ids->get<std::vector<std::int64_t>>()};
}

} // namespace

// Registers the handlers for sets. Each lambda holds its own shared_ptr copy, so the history lives
// at least as long as the handlers do. Those that take arguments check them first and return an
// error before the history is called.
void add_set_commands(Dispatcher& dispatcher, const std::shared_ptr<CaptureHistory>& history) {
    dispatcher.add("list_sets",
                   history_command([history](const Json&) -> CommandResult { return history->list_sets(); }));
    // The passes a run from the window saved, kept as one set; answers it as get_set does.
    dispatcher.add("save_set", history_command([history](const Json& args) -> CommandResult {
                       auto run = decode_run(args);
                       if (!run) {
                           // The error is moved out because run is not used again on this path.
                           return std::unexpected(std::move(run.error()));
                       }
                       return history->save_run(run->process_name, run->name, run->plan, run->ids);
                   }));
    // {id, pooled?}: the set with its passes; with `pooled: true` the set as one capture, as
    // get_capture answers (what a comparison of captures and sets draws).
    dispatcher.add("get_set", history_command([history](const Json& args) -> CommandResult {
                       const auto id = decode_id(args, "get_set");
                       if (!id) {
                           return std::unexpected(id.error());
                       }
                       // Absent and false mean the same; any other type, such as "true" as a
                       // string or 1, is refused rather than converted.
                       const auto pooled = args.find("pooled");
                       if (pooled != args.end() && !pooled->is_boolean()) {
                           return std::unexpected(
                               std::string("invalid args `pooled` for command `get_set`: expected true or false"));
                       }
                       // The end() test must come first: without the key there is nothing to
                       // dereference, and the plain set is answered.
                       return pooled != args.end() && pooled->get<bool>() ? history->get_set_capture(*id)
                                                                          : history->get_set(*id);
                   }));
    // {id, pass, excluded}: whether a pass counts in the set's figures.
    dispatcher.add(
        "set_pass_excluded", history_command([history](const Json& args) -> CommandResult {
            const auto id = decode_id(args, "set_pass_excluded");
            if (!id) {
                return std::unexpected(id.error());
            }
            const auto pass = args.find("pass");
            const auto excluded = args.find("excluded");
            // Both keys are required, so a request cannot flip the state by leaving `excluded`
            // out; it states the state it wants.
            if (pass == args.end() || !pass->is_number_integer() || excluded == args.end() || !excluded->is_boolean()) {
                return std::unexpected(std::string("invalid args for command `set_pass_excluded`: expected "
                                                   "`pass` (a whole number) and `excluded` (true or false)"));
            }
            const auto number = pass->get<std::int64_t>();
            // Tested on the 64-bit value, before the cast to int: 4294967297 would otherwise
            // narrow to 1 and address the first pass. The limits are those save_set puts on the
            // number of passes.
            if (number < 1 || number > 1000) {
                return std::unexpected(fmt::format("The set {} has no pass {}", *id, number));
            }
            return history->exclude_pass(*id, static_cast<int>(number), excluded->get<bool>());
        }));
    // {id, outlierPct}: how far (in %) from the median a pass strays.
    dispatcher.add("set_outlier_pct", history_command([history](const Json& args) -> CommandResult {
                       const auto id = decode_id(args, "set_outlier_pct");
                       if (!id) {
                           return std::unexpected(id.error());
                       }
                       const auto pct = number_arg(args, "outlierPct");
                       // This tests the type and not the range; the number is passed on as given.
                       if (!pct) {
                           return std::unexpected(std::string(
                               "invalid args `outlierPct` for command `set_outlier_pct`: expected a number"));
                       }
                       return history->set_outlier_pct(*id, *pct);
                   }));
}

} // namespace lorvane
