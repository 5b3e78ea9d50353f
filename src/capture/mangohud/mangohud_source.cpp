#include "capture/mangohud/mangohud_source.hpp"

#include "capture/fps_log.hpp"
#include "capture/mangohud/mangohud_errors.hpp"
#include "capture/mangohud/taken_logs.hpp"
#include "frames/input_file.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <numeric>
#include <system_error>
#include <vector>

namespace lorvane::fps_monitor {
namespace {

constexpr std::size_t log_read_size = std::size_t{1024} * 1024;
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
                 LogReaders& reader, std::vector<char>& buffer, const std::stop_token& cancel,
                 const std::atomic<bool>* stopping = nullptr) {
    LogRead read{offset};
    while (read.end < limit) {
        if (reader.frames.frames() >= max_frames) {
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
void prime_with_header(const InputFile& file, std::uint64_t offset, LogReaders& reader, std::vector<char>& buffer) {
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
std::optional<std::string> keep_own_rows(LogFrames& frames, std::vector<SensorSeries>& sensors, double captured_secs) {
    if (!frames.duration_secs || *frames.duration_secs <= captured_secs + earlier_run_slack_secs) {
        return std::nullopt;
    }
    const double all_secs = *frames.duration_secs;
    double kept_ms = 0;
    auto first = frames.frame_times.end();
    while (first != frames.frame_times.begin() && kept_ms + *(first - 1) <= captured_secs * 1000.0) {
        --first;
        kept_ms += *first;
    }
    const auto dropped = static_cast<std::size_t>(first - frames.frame_times.begin());
    frames.frame_times.erase(frames.frame_times.begin(), first);
    frames.duration_secs = kept_ms / 1000.0;
    keep_sensors_from(sensors, all_secs - *frames.duration_secs, all_secs);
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
                                                          LogReaders& reader, const std::stop_token& cancel) {
    // The size now is the size it had when MangoHud finished (or we gave up
    // waiting): rows added after that are not this capture's.
    const auto file = InputFile::open(log.path);
    if (!file) {
        return std::unexpected(mangohud_text::unreadable_log(log.path.string(), "it cannot be opened"));
    }
    const std::uint64_t limit = std::min(file->size(), log.offset + log_cap);
    std::vector<char> buffer(log_read_size);
    if (!followed) {
        prime_with_header(*file, log.offset, reader, buffer);
    }
    const auto read = read_log(*file, from, limit, frame_cap, reader, buffer, cancel);
    // In Lorvane's own folder, so that the pick-up of logs made with MangoHud's key leaves it be.
    mark_log_taken(log.path, file->size());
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

std::optional<std::array<int, 3>> version_numbers(std::string_view version) {
    const auto v = version.rfind('v');
    if (v == std::string_view::npos) {
        return std::nullopt;
    }
    std::array<int, 3> numbers{};
    const char* at = version.data() + v + 1;
    const char* const end = version.data() + version.size();
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        const auto [next, error] = std::from_chars(at, end, numbers[i]);
        if (error != std::errc{}) {
            return std::nullopt;
        }
        at = next;
        if (i + 1 < numbers.size()) {
            if (at == end || *at != '.') {
                return std::nullopt;
            }
            ++at;
        }
    }
    return numbers;
}

double median_of_first(std::span<const float> frames, std::size_t count) {
    std::vector<float> head(frames.begin(),
                            frames.begin() + static_cast<std::ptrdiff_t>(std::min(count, frames.size())));
    const auto middle = head.begin() + static_cast<std::ptrdiff_t>(head.size() / 2);
    std::ranges::nth_element(head, middle);
    return static_cast<double>(*middle);
}

} // namespace

bool writes_log_at_stop(std::string_view version) {
    const auto numbers = version_numbers(version);
    return !numbers || *numbers <= std::array<int, 3>{0, 6, 8};
}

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
        source->m_follower =
            std::thread([raw = source.get()] { raw->m_pieces ? raw->follow_pieces() : raw->follow(); });
    } catch (const std::system_error& e) {
        return std::unexpected(std::string("Failed to start the log follower: ") + e.what());
    }
    logger().info("MangoHud logging started for process: {}{}", asked,
                  source->m_pieces ? " (in pieces: this MangoHud writes its log only when logging stops)" : "");
    return source;
}

MangoHudSource::MangoHudSource(MangoHudTarget target, MangoHudClient client, LogFolderSnapshot before,
                               MangoHudSourceOptions options)
    : m_target(std::move(target)), m_client(std::move(client)), m_before(std::move(before)),
      m_options(std::move(options)), m_started(std::chrono::steady_clock::now()),
      m_pieces(m_options.piece_length.count() > 0 && writes_log_at_stop(m_client->version())),
      m_piece_started(m_started) {}

MangoHudSource::~MangoHudSource() {
    // The follower may be using the connection: it ends first, at once, as nothing it reads is kept.
    m_follow_cancel.request_stop();
    end_follower();
    if (m_client) {
        // Not stopped: leave the game not logging, without waiting for its answer.
        (void)m_client->stop_logging(std::chrono::milliseconds(0));
        m_client.reset();
    }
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
    if (m_pieces) {
        return stop_pieces(*m_client, cancel);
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
    LogReaders fresh;
    LogReaders& reader = go_on ? m_follow_reader : fresh;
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
    if (!interrupted &&
        (!reader.frames.has_header() || (answer != MangoHudClient::Reply::received && reader.frames.frames() == 0))) {
        return std::unexpected(mangohud_text::unreadable_log(log->path.string(), "it has no frame rows"));
    }
    if (answer == MangoHudClient::Reply::timed_out || answer == MangoHudClient::Reply::closed) {
        logger().warn("MangoHud did not finish its log; answering the {} frames it wrote", reader.frames.frames());
    }
    auto frames = reader.frames.take_frames_in_ms();
    auto sensors = reader.sensors.take(frames.duration_secs.value_or(seconds(captured)));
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
    if (auto earlier = keep_own_rows(frames, sensors, seconds(captured))) {
        warnings.push_back(std::move(*earlier));
    }
    for (auto& skipped : skipped_warnings(frames)) {
        warnings.push_back(std::move(skipped));
    }
    for (const auto& warning : warnings) {
        logger().warn("{}", warning);
    }
    logger().info("read {} frames from {}", frames.frame_times.size(), log ? log->path.string() : "no log");
    return SourceFrames{std::move(frames.frame_times), frames.duration_secs, std::move(warnings), std::move(sensors)};
}

void MangoHudSource::follow() {
    std::vector<char> buffer(log_read_size);
    const std::stop_token never;
    bool primed = false;
    while (!m_stopping) {
        if (!process_alive(m_target.pid, m_options.root)) {
            m_game_exited = true;
        }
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
            m_frames = m_follow_reader.frames.frames();
            m_recent_fps = m_follow_reader.frames.recent_fps();
        }
        (void)m_wake.try_acquire_for(m_options.follow_interval);
    }
}

MangoHudClient::Reply MangoHudSource::end_last_piece(MangoHudClient& client, const std::stop_token& cancel) {
    {
        // A stop cut short cuts short the follower's wait too.
        const std::stop_callback forward(cancel, [this] { m_follow_cancel.request_stop(); });
        end_follower();
    }
    auto answer = MangoHudClient::Reply::received;
    if (m_restart_pending) {
        // The game has not drawn since the last restart: its answer comes first.
        answer = client.wait_finished(m_options.finish_within, cancel);
        if (answer == MangoHudClient::Reply::received) {
            join_piece(cancel);
        }
    }
    if (answer == MangoHudClient::Reply::received) {
        answer = client.stop_logging(m_options.finish_within, cancel);
        if (answer == MangoHudClient::Reply::received) {
            join_piece(cancel);
        }
    }
    return answer;
}

std::expected<SourceFrames, std::string> MangoHudSource::stop_pieces(MangoHudClient& client,
                                                                     const std::stop_token& cancel) {
    const std::string version = client.version();
    const auto answer = end_last_piece(client, cancel);
    if (m_handover && answer == MangoHudClient::Reply::received) {
        *m_handover = std::move(m_client);
    }
    m_client.reset();
    if (answer == MangoHudClient::Reply::closed || !process_alive(m_target.pid, m_options.root)) {
        m_game_exited = true;
    }
    return pieces_result(answer, version);
}

std::expected<SourceFrames, std::string> MangoHudSource::pieces_result(MangoHudClient::Reply answer,
                                                                       const std::string& version) const {
    SourceFrames out{m_joined, std::nullopt, m_piece_warnings, m_joined_sensors};
    if (m_joined_secs > 0) {
        out.duration_secs = m_joined_secs;
    }
    const auto lost_secs = seconds(std::chrono::steady_clock::now() - m_piece_started);
    if (answer == MangoHudClient::Reply::cancelled) {
        out.warnings.push_back(interrupted_warning(true, out.frame_times.size()));
    } else if (answer != MangoHudClient::Reply::received && !out.frame_times.empty()) {
        out.warnings.push_back(fmt::format(
            "{} the capture's last {:.1f} s were lost: {} writes its log only when logging stops, and the capture "
            "was logged in pieces of {} s to keep the rest",
            m_game_exited ? "the game exited during the capture, so" : "MangoHud did not finish its log, so", lost_secs,
            version, m_options.piece_length.count() / 1000));
    }
    if (m_joints > 0 && m_joint_lost_frames > static_cast<double>(m_joints)) {
        out.warnings.push_back(fmt::format(
            "{} writes its log only when logging stops, so the capture was logged in {} pieces: about {:.0f} frames "
            "({:.0f} ms) between them were not logged. Games started with `lorvane-cli launch` lose about one a "
            "joint (fps_sampling_period=1)",
            version, m_joints + 1, m_joint_lost_frames, m_joint_lost_ms));
    }
    logger().info("joined {} pieces of MangoHud log: {} frames, about {:.1f} frames lost at the joints",
                  m_joints + (m_joined.empty() ? 0 : 1), out.frame_times.size(), m_joint_lost_frames);
    for (const auto& warning : out.warnings) {
        logger().warn("{}", warning);
    }
    if (!out.frame_times.empty() || answer == MangoHudClient::Reply::cancelled) {
        return out;
    }
    if (answer == MangoHudClient::Reply::received) {
        return std::unexpected(out.warnings.empty() ? "MangoHud wrote no log of this capture in " +
                                                          m_target.log_folder.string() + " (is the folder writable?)"
                                                    : out.warnings.front());
    }
    if (m_game_exited) {
        return std::unexpected(mangohud_text::ended_without_log(m_target.process_name, version));
    }
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(m_options.finish_within).count();
    return std::unexpected(mangohud_text::no_finish(m_target.process_name, version, static_cast<int>(secs)));
}

void MangoHudSource::follow_pieces() {
    if (!m_client) {
        return;
    }
    MangoHudClient& client = *m_client;
    const std::stop_token cancel = m_follow_cancel.get_token();
    auto next = m_started + m_options.piece_length;
    while (!m_stopping) {
        if (!process_alive(m_target.pid, m_options.root)) {
            m_game_exited = true;
            return;
        }
        const auto now = std::chrono::steady_clock::now();
        if (m_restart_pending || now >= next) {
            // A game between frames answers late: the wait goes on at the next pass.
            const auto answer = m_restart_pending ? client.wait_finished(m_options.follow_interval, cancel)
                                                  : client.restart_logging(m_options.follow_interval, cancel);
            m_restart_pending =
                answer == MangoHudClient::Reply::timed_out || answer == MangoHudClient::Reply::cancelled;
            if (answer == MangoHudClient::Reply::closed) {
                m_game_exited = true;
                return;
            }
            if (answer == MangoHudClient::Reply::received) {
                join_piece(cancel);
                next = std::chrono::steady_clock::now() + m_options.piece_length;
            }
            continue;
        }
        (void)m_wake.try_acquire_for(
            std::min<std::chrono::steady_clock::duration>(m_options.follow_interval, next - now));
    }
}

void MangoHudSource::join_piece(const std::stop_token& cancel) {
    const auto now = std::chrono::steady_clock::now();
    const auto span = now - m_piece_started;
    m_piece_started = now;
    const auto log = m_before.find_new_log(m_target.process_name);
    // Taken once the piece's log is closed and before the next one's is written.
    m_before = LogFolderSnapshot::take(m_target.log_folder);
    if (!log) {
        m_piece_warnings.push_back("MangoHud wrote no log of " + std::to_string(std::lround(seconds(span))) +
                                   " s of the capture in " + m_target.log_folder.string());
        return;
    }
    LogReaders reader;
    const auto rows = read_capture_rows(*log, log->offset, false, log_cap(span), frame_cap(span), reader, cancel);
    if (!rows) {
        m_piece_warnings.push_back(rows.error());
        return;
    }
    if (rows->cut) {
        m_piece_warnings.push_back(cut_warning(log->path, seconds(span), log_cap(span), frame_cap(span)));
    }
    auto frames = reader.frames.take_frames_in_ms();
    auto sensors = reader.sensors.take(frames.duration_secs.value_or(seconds(span)));
    if (rows->cancelled) {
        m_piece_warnings.push_back(interrupted_warning(false, m_joined.size() + frames.frame_times.size()));
    }
    for (auto& skipped : skipped_warnings(frames)) {
        m_piece_warnings.push_back(std::move(skipped));
    }
    if (auto earlier = keep_own_rows(frames, sensors, seconds(span))) {
        m_piece_warnings.push_back(std::move(*earlier));
    }
    if (frames.frame_times.size() > frame_cap(span)) {
        frames.frame_times.resize(frame_cap(span));
        frames.duration_secs.reset();
    }
    logger().info("read {} frames from {}", frames.frame_times.size(), log->path.string());
    if (frames.frame_times.empty()) {
        return;
    }
    double secs = frames.duration_secs.value_or(
        std::accumulate(frames.frame_times.begin(), frames.frame_times.end(), 0.0) / 1000.0);
    if (!m_joined.empty() && frames.first_elapsed_ms) {
        // The first row's clock runs from the restart: beyond its own frame
        // time, it covers frames presented before MangoHud logged again.
        ++m_joints;
        const double median = median_of_first(frames.frame_times, 32);
        const double unlogged_ms = std::max(0.0, *frames.first_elapsed_ms - frames.frame_times.front());
        m_joint_lost_ms += unlogged_ms;
        m_joint_lost_frames += median > 0 ? std::max(0.0, *frames.first_elapsed_ms / median - 1.0) : 0.0;
        secs += unlogged_ms / 1000.0;
    }
    // On the chart's clock, the frames' own: the joints' unlogged time is not on it.
    append_sensors(m_joined_sensors, std::move(sensors),
                   std::accumulate(m_joined.begin(), m_joined.end(), 0.0) / 1000.0);
    m_joined_secs += secs;
    const std::scoped_lock lock(m_mutex);
    append_frames(m_joined, frames.frame_times);
    m_frames = m_joined.size();
    m_recent_fps = fps_monitor::recent_fps(m_joined);
}

void MangoHudSource::end_follower() {
    if (m_follower.joinable()) {
        // Not cancelled: a piece being read as the stop comes is read whole (a wait
        // for MangoHud's answer ends within follow_interval).
        m_stopping = true;
        m_wake.release();
        m_follower.join();
    }
}

} // namespace lorvane::fps_monitor
