// A capture's sensors as one blob beside its frames, a few bytes a point:
//   a byte 1 (the layout), then per sensor: its key and its unit (a length byte and
//   the bytes each), average, peak and span (float64 each), the count of points and
//   the points, each as milliseconds since the point before (a varint) and its value
//   (float32). Numbers are little-endian, as the frames are.
// No sensors is no bytes.
#pragma once

#include "frames/sensors.hpp"

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace lorvane::history {

std::vector<std::byte> pack_sensors(const std::vector<fps_monitor::SensorSeries>& sensors);
// nullopt for bytes that are not such a blob (damaged): nothing is read past their end.
std::optional<std::vector<fps_monitor::SensorSeries>> unpack_sensors(std::span<const std::byte> bytes);

} // namespace lorvane::history
