#include "capture/capturer.hpp"

#include "capture/fps_log.hpp"

#include <cmath>
#include <exception>

namespace lorvane::fps_monitor {

struct Capturer::Session {
    std::string process_name;
    std::unique_ptr<FrameSource> source;
    std::chrono::steady_clock::time_point started_at;
    std::chrono::system_clock::time_point started_wall;
};

std::string no_frames_text(const FinishedCapture& capture) {
    std::string text = "No frames were captured";
    if (!capture.warnings.empty()) {
        text += ": " + capture.warnings.front();
    } else if (capture.source == "MangoHud") {
        text += ": the game drew nothing while MangoHud was logging";
    } else {
        text += ": " + capture.source + " saw no frames of " + capture.stats.process_name;
    }
    return text;
}

namespace {

double seconds_since(std::chrono::steady_clock::time_point start, std::chrono::steady_clock::time_point end) {
    return std::chrono::duration<double>(end - start).count();
}

} // namespace

Capturer::Capturer(CaptureOptions options)
    : m_options(std::move(options)), m_watcher([this](const std::stop_token& stop) { watch(stop); }) {}

Capturer::~Capturer() {
    m_watcher.request_stop();
    if (m_watcher.joinable()) {
        m_watcher.join();
    }
    if (const auto session = take_from_slot()) {
        (void)end_session(*session);
    }
}

std::expected<void, std::string> Capturer::start(const std::string& process_name) {
    auto step = m_options.start_source(process_name);
    if (!step) {
        return std::unexpected(std::move(step.error()));
    }
    // The running capture leaves its slot while the step runs, so nothing else
    // can end it under the step; a step that fails before ending it puts it back.
    std::unique_ptr<Session> running;
    {
        const std::scoped_lock lock(m_mutex);
        running = std::move(m_session);
    }
    bool ended = running == nullptr;
    const auto end_running = [&] {
        if (ended) {
            return;
        }
        ended = true;
        if (auto replaced = end_session(*running); !replaced) {
            logger().warn("the replaced capture of {} ended without figures: {}", running->process_name,
                          replaced.error());
        }
        running.reset();
    };
    const auto started_at = std::chrono::steady_clock::now();
    SourceStart source;
    try {
        source = (*step)(Replaced{running ? running->source.get() : nullptr, end_running});
    } catch (const std::exception& e) {
        // A step that throws is a failed start like any other: the running capture must not be lost with it.
        source = std::unexpected(std::string("Failed to start the capture: ") + e.what());
    }
    if (!source) {
        if (running && !ended) {
            restore(std::move(running));
        }
        return std::unexpected(std::move(source.error()));
    }
    end_running();
    auto session = std::make_unique<Session>(
        Session{process_name, std::move(*source), started_at, std::chrono::system_clock::now()});
    std::unique_lock lock(m_mutex);
    std::swap(m_session, session);
    m_exited.reset();
    m_exit_text.reset();
    lock.unlock();
    // Only a start racing this one leaves a session here; it ends like a replaced one.
    if (session) {
        (void)end_session(*session);
    }
    return {};
}

std::expected<FpsStats, std::string> Capturer::stop() {
    auto finished = finish();
    if (!finished) {
        return std::unexpected(std::move(finished.error()));
    }
    return std::move(finished->stats);
}

std::expected<FinishedCapture, std::string> Capturer::finish() {
    const auto session = take_from_slot();
    if (!session) {
        // The game exited and its capture ended by itself: the stop that
        // follows answers it, once (waiting for the end under way, whose
        // waits are bounded as a stop's are).
        std::unique_lock lock(m_mutex);
        m_exit_done.wait(lock, [this] { return !m_exit_pending; });
        if (m_exited) {
            auto exited = std::move(*m_exited);
            m_exited.reset();
            return exited;
        }
        return std::unexpected(std::string(no_session_text));
    }
    return end_session(*session);
}

std::optional<std::string> Capturer::game_exit_text() const {
    const std::scoped_lock lock(m_mutex);
    return m_exit_text;
}

void Capturer::watch(const std::stop_token& stop) {
    std::unique_lock lock(m_mutex);
    while (!stop.stop_requested()) {
        (void)m_watch_wake.wait_for(lock, stop, m_options.watch_interval, [] { return false; });
        if (!m_session || !m_session->source->game_exited()) {
            continue;
        }
        auto session = std::move(m_session);
        m_exit_pending = true;
        lock.unlock();
        logger().info("{} exited: its capture ends and is kept", session->process_name);
        auto ended = end_session(*session, true);
        std::string text = ended ? "\"" + session->process_name +
                                       "\" exited during the capture, which ended there with " +
                                       std::to_string(ended->stats.total_frames) + " frames"
                                 : ended.error();
        lock.lock();
        if (!m_session) { // not if a new capture has started meanwhile
            m_exited = std::move(ended);
            m_exit_text = std::move(text);
        }
        m_exit_pending = false;
        m_exit_done.notify_all();
    }
}

bool Capturer::is_running() const {
    const std::scoped_lock lock(m_mutex);
    return m_session != nullptr;
}

std::optional<std::uint64_t> Capturer::frames_so_far() const {
    const std::scoped_lock lock(m_mutex);
    return m_session ? std::optional(m_session->source->frames_so_far()) : std::nullopt;
}

std::optional<CaptureProgress> Capturer::progress() const {
    const std::scoped_lock lock(m_mutex);
    if (!m_session) {
        return std::nullopt;
    }
    return CaptureProgress{m_session->process_name,
                           seconds_since(m_session->started_at, std::chrono::steady_clock::now()),
                           m_session->source->frames_so_far(), m_session->source->recent_fps()};
}

void Capturer::restore(std::unique_ptr<Session> session) {
    std::unique_lock lock(m_mutex);
    std::swap(m_session, session);
    lock.unlock();
    // A start that raced this one and won keeps the slot; the older capture ends.
    if (session) {
        (void)end_session(*session);
    }
}

std::unique_ptr<Capturer::Session> Capturer::take_from_slot() {
    const std::scoped_lock lock(m_mutex);
    return std::move(m_session);
}

std::expected<FinishedCapture, std::string> Capturer::end_session(Session& session, bool game_exited) const {
    const auto stopped_at = std::chrono::steady_clock::now();
    auto frames = session.source->stop(m_cancel.get_token());
    if (!frames) {
        return std::unexpected(std::move(frames.error()));
    }
    if (game_exited) {
        frames->warnings.insert(frames->warnings.begin(),
                                "the game exited " +
                                    std::to_string(std::lround(seconds_since(session.started_at, stopped_at))) +
                                    " s into the capture, which ended there");
    }
    // Built whole from its parts: GCC 12 at -O3 takes a default-made member
    // overwritten later for one used uninitialised (-Wmaybe-uninitialized). The
    // figures come first: a braced list is evaluated in order, before the frames move.
    FinishedCapture finished{
        compute_fps_stats(session.process_name, frames->frame_times,
                          frames->duration_secs.value_or(seconds_since(session.started_at, stopped_at))),
        analysis::compute_frame_figures(frames->frame_times),
        std::move(frames->frame_times),
        std::string(session.source->name()),
        session.started_wall,
        std::move(frames->warnings),
        game_exited,
        std::move(frames->sensors)};
    if (m_options.on_finished) {
        m_options.on_finished(finished);
    }
    return finished;
}

} // namespace lorvane::fps_monitor
