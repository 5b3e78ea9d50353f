#include "capture/mangohud/mangohud_source.hpp"
#include "capture/presentmon/presentmon_source.hpp"

#include <cstdlib>
#include <string_view>

namespace lorvane::fps_monitor {

// Games on Linux are measured through MangoHud. LORVANE_FRAME_SOURCE=presentmon
// chooses PresentMon instead: its test double runs here, a real one never does.
FrameSourceStarter default_frame_source() {
    const char* chosen = std::getenv("LORVANE_FRAME_SOURCE"); // NOLINT(concurrency-mt-unsafe): nothing sets it
    if (chosen != nullptr && std::string_view(chosen) == "presentmon") {
        return presentmon_source();
    }
    return mangohud_source();
}

} // namespace lorvane::fps_monitor
