// Sets of passes: captures of the same scene run one after another by a run
// plan, judged together (analysis/pass_set.hpp). A set names its captures in
// pass order; a capture belongs to one set at most, and deleting it takes its
// pass out of the set.
#pragma once

#include "analysis/pass_set.hpp"
#include "history/history.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace lorvane::history {

struct RunPlan {
    int passes = 0;
    double pass_secs = 0;
    double delay_secs = 0; // before each pass
    bool operator==(const RunPlan&) const = default;
};

struct PassSetRecord {
    std::int64_t id = 0; // 0 until saved
    std::string name;
    std::string game_name;
    std::string process_name;
    std::int64_t created_at_ms = 0;
    RunPlan plan;
    double outlier_pct = 3.0;
    std::vector<std::int64_t> capture_ids; // in pass order
    std::vector<bool> excluded;            // beside capture_ids
    bool operator==(const PassSetRecord&) const = default;
};

struct LoadedSet {
    PassSetRecord record;
    std::vector<Capture> passes; // beside record.capture_ids
};

// "No set with id N".
std::string no_set_text(std::int64_t id);

// The set's figures (analysis/pass_set.hpp) from its passes, which stand beside
// `set.capture_ids` in pass order.
analysis::PassSetFigures set_figures(const PassSetRecord& set, std::span<const Capture> passes);

// The set as one capture, so that whatever shows or compares captures takes a
// set alike: the kept passes' frames one after another with the pooled figures,
// named by the set (label), its game and process, the first kept pass's start,
// source and machine, each kept pass's warnings headed by its number, and each
// sensor's readings joined over the passes. Its id is 0: it is no saved capture.
Capture pooled_capture(const PassSetRecord& set, std::span<const Capture> passes,
                       const analysis::PassSetFigures& figures);

} // namespace lorvane::history
