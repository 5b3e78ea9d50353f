// The seam between a capture and where its frames come from. A FrameSource is
// one running capture of one source (PresentMon's CSV on Windows, MangoHud's
// log on Linux); Capturer holds at most one and reduces what it hands back
// to the figures. A source's methods are called on the commands' thread, one
// at a time; the source may read on a thread of its own.
#pragma once

#include "frames/sensors.hpp"

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace lorvane::fps_monitor {

// What a stopped source hands back.
struct SourceFrames {
    std::vector<float> frame_times; // ms, in the order the frames were presented
    // The span the frames cover where the source knows it better than the
    // wall clock between start and stop; nullopt: use the wall clock.
    std::optional<double> duration_secs;
    // Why frames may be missing (the child had to be killed, a read cap was
    // reached, lines were skipped, the stop was interrupted) or, when there are
    // none, why. Empty when the source knows it has every frame.
    std::vector<std::string> warnings;
    // The machine's readings beside the frames, where the source has them.
    std::vector<SensorSeries> sensors;
};

class FrameSource {
public:
    virtual ~FrameSource() = default; // ends a capture still running; nothing is left behind
    FrameSource() = default;
    FrameSource(const FrameSource&) = delete;
    FrameSource& operator=(const FrameSource&) = delete;

    // "PresentMon", "MangoHud": kept with the capture.
    virtual std::string_view name() const = 0;
    // Frames read so far: live where the source can follow its log.
    virtual std::uint64_t frames_so_far() const = 0;
    // Frames per second over the last second of frame time; nullopt where the
    // source is not live or has no frames yet.
    virtual std::optional<double> recent_fps() const = 0;
    // The captured process has ended: the capture can go no further and
    // should be stopped. Cheap; any thread.
    virtual bool game_exited() const { return false; }
    // Ends the capture and hands back its frames; the error is the text the
    // stop command answers. Every wait and read is bounded; `cancel` (a
    // signal, the program closing) cuts them short, and the frames read so far
    // come back with a warning.
    [[nodiscard]] virtual std::expected<SourceFrames, std::string> stop(std::stop_token cancel) = 0;
    [[nodiscard]] std::expected<SourceFrames, std::string> stop() { return stop(std::stop_token{}); }
};

using SourceStart = std::expected<std::unique_ptr<FrameSource>, std::string>;

// The capture a start replaces. The step calls end() at most once: after every
// check and preparation that can fail, just before its first effect that
// cannot live beside the running capture. A step that fails before calling it
// leaves the running capture as it was. With nothing running, `running` is
// null and end() does nothing.
struct Replaced {
    FrameSource* running = nullptr;
    std::function<void()> end;
};

// Starting takes two steps so that a start that fails leaves a running capture
// alone: a FrameSourceStarter checks everything it can for `process_name`
// without disturbing anything, and the step it returns prepares the new
// capture and ends the running one (see Replaced) only once it can no longer
// fail. Errors are the start command's texts.
using StartStep = std::function<SourceStart(const Replaced& replaced)>;
using FrameSourceStarter = std::function<std::expected<StartStep, std::string>(const std::string& process_name)>;

// The platform's own source: PresentMon on Windows, MangoHud on Linux.
FrameSourceStarter default_frame_source();

// Appends `batch` to a capture's frames. The store grows by a quarter at a time,
// not the library's doubling, so an hour-long capture holds at most 5 bytes a
// frame (4 used) instead of up to 8. May throw std::bad_alloc.
void append_frames(std::vector<float>& frames, std::span<const float> batch);
// Makes room for `more` frames the same way.
void reserve_frames(std::vector<float>& frames, std::size_t more);

// The recent-FPS figure every source reports: frames per second over the last
// second of frame time (all of it when there is less), counted from the newest,
// so 34 frames of 30 ms are 33.3 fps, not 34. `ms_per_value` turns the values
// into milliseconds (0.001 for microseconds). nullopt without frames.
std::optional<double> recent_fps(std::span<const float> frame_times, double ms_per_value = 1.0);

} // namespace lorvane::fps_monitor
