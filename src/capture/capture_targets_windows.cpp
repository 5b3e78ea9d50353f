#include "capture/capture_targets.hpp"
#include "capture/presentmon/presentmon_source.hpp"
#include "common/paths.hpp"

namespace lorvane::fps_monitor {

// Every game of the scan can be captured once PresentMon is there.
std::vector<CaptureTarget> list_capture_targets() {
    const PresentMonFacts presentmon{.found = locate_presentmon(executable_dir()).has_value()};
    return capture_targets(game_detect::scan_running_games(), {}, presentmon);
}

} // namespace lorvane::fps_monitor
