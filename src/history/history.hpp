// The capture history: every finished capture with its figures, a summary of
// the machine it ran on and all its frame times, kept in one SQLite file.
//
// Owns the record types (this file), the store (store.hpp: save, list, load,
// delete), the CSV export (export_csv.hpp) and where the files go (paths.hpp,
// per platform). The reduced chart series it answers with is a figure
// (analysis/chart_series.hpp).
// A CaptureStore is used by one thread at a time (the thread that serves
// commands, or the thread that stops a capture); callers serialise access.
#pragma once

#include "analysis/fps_stats.hpp"
#include "analysis/frame_figures.hpp"
#include "common/json.hpp"
#include "frames/sensors.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lorvane::history {

// The machine a capture ran on, as short texts.
struct HardwareSummary {
    std::string cpu;
    std::string gpu;
    std::string ram;
    std::string os;
    bool operator==(const HardwareSummary&) const = default;
};

// What the list shows: everything but the frame times.
struct CaptureSummary {
    std::int64_t id = 0; // 0 until saved
    std::string game_name;
    std::string source;             // "PresentMon", "MangoHud", "file"
    std::int64_t started_at_ms = 0; // Unix time
    fps_monitor::FpsStats stats;    // stats.process_name is the process captured
    HardwareSummary hardware;
    std::vector<std::string> warnings; // why frames may be missing; empty when none are known to be
    std::string label;                 // the name the user gave it; empty when none
    std::string note;                  // the user's note (lines allowed); empty when none
    bool operator==(const CaptureSummary&) const = default;
};

struct Capture {
    CaptureSummary summary;
    std::vector<float> frame_times; // ms, in the order the frames came
    // Computed from the frame times once: by whoever has them first (a save
    // computes them when not given), and read back with the capture.
    std::optional<analysis::FrameFigures> figures;
    // The machine's readings beside the frames; empty when the source had none.
    std::vector<fps_monitor::SensorSeries> sensors;
    bool operator==(const Capture&) const = default;
};

Json to_json(const HardwareSummary& hardware);
Json to_json(const CaptureSummary& summary);
// A summary's keys end with "warnings", "label" and "note" (each of the last two null when it has none).
// One capture as get_capture answers it: the summary's keys, then "chart", the
// series the page draws (analysis/chart_series.hpp: every frame of a short
// capture, the reduced series of a long one), "shape" (analysis/frame_shape.hpp:
// the percentile curve, the distribution, the stutter marks), "figures"
// (analysis/frame_figures.hpp), "sensors" (each sensor that is not absent: "key", "unit",
// "average", "peak" and "points" [[secs, value], ...], thinned to what a chart draws),
// then "warnings", "label" and "note". The frames themselves are not
// sent: the page draws the series, and the CSV export writes every frame.
Json to_json(const Capture& capture);

} // namespace lorvane::history
