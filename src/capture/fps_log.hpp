// The frame-rate capture's log, shared by the module's sources.
#pragma once

#include "common/log.hpp"

namespace lorvane::fps_monitor {

inline spdlog::logger& logger() {
    return log::get(log::fps_monitor);
}

} // namespace lorvane::fps_monitor
