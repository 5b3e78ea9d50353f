// Reading a capture that already exists: a PresentMon CSV of any version
// (lines before the header allowed) or a MangoHud log of any layout, told
// apart by their first lines, reduced to the figures a capture answers. Reads
// in bounded pieces, so a huge file or an endless line costs no more memory
// than its frames. Portable (through InputFile); any thread.
#pragma once

#include "analysis/fps_stats.hpp"
#include "analysis/frame_figures.hpp"
#include "common/json.hpp"
#include "frames/mangohud_log.hpp"
#include "frames/sensors.hpp"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace lorvane::fps_monitor {

enum class CaptureKind { presentmon, mangohud };

struct FileFrames {
    CaptureKind kind = CaptureKind::presentmon;
    std::string process_name; // the one asked for, else what the file names
    std::vector<float> frame_times;
    double duration_secs = 0; // MangoHud: its clock; PresentMon: the frames' total time
    // A MangoHud log written at an interval: frame_times are its rows, samples of the frame time.
    std::optional<LogSampling> sampled;
    // The sensor columns the file has, each as its changes; empty when it has none.
    std::vector<SensorSeries> sensors;
};

// A file's figures. From sampled rows they are approximate, and total_frames is
// an estimate: the duration times the average frame rate.
struct FileFigures {
    FpsStats stats;
    analysis::FrameFigures figures;
    std::optional<LogSampling> sampled;
    std::vector<SensorSummary> sensors; // only those not absent
};

// The capture's figures with "figures" (the rest of them), and for sampled rows "sampled": {"interval_ms", "rows"}
// and "total_frames_estimated": true; with sensors "sensors": [{"key", "unit", "average", "peak"}].
Json to_json(const FileFigures& figures);

// `process`: for PresentMon, whose rows to take (required when the file holds
// several processes); for MangoHud only the name reported.
[[nodiscard]] std::expected<FileFrames, std::string> read_capture_file(const std::filesystem::path& path,
                                                                       const std::optional<std::string>& process);

[[nodiscard]] std::expected<FileFigures, std::string> analyze_capture_file(const std::filesystem::path& path,
                                                                           const std::optional<std::string>& process);

// "vkcube_2026-01-02_10-11-12.csv" -> "vkcube": the program a MangoHud log is named after.
std::string program_of_log_name(std::string_view file_name);

} // namespace lorvane::fps_monitor
