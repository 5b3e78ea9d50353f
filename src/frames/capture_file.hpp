// Reading a capture that already exists: a PresentMon CSV of any version
// (lines before the header allowed, such as CapFrameX's "//Key=Value" block),
// a MangoHud log of any layout or Lorvane's own capture file
// (docs/CAPTURE-FORMAT.md), told apart by their first lines, reduced to the
// figures a capture answers, with what the file says of the run. Reads
// in bounded pieces, so a huge file or an endless line costs no more memory
// than its frames. Portable (through InputFile); any thread.
#pragma once

#include "analysis/fps_stats.hpp"
#include "analysis/frame_figures.hpp"
#include "common/json.hpp"
#include "frames/mangohud_log.hpp"
#include "frames/sensors.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lorvane::fps_monitor {

enum class CaptureKind { presentmon, mangohud, portable };

// The machine a capture ran on, as short texts; empty where the file does not say.
struct MachineFacts {
    std::string cpu;
    std::string gpu;
    std::string ram;
    std::string os;
    bool operator==(const MachineFacts&) const = default;
};

// What a file says of its run beside the frames: everything for Lorvane's own
// file, the machine for a MangoHud log (its system-info line) or a CapFrameX
// header block, nothing for a plain PresentMon CSV.
struct FileFacts {
    std::string name; // the name the user gave the capture
    std::string note;
    std::string game;
    std::string source;         // "PresentMon", "MangoHud", "file"...; empty when unknown
    std::string source_version; // empty when unknown
    std::optional<std::int64_t> started_at_ms;
    MachineFacts machine;
    std::vector<std::string> warnings;
    // Lorvane's file: the frame count as the capture gave it (an estimate for a sampled log).
    std::optional<std::uint64_t> total_frames;
};

struct FileFrames {
    CaptureKind kind = CaptureKind::presentmon;
    std::string process_name; // the one asked for, else what the file names
    std::vector<float> frame_times;
    double duration_secs = 0; // MangoHud: its clock; PresentMon: the frames' total time
    // A MangoHud log written at an interval: frame_times are its rows, samples of the frame time.
    std::optional<LogSampling> sampled;
    // The sensor columns the file has, each as its changes; empty when it has none.
    std::vector<SensorSeries> sensors;
    FileFacts facts;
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

// The figures of frames read from a file, as analyze_capture_file makes them.
FileFigures figures_of(const FileFrames& frames);

[[nodiscard]] std::expected<FileFigures, std::string> analyze_capture_file(const std::filesystem::path& path,
                                                                           const std::optional<std::string>& process);

// "vkcube_2026-01-02_10-11-12.csv" -> "vkcube": the program a MangoHud log is named after.
std::string program_of_log_name(std::string_view file_name);

} // namespace lorvane::fps_monitor
