// Frame-rate capture. Capturer owns the session slot: at most one running
// capture (a FrameSource), guarded by one lock, reduced to the figures when it
// stops. Stopping, replacing or destroying the capturer ends the capture, so
// nothing it started outlives its session. start/stop run on the commands'
// thread (one caller at a time is expected, concurrent calls are safe). A
// watcher thread ends a capture whose game has exited, as a stop would (its
// figures go to on_finished), and keeps the outcome for the next stop.
#pragma once

#include "analysis/fps_stats.hpp"
#include "analysis/frame_figures.hpp"
#include "frames/frame_source.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace lorvane::fps_monitor {

// A capture that ended with figures.
struct FinishedCapture {
    FpsStats stats;
    analysis::FrameFigures figures;
    std::vector<float> frame_times; // ms, in capture order
    std::string source;             // the FrameSource's name
    std::chrono::system_clock::time_point started_at;
    // The source's word on missing frames (see SourceFrames); shown with the
    // result and kept with the capture.
    std::vector<std::string> warnings;
    // The capture ended by itself because the game exited.
    bool game_exited = false;
    // The machine's readings beside the frames, where the source has them.
    std::vector<SensorSeries> sensors;
};

// A running capture as it stands.
struct CaptureProgress {
    std::string process_name;
    double elapsed_secs = 0;
    std::uint64_t frames = 0;
    std::optional<double> recent_fps; // where the source is live
};

struct CaptureOptions {
    FrameSourceStarter start_source = default_frame_source();
    // Called on the stopping thread with every capture that ends with figures,
    // a replaced one included.
    std::function<void(const FinishedCapture&)> on_finished;
    // How often a running capture is asked whether its game has exited.
    std::chrono::milliseconds watch_interval{250};
};

// What a capture without frames tells the user: why there are none.
std::string no_frames_text(const FinishedCapture& capture);

inline constexpr std::string_view no_session_text = "No FPS monitoring session is active";

class Capturer {
public:
    explicit Capturer(CaptureOptions options = {});
    ~Capturer(); // ends a running capture
    Capturer(const Capturer&) = delete;
    Capturer& operator=(const Capturer&) = delete;

    // Starts a capture of `process_name`. A running capture is left alone when
    // the new one cannot start (the step failed or threw before it ended the
    // running capture), and otherwise ended (and its figures kept through
    // on_finished) once the new one can no longer fail. While the step runs the
    // running capture is out of the slot, so is_running() answers false for
    // that moment. The error is the text the start_fps_monitor command answers.
    [[nodiscard]] std::expected<void, std::string> start(const std::string& process_name);
    // Ends the running capture and answers its figures. A capture without
    // frames answers zeros; its warnings then say why (no_frames_text). With
    // none running, a capture that ended with its game answers once more.
    [[nodiscard]] std::expected<FpsStats, std::string> stop();
    // The same, with the frames and where they came from.
    [[nodiscard]] std::expected<FinishedCapture, std::string> finish();
    bool is_running() const;
    // Why the last capture ended by itself, for the status: "\"vkcube\" exited
    // during the capture ...", or the error it ended with. nullopt when it did
    // not (or a new capture has started).
    std::optional<std::string> game_exit_text() const;
    // Frames read so far by the running capture; nullopt when none runs.
    std::optional<std::uint64_t> frames_so_far() const;
    std::optional<CaptureProgress> progress() const;
    // Cuts short every wait of a stop under way or to come (a signal, the
    // program closing): the frames read so far are kept, with a warning. Any
    // thread; cannot be undone.
    void cancel() noexcept { m_cancel.request_stop(); }

private:
    struct Session;
    std::unique_ptr<Session> take_from_slot();
    void restore(std::unique_ptr<Session> session);
    std::expected<FinishedCapture, std::string> end_session(Session& session, bool game_exited = false) const;
    void watch(const std::stop_token& stop);

    CaptureOptions m_options;
    std::stop_source m_cancel;
    mutable std::mutex m_mutex;
    std::unique_ptr<Session> m_session;
    // A capture the watcher ended because its game exited, until the next start.
    std::optional<std::expected<FinishedCapture, std::string>> m_exited;
    std::optional<std::string> m_exit_text;
    bool m_exit_pending = false; // the watcher is ending such a capture
    std::condition_variable_any m_exit_done;
    std::condition_variable_any m_watch_wake;
    std::jthread m_watcher; // last: it ends before the rest goes
};

} // namespace lorvane::fps_monitor
