// The history's sets of passes as the commands answer them.
#include "analysis/pass_set.hpp"
#include "commands/capture_history.hpp"
#include "history/store.hpp"

#include <chrono>
#include <cmath>

namespace lorvane {
namespace {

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

std::expected<Json, std::string> set_answer(const history::CaptureStore& store, const history::PassSetRecord& set) {
    std::vector<history::Capture> captures;
    captures.reserve(set.capture_ids.size());
    for (const auto id : set.capture_ids) {
        auto capture = store.get(id);
        if (!capture) {
            return std::unexpected(std::move(capture.error()));
        }
        captures.push_back(std::move(*capture));
    }
    std::vector<analysis::Pass> passes;
    for (std::size_t i = 0; i < captures.size(); ++i) {
        const auto& c = captures[i];
        passes.push_back({.stats = c.summary.stats,
                          .figures = c.figures ? *c.figures : analysis::compute_frame_figures(c.frame_times),
                          .frame_times = c.frame_times,
                          .excluded = set.excluded[i]});
    }
    const auto figures = analysis::summarize_passes(passes, set.outlier_pct);
    Json out = set_head(set);
    Json listed = Json::array();
    for (std::size_t i = 0; i < captures.size(); ++i) {
        Json pass = history::to_json(captures[i].summary);
        pass["pass"] = i + 1;
        pass["excluded"] = set.excluded[i];
        pass["outlier"] = figures.outlier[i];
        pass["figures"] = analysis::to_json(passes[i].figures);
        listed.push_back(std::move(pass));
    }
    out["passes"] = std::move(listed);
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

std::expected<Json, std::string> CaptureHistory::save_run(const std::string& process_name, std::string_view name,
                                                          const history::RunPlan& plan,
                                                          const std::vector<std::int64_t>& ids) {
    auto label = history::label_of(name);
    if (!label) {
        return std::unexpected(std::move(label.error()));
    }
    history::PassSetRecord set{.name = *label,
                               .process_name = process_name,
                               .plan = plan,
                               .capture_ids = ids,
                               .excluded = std::vector<bool>(ids.size(), false)};
    {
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

std::expected<Json, std::string> CaptureHistory::get_set(std::int64_t id) {
    auto store = open_store(history::StoreUse::read);
    if (!store) {
        return std::unexpected(store.error());
    }
    auto set = (*store)->get_set(id);
    if (!set) {
        return std::unexpected(std::move(set.error()));
    }
    return set_answer(**store, *set);
}

std::expected<Json, std::string> CaptureHistory::exclude_pass(std::int64_t id, int pass, bool excluded) {
    auto store = open_store(history::StoreUse::write);
    if (!store) {
        return std::unexpected(store.error());
    }
    if (auto done = (*store)->exclude_pass(id, pass, excluded); !done) {
        return std::unexpected(std::move(done.error()));
    }
    return get_set(id);
}

std::expected<Json, std::string> CaptureHistory::set_outlier_pct(std::int64_t id, double pct) {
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
