// Sets of passes: captures of the same scene run one after another by a run
// plan, judged together (analysis/pass_set.hpp). A set names its captures in
// pass order; a capture belongs to one set at most, and deleting it takes its
// pass out of the set.
#pragma once

#include <cstdint>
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

// "No set with id N".
std::string no_set_text(std::int64_t id);

} // namespace lorvane::history
