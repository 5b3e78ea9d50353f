// The history's sets of passes as the commands answer them.
#include "analysis/pass_set.hpp"
#include "commands/capture_history.hpp"
#include "history/store.hpp"

#include <chrono>
#include <cmath>

namespace lorvane {
namespace {

// The part of the answer that comes from the record alone. list_sets uses it as it is and
// set_answer builds on it, so a field added here shows up in both.
Json set_head(const history::PassSetRecord& set) {
    return Json{
        {"id", set.id},
        {"name", set.name},
        {"game_name", set.game_name},
        {"process_name", set.process_name},
        {"created_at_ms", set.created_at_ms},
        {"plan", {{"passes", set.plan.passes}, {"pass_secs", set.plan.pass_secs}, {"delay_secs", set.plan.delay_secs}}},
        {"outlier_pct", set.outlier_pct},
        {"capture_ids", set.capture_ids},
        {"excluded", set.excluded}};
}

// Adds the passes and the figures across them to the head. Captures, set.excluded and
// figures.outlier are read with one index, so they must be in the same order, and excluded needs
// an entry for each capture.
std::expected<Json, std::string> set_answer(const history::PassSetRecord& set,
                                            std::span<const history::Capture> captures) {
    const auto figures = history::set_figures(set, captures);
    Json out = set_head(set);
    Json listed = Json::array();
    for (std::size_t i = 0; i < captures.size(); ++i) {
        Json pass = history::to_json(captures[i].summary);
        // Counts from 1, as exclude_pass does: the capture at index 0 is pass 1.
        pass["pass"] = i + 1;
        pass["excluded"] = set.excluded[i];
        pass["outlier"] = figures.outlier[i];
        const auto& kept = captures[i].figures;
        // Figures saved with the capture are used as they are; a capture without them has them
        // worked out from its frame times.
        pass["figures"] = analysis::to_json(kept ? *kept : analysis::compute_frame_figures(captures[i].frame_times));
        listed.push_back(std::move(pass));
    }
    out["passes"] = std::move(listed);
    // Three parts are moved out of this object to the top level of the answer, and whatever else
    // it holds is dropped with it.
    Json summary = analysis::to_json(figures);
    out["kept"] = std::move(summary["kept"]);
    out["across"] = std::move(summary["across"]);
    out["pooled"] = std::move(summary["pooled"]);
    return out;
}

} // namespace

std::expected<std::int64_t, std::string> CaptureHistory::save_set(const history::PassSetRecord& set) {
    auto store = open_store(history::StoreUse::write);
    if (!store) {
        return std::unexpected(store.error());
    }
    return (*store)->save_set(set);
}

// Needs at least one id, because front() of an empty vector is undefined. The name is checked
// before the store is opened.
std::expected<Json, std::string> CaptureHistory::save_run(const std::string& process_name, std::string_view name,
                                                          const history::RunPlan& plan,
                                                          const std::vector<std::int64_t>& ids) {
    auto label = history::label_of(name);
    if (!label) {
        return std::unexpected(std::move(label.error()));
    }
    // Excluded gets one false per id, so three ids start as three counted passes. The game name
    // and the time are filled in below, and fields not named here, such as outlier_pct, keep the
    // record's defaults.
    history::PassSetRecord set{.name = *label,
                               .process_name = process_name,
                               .plan = plan,
                               .capture_ids = ids,
                               .excluded = std::vector<bool>(ids.size(), false)};
    {
        // This connection serves only to read the game's name, and the block closes it before
        // save_set opens one for writing.
        auto store = open_store(history::StoreUse::read);
        if (!store) {
            return std::unexpected(store.error());
        }
        auto first = (*store)->get(ids.front());
        if (!first) {
            return std::unexpected(std::move(first.error()));
        }
        set.game_name = first->summary.game_name;
    }
    set.created_at_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    const auto id = save_set(set);
    if (!id) {
        return std::unexpected(id.error());
    }
    return get_set(*id);
}

// Answers the heads alone: no pass is loaded and no figures are worked out, so a long list stays
// cheap. Without sets the answer is an empty array.
std::expected<Json, std::string> CaptureHistory::list_sets() {
    auto store = open_store(history::StoreUse::read);
    if (!store) {
        return std::unexpected(store.error());
    }
    auto sets = (*store)->list_sets();
    if (!sets) {
        return std::unexpected(std::move(sets.error()));
    }
    Json out = Json::array();
    for (const auto& set : *sets) {
        out.push_back(set_head(set));
    }
    return out;
}

// The common end of save_run, exclude_pass and set_outlier_pct, which is why they answer in the
// same shape. The figures are worked out again at each call, from the record and its passes as
// stored.
std::expected<Json, std::string> CaptureHistory::get_set(std::int64_t id) {
    auto store = open_store(history::StoreUse::read);
    if (!store) {
        return std::unexpected(store.error());
    }
    auto set = (*store)->load_set(id);
    if (!set) {
        return std::unexpected(std::move(set.error()));
    }
    return set_answer(set->record, set->passes);
}

// The answer is get_capture's, so the page compares a set with the same code as
// a capture; "set_id", "passes" and "kept" say what it pools.
std::expected<Json, std::string> CaptureHistory::get_set_capture(std::int64_t id) {
    auto store = open_store(history::StoreUse::read);
    if (!store) {
        return std::unexpected(store.error());
    }
    auto set = (*store)->load_set(id);
    if (!set) {
        return std::unexpected(std::move(set.error()));
    }
    // Worked out once and used twice, so the frames pooled and the "kept" answered below rest on
    // the same figures.
    const auto figures = history::set_figures(set->record, set->passes);
    Json out = history::to_json(history::pooled_capture(set->record, set->passes, figures));
    out["set_id"] = id;
    // A number here, where get_set puts the list of passes under the same key.
    out["passes"] = set->passes.size();
    out["kept"] = figures.kept;
    return out;
}

std::expected<Json, std::string> CaptureHistory::exclude_pass(std::int64_t id, int pass, bool excluded) {
    auto store = open_store(history::StoreUse::write);
    if (!store) {
        return std::unexpected(store.error());
    }
    if (auto done = (*store)->exclude_pass(id, pass, excluded); !done) {
        return std::unexpected(std::move(done.error()));
    }
    // Reads the set back over a connection of its own, so the answer shows the figures with the
    // change applied. The writing connection stays open until this returns.
    return get_set(id);
}

std::expected<Json, std::string> CaptureHistory::set_outlier_pct(std::int64_t id, double pct) {
    // Written as a negated comparison because NaN fails every comparison and would slip past pct <
    // 0. Both ends are allowed: 0 and 100 pass, while -0.5 and 100.1 are refused before the store
    // is opened.
    if (!(pct >= 0) || !std::isfinite(pct) || pct > 100) {
        return std::unexpected(std::string("The share that marks a stray pass is a percentage from 0 to 100"));
    }
    auto store = open_store(history::StoreUse::write);
    if (!store) {
        return std::unexpected(store.error());
    }
    if (auto done = (*store)->set_outlier_pct(id, pct); !done) {
        return std::unexpected(std::move(done.error()));
    }
    return get_set(id);
}

} // namespace lorvane
