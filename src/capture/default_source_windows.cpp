/*
 * Makes PresentMon the frame source on Windows, with no other choice.
 */
#include "capture/presentmon/presentmon_source.hpp"

namespace lorvane::fps_monitor {

FrameSourceStarter default_frame_source() {
    return presentmon_source();
}

} // namespace lorvane::fps_monitor
