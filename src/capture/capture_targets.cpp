/*
 * Turns what was found about processes into the list of capture targets, each with a verdict, and
 * into the JSON that reports them. readiness() chooses the rule by the kind of facts held, and
 * capture_targets() applies it to the scanned games first and then to the checked processes the
 * scan did not list. Nothing here touches the system or keeps state, so the result depends on the
 * arguments alone.
 */
#include "capture/capture_targets.hpp"

#include <algorithm>

namespace lorvane::fps_monitor {
namespace {

Readiness mangohud_readiness(const MangoHudFacts& facts) {
    // A config file we refuse to read fails the start whatever else holds.
    if (facts.unreadable_config) {
        return {.ready = false, .missing = "MangoHud's config file is one Lorvane does not read"};
    }
    switch (facts.stage) {
    case MangoHudStage::no_mangohud:
        return {.ready = false, .missing = "MangoHud is not loaded"};
    case MangoHudStage::no_control:
        return {.ready = false, .missing = "MangoHud has no control socket"};
    // Two cases share this stage: with "/tmp/logs" configured the text names that folder as not
    // existing, and with nothing configured it says there is no log folder.
    case MangoHudStage::no_folder:
        return {.ready = false,
                .missing = facts.log_folder ? "MangoHud's log folder " + *facts.log_folder + " does not exist"
                                            : std::string("MangoHud has no log folder")};
    case MangoHudStage::ready:
        break;
    }
    // A ready stage alone is not enough: without a folder the answer is still not ready, so a
    // ready MangoHud target implies a configured log folder.
    if (!facts.log_folder) {
        return {.ready = false, .missing = "MangoHud has no log folder"};
    }
    return {.ready = true, .missing = std::nullopt};
}

// A config file is read only from a process with MangoHud, and a refused one
// ends the checks wherever they were.
bool has_mangohud(const CaptureFacts& facts) {
    // PresentMon facts give null here, so such a process is not added beyond the games of the
    // scan.
    const auto* mangohud = std::get_if<MangoHudFacts>(&facts);
    return mangohud != nullptr && (mangohud->stage != MangoHudStage::no_mangohud || mangohud->unreadable_config);
}

} // namespace

Readiness readiness(const CaptureFacts& facts) {
    if (const auto* mangohud = std::get_if<MangoHudFacts>(&facts)) {
        return mangohud_readiness(*mangohud);
    }
    // std::get throws on the wrong alternative; MangoHud facts have already returned above.
    if (std::get<PresentMonFacts>(facts).found) {
        return {.ready = true, .missing = std::nullopt};
    }
    return {.ready = false, .missing = "PresentMon.exe is not in the bin/ folder"};
}

Json to_json(const CaptureTarget& target) {
    Json json = Json::object();
    json["process_name"] = target.process_name;
    json["pid"] = target.pid;
    json["game_name"] = optional_json(target.game_name);
    json["ready"] = target.readiness.ready;
    json["missing"] = optional_json(target.readiness.missing);
    return json;
}

std::vector<CaptureTarget> capture_targets(const std::vector<game_detect::GameInfo>& games,
                                           const std::vector<ProcessFacts>& checked, const CaptureFacts& unchecked) {
    // Gives checked.end() for an unknown pid, and the first entry if a pid occurs twice.
    const auto facts_of = [&checked](std::uint32_t pid) { return std::ranges::find(checked, pid, &ProcessFacts::pid); };
    std::vector<CaptureTarget> targets;
    for (const auto& game : games) {
        const auto found = facts_of(game.pid);
        targets.push_back({.process_name = game.process_name,
                           .pid = game.pid,
                           .game_name = game.game_name,
                           .readiness = readiness(found == checked.end() ? unchecked : found->facts)});
    }
    for (const auto& process : checked) {
        // Compared by pid, so processes sharing a name stay apart: with game 10 and checked 10 and
        // 20, both with MangoHud, the list is 10, then 20.
        const bool listed = std::ranges::find(games, process.pid, &game_detect::GameInfo::pid) != games.end();
        if (!listed && has_mangohud(process.facts)) {
            targets.push_back({.process_name = process.process_name,
                               .pid = process.pid,
                               .game_name = std::nullopt,
                               .readiness = readiness(process.facts)});
        }
    }
    return targets;
}

} // namespace lorvane::fps_monitor
