// Provisional copy of the frame-source seam, replaced by the shared one on merge.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lorvane::fps_monitor {

struct SourceFrames {
    std::vector<float> frame_times;
    // Empty when the source has no duration that matches its frames, as when the MangoHud source
    // drops rows beyond its frame cap.
    std::optional<double> duration_secs;
};

class FrameSource {
public:
    // Virtual because a starter hands the source out as a FrameSource pointer, through which it is
    // destroyed.
    virtual ~FrameSource() = default;
    virtual std::string_view name() const = 0;
    virtual std::uint64_t frames_so_far() const = 0;
    virtual std::optional<double> recent_fps() const = 0;
    virtual std::expected<SourceFrames, std::string> stop() = 0;
};

using FrameSourceStarter =
    std::function<std::expected<std::unique_ptr<FrameSource>, std::string>(const std::string& process_name)>;

} // namespace lorvane::fps_monitor
