#include "fps_monitor/mangohud_source.hpp"

#include "fps_monitor/fps_log.hpp"
#include "fps_monitor/input_file.hpp"
#include "fps_monitor/mangohud_errors.hpp"

#include <algorithm>
#include <cmath>
#include <system_error>
#include <vector>

namespace lorvane::fps_monitor {
namespace {

constexpr std::size_t read_size = std::size_t{1024} * 1024;
// The follower reads at most this much a pass, so a log that grows faster than
// it can be read costs a bounded share of a core, not all of it.
constexpr std::uint64_t follow_pass_bytes = std::uint64_t{8} * 1024 * 1024;
constexpr std::uint64_t bytes_per_mib = std::uint64_t{1024} * 1024;
// Added to a capture's length in its log cap: rows MangoHud wrote between our
// start and stop commands and its answers.
constexpr double cap_slack_secs = 5.0;
// A section whose rows span more than the capture by this much began before it.
constexpr double earlier_run_slack_secs = 2.0;

struct LogRead {
    std::uint64_t end = 0;  // where reading stopped
    bool cancelled = false; // `cancel` stopped it before `limit`
    bool full = false;      // the reader holds `max_frames`
};

// Feeds the log from `offset` up to `limit` (or its end, if sooner) in
// bounded chunks, looking at `cancel` and `stopping` between chunks, until the
// reader holds `max_frames` (give or take a chunk's rows).
LogRead read_log(const InputFile& file, std::uint64_t offset, std::uint64_t limit, std::uint64_t max_frames,
                 MangoHudLogReader& reader, std::vector<char>& buffer, const std::stop_token& cancel,
                 const std::atomic<bool>* stopping = nullptr) {
    LogRead read{offset};
    while (read.end < limit) {
        if (reader.frames() >= max_frames) {
            read.full = true;
            return read;
        }
        if (cancel.stop_requested()) {
            read.cancelled = true;
            return read;
        }
        if (stopping != nullptr && *stopping) {
            return read;
        }
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), limit - read.end));
        const auto n = file.read_at(read.end, std::span(buffer.data(), want));
        if (!n || *n == 0) {
            return read;
        }
        reader.feed(std::string_view(buffer.data(), *n));
        read.end += *n;
    }
    return read;
}

// A capture whose rows join a log MangoHud was already writing (it was
// logging before the capture started) reads them from the middle of a
// section: the reader first takes the layout from the file's first header
// (every section of a file has the same). Reads at most one buffer.
void prime_with_header(const InputFile& file, std::uint64_t offset, MangoHudLogReader& reader,
                       std::vector<char>& buffer) {
    if (offset == 0) {
        return;
    }
    const auto n = file.read_at(0, std::span(buffer.data(), std::min<std::size_t>(buffer.size(), 65536)));
    const std::string_view head(buffer.data(), n ? std::min<std::uint64_t>(*n, offset) : 0);
    for (std::size_t at = 0; at < head.size();) {
        const std::size_t lf = head.find('\n', at);
        if (lf == std::string_view::npos) {
            return;
        }
        const std::string_view line = head.substr(at, lf - at);
        if (line.starts_with("fps,") && line.contains("frametime")) {
            reader.feed(head.substr(at, lf + 1 - at));
            return;
        }
        at = lf + 1;
    }
}

std::string no_answer_detail(const ControlError& error, std::chrono::milliseconds within) {
    if (error.failure == ControlFailure::silent) {
        return "no greeting within " + std::to_string(within.count()) + " ms";
    }
    return "connecting failed: " + error.detail;
}

double seconds(std::chrono::steady_clock::duration span) {
    return std::chrono::duration<double>(span).count();
}

// MangoHud already logging when the capture started (an earlier capture that
// was killed): its section holds that run's rows too. Only the newest rows
// that fit in the capture's own length are ours.
std::optional<std::string> keep_own_rows(LogFrames& frames, double captured_secs) {
    if (!frames.duration_secs || *frames.duration_secs <= captured_secs + earlier_run_slack_secs) {
        return std::nullopt;
    }
    double kept_ms = 0;
    auto first = frames.frame_times.end();
    while (first != frames.frame_times.begin() && kept_ms + *(first - 1) <= captured_secs * 1000.0) {
        --first;
        kept_ms += *first;
    }
    const auto dropped = static_cast<std::size_t>(first - frames.frame_times.begin());
    frames.frame_times.erase(frames.frame_times.begin(), first);
    frames.duration_secs = kept_ms / 1000.0;
    return "MangoHud was already logging when the capture started (an earlier capture that did not stop?): " +
           std::to_string(dropped) + " earlier frames were left out";
}

struct CaptureRead {
    bool cancelled = false; // `cancel` stopped the reading
    bool cut = false;       // the log holds more than the caps let in
};

// Reads the capture's part of `log` into `reader` from `from`, up to the size
// the log has now and within `log_cap` bytes and `frame_cap` frames; a reader
// that has not followed the log first takes its layout from the file's header.
std::expected<CaptureRead, std::string> read_capture_rows(const NewLog& log, std::uint64_t from, bool followed,
                                                          std::uint64_t log_cap, std::uint64_t frame_cap,
                                                          MangoHudLogReader& reader, const std::stop_token& cancel) {
    // The size now is the size it had when MangoHud finished (or we gave up
    // waiting): rows added after that are not this capture's.
    const auto file = InputFile::open(log.path);
    if (!file) {
        return std::unexpected(mangohud_text::unreadable_log(log.path.string(), "it cannot be opened"));
    }
    const std::uint64_t limit = std::min(file->size(), log.offset + log_cap);
    std::vector<char> buffer(read_size);
    if (!followed) {
        prime_with_header(*file, log.offset, reader, buffer);
    }
    const auto read = read_log(*file, from, limit, frame_cap, reader, buffer, cancel);
    return CaptureRead{.cancelled = read.cancelled, .cut = !read.cancelled && (file->size() > limit || read.full)};
}

std::string interrupted_warning(bool cancelled_wait, std::size_t frames) {
    return std::string("the capture was interrupted ") +
           (cancelled_wait ? "before MangoHud finished its log" : "while its log was being read") +
           ": the frames after the first " + std::to_string(frames) + " were not read";
}

std::string cut_warning(const std::filesystem::path& log, double captured_secs, std::uint64_t log_cap,
                        std::uint64_t frame_cap) {
    return "the MangoHud log " + log.string() + " holds more than a capture of " +
           std::to_string(std::lround(captured_secs)) + " s can (" + std::to_string(log_cap / bytes_per_mib) +
           " MiB or " + std::to_string(frame_cap) + " frames): the frames after that were cut";
}

} // namespace

FrameSourceStarter mangohud_source(MangoHudSourceOptions options) {
    return [options = std::move(options)](const std::string& process_name) -> std::expected<StartStep, std::string> {
        auto target = find_mangohud_target(process_name, options.root);
        if (!target) {
            return std::unexpected(std::move(target.error()));
        }
        return [target = std::move(*target), process_name, options](const Replaced& replaced) {
            return MangoHudSource::start_replacing(target, process_name, options, replaced);
        };
    };
}

std::expected<MangoHudClient, std::string>
MangoHudSource::connect(const MangoHudTarget& target, const std::string& asked, const MangoHudSourceOptions& options) {
    auto client = MangoHudClient::open(target.socket_name, options.answer_within);
    if (!client) {
        if (client.error().failure == ControlFailure::closed) {
            return std::unexpected(mangohud_text::ended_before_start(asked, target.pid));
        }
        return std::unexpected(
            mangohud_text::no_answer(asked, target.pid, no_answer_detail(client.error(), options.answer_within)));
    }
    logger().debug("connected to {} in {} (pid {}), logging to {}", client->version(), target.process_name, target.pid,
                   target.log_folder.string());
    return std::move(*client);
}

SourceStart MangoHudSource::start(const MangoHudTarget& target, const std::string& asked,
                                  const MangoHudSourceOptions& options) {
    return start_replacing(target, asked, options, Replaced{nullptr, [] {}});
}

SourceStart MangoHudSource::start_replacing(const MangoHudTarget& target, const std::string& asked,
                                            const MangoHudSourceOptions& options, const Replaced& replaced) {
    auto* const same = dynamic_cast<MangoHudSource*>(replaced.running);
    if (same != nullptr && same->m_target.pid == target.pid && same->m_target.socket_name == target.socket_name) {
        // The game serves the running capture's connection and would not greet a second one.
        const auto handover = std::make_shared<std::optional<MangoHudClient>>();
        same->m_handover = handover;
        replaced.end();
        if (*handover) {
            return begin(target, asked, options, std::move(**handover));
        }
        // The connection did not come through its stop (the game ended, or
        // never answered it): it is closed now, so a new one can be greeted.
    }
    auto client = connect(target, asked, options);
    if (!client) {
        return std::unexpected(std::move(client.error()));
    }
    replaced.end();
    return begin(target, asked, options, std::move(*client));
}

SourceStart MangoHudSource::begin(const MangoHudTarget& target, const std::string& asked,
                                  const MangoHudSourceOptions& options, MangoHudClient client) {
    // Taken once a replaced capture has stopped, so its log is not taken for ours.
    auto before = LogFolderSnapshot::take(target.log_folder);
    if (!client.start_logging()) {
        return std::unexpected(mangohud_text::ended_before_start(asked, target.pid));
    }
    std::unique_ptr<MangoHudSource> source(new MangoHudSource(target, std::move(client), std::move(before), options));
    try {
        source->m_follower = std::thread([raw = source.get()] { raw->follow(); });
    } catch (const std::system_error& e) {
        return std::unexpected(std::string("Failed to start the log follower: ") + e.what());
    }
    logger().info("MangoHud logging started for process: {}", asked);
    return source;
}

MangoHudSource::MangoHudSource(MangoHudTarget target, MangoHudClient client, LogFolderSnapshot before,
                               MangoHudSourceOptions options)
    : m_target(std::move(target)), m_client(std::move(client)), m_before(std::move(before)),
      m_options(std::move(options)), m_started(std::chrono::steady_clock::now()) {}

MangoHudSource::~MangoHudSource() {
    if (m_client) {
        // Not stopped: leave the game not logging, without waiting for its answer.
        (void)m_client->stop_logging(std::chrono::milliseconds(0));
        m_client.reset();
    }
    end_follower();
}

std::uint64_t MangoHudSource::frames_so_far() const {
    const std::scoped_lock lock(m_mutex);
    return m_frames;
}

std::optional<double> MangoHudSource::recent_fps() const {
    const std::scoped_lock lock(m_mutex);
    return m_recent_fps;
}

std::uint64_t MangoHudSource::frame_cap(std::chrono::steady_clock::duration captured) const {
    return static_cast<std::uint64_t>((seconds(captured) + cap_slack_secs) *
                                      static_cast<double>(m_options.max_frames_per_second));
}

std::uint64_t MangoHudSource::log_cap(std::chrono::steady_clock::duration captured) const {
    return static_cast<std::uint64_t>((seconds(captured) + cap_slack_secs) *
                                      static_cast<double>(m_options.max_log_bytes_per_second));
}

std::expected<SourceFrames, std::string> MangoHudSource::stop(std::stop_token cancel) {
    if (!m_client) {
        return std::unexpected(std::string("the MangoHud capture has already stopped"));
    }
    const auto answer = m_client->stop_logging(m_options.finish_within, cancel);
    const auto captured = std::chrono::steady_clock::now() - m_started;
    const std::string version = m_client->version();
    if (m_handover && answer == MangoHudClient::Reply::received) {
        *m_handover = std::move(m_client);
    }
    m_client.reset();
    end_follower();
    auto frames = read_capture_log(answer, captured, cancel);
    if (frames || answer == MangoHudClient::Reply::received || answer == MangoHudClient::Reply::cancelled) {
        return frames;
    }
    if (answer == MangoHudClient::Reply::closed) {
        return std::unexpected(mangohud_text::ended_without_log(m_target.process_name, version));
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(m_options.finish_within).count();
    return std::unexpected(mangohud_text::no_finish(m_target.process_name, version, static_cast<int>(seconds)));
}

std::expected<SourceFrames, std::string> MangoHudSource::read_capture_log(MangoHudClient::Reply answer,
                                                                          std::chrono::steady_clock::duration captured,
                                                                          const std::stop_token& cancel) {
    const bool cancelled_wait = answer == MangoHudClient::Reply::cancelled;
    const auto log = m_before.find_new_log(m_target.process_name);
    if (!log && !cancelled_wait) {
        return std::unexpected("MangoHud wrote no log of this capture in " + m_target.log_folder.string() +
                               " (is the folder writable?)");
    }
    // Go on from the follower where it read the same log; else read it anew.
    const bool go_on = log && m_follow_log && m_follow_log->path == log->path && m_follow_log->offset == log->offset;
    MangoHudLogReader fresh;
    MangoHudLogReader& reader = go_on ? m_follow_reader : fresh;
    CaptureRead read;
    const std::uint64_t cap = log_cap(captured);
    if (log) {
        auto rows = read_capture_rows(*log, go_on ? m_follow_fed : log->offset, go_on, cap, frame_cap(captured), reader,
                                      cancel);
        if (!rows) {
            return std::unexpected(std::move(rows.error()));
        }
        read = *rows;
    }
    bool cut = read.cut;
    const bool interrupted = cancelled_wait || read.cancelled;
    if (!interrupted && (!reader.has_header() || (answer != MangoHudClient::Reply::received && reader.frames() == 0))) {
        return std::unexpected(mangohud_text::unreadable_log(log->path.string(), "it has no frame rows"));
    }
    if (answer == MangoHudClient::Reply::timed_out || answer == MangoHudClient::Reply::closed) {
        logger().warn("MangoHud did not finish its log; answering the {} frames it wrote", reader.frames());
    }
    auto frames = reader.take_frames_in_ms();
    if (const auto most = frame_cap(captured); frames.frame_times.size() > most) {
        // The rows' clock covered the frames dropped here too: the wall clock stands in.
        frames.frame_times.resize(most);
        frames.duration_secs.reset();
        cut = true;
    }
    std::vector<std::string> warnings;
    if (interrupted) {
        warnings.push_back(interrupted_warning(cancelled_wait, frames.frame_times.size()));
    }
    // Only frames read from a log can be cut.
    if (cut && log) {
        warnings.push_back(cut_warning(log->path, seconds(captured), cap, frame_cap(captured)));
    }
    if (auto earlier = keep_own_rows(frames, seconds(captured))) {
        warnings.push_back(std::move(*earlier));
    }
    for (auto& skipped : skipped_warnings(frames)) {
        warnings.push_back(std::move(skipped));
    }
    for (const auto& warning : warnings) {
        logger().warn("{}", warning);
    }
    logger().info("read {} frames from {}", frames.frame_times.size(), log ? log->path.string() : "no log");
    return SourceFrames{std::move(frames.frame_times), frames.duration_secs, std::move(warnings)};
}

void MangoHudSource::follow() {
    std::vector<char> buffer(read_size);
    const std::stop_token never;
    bool primed = false;
    while (!m_stopping) {
        if (!m_follow_log) {
            m_follow_log = m_before.find_new_log(m_target.process_name);
            m_follow_fed = m_follow_log ? m_follow_log->offset : 0;
        }
        if (m_follow_log) {
            // Within the capture's cap so far, and a bounded pass at a time.
            const auto cap_end = m_follow_log->offset + log_cap(std::chrono::steady_clock::now() - m_started);
            const auto limit = std::min(cap_end, m_follow_fed + follow_pass_bytes);
            if (const auto file = InputFile::open(m_follow_log->path)) {
                if (!primed) {
                    prime_with_header(*file, m_follow_fed, m_follow_reader, buffer);
                    primed = true;
                }
                const auto read =
                    read_log(*file, m_follow_fed, limit, frame_cap(std::chrono::steady_clock::now() - m_started),
                             m_follow_reader, buffer, never, &m_stopping);
                m_follow_fed = read.end;
            }
            const std::scoped_lock lock(m_mutex);
            m_frames = m_follow_reader.frames();
            m_recent_fps = m_follow_reader.recent_fps();
        }
        (void)m_wake.try_acquire_for(m_options.follow_interval);
    }
}

void MangoHudSource::end_follower() {
    if (m_follower.joinable()) {
        m_stopping = true;
        m_wake.release();
        m_follower.join();
    }
}

} // namespace lorvane::fps_monitor
