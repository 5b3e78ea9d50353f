#include "fps_monitor/mangohud_source.hpp"

#include "fps_monitor/fps_log.hpp"
#include "fps_monitor/input_file.hpp"
#include "fps_monitor/mangohud_errors.hpp"
#include "fps_monitor/mangohud_log.hpp"

#include <system_error>
#include <vector>

namespace lorvane::fps_monitor {
namespace {

constexpr std::size_t read_size = std::size_t{1024} * 1024;

// Feeds the log from `offset` to its current end and answers where it ended;
// nullopt when the file cannot be opened.
std::optional<std::uint64_t> read_log(const std::filesystem::path& path, std::uint64_t offset,
                                      MangoHudLogReader& reader, std::vector<char>& buffer) {
    const auto file = InputFile::open(path);
    if (!file) {
        return std::nullopt;
    }
    while (true) {
        const auto n = file->read_at(offset, buffer);
        if (!n || *n == 0) {
            return offset;
        }
        reader.feed(std::string_view(buffer.data(), *n));
        offset += *n;
    }
}

std::string no_answer_detail(const ControlError& error, std::chrono::milliseconds within) {
    if (error.failure == ControlFailure::silent) {
        return "no greeting within " + std::to_string(within.count()) + " ms";
    }
    return "connecting failed: " + error.detail;
}

} // namespace

FrameSourceStarter mangohud_source(MangoHudSourceOptions options) {
    return [options = std::move(options)](const std::string& process_name) -> std::expected<StartStep, std::string> {
        auto target = find_mangohud_target(process_name, options.root);
        if (!target) {
            return std::unexpected(std::move(target.error()));
        }
        return [target = std::move(*target), process_name, options](const Replaced& replaced) {
            replaced.end();
            return MangoHudSource::start(target, process_name, options);
        };
    };
}

SourceStart MangoHudSource::start(const MangoHudTarget& target, const std::string& asked,
                                  const MangoHudSourceOptions& options) {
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
    auto before = LogFolderSnapshot::take(target.log_folder);
    if (!client->start_logging()) {
        return std::unexpected(mangohud_text::ended_before_start(asked, target.pid));
    }
    std::unique_ptr<MangoHudSource> source(new MangoHudSource(target, std::move(*client), std::move(before), options));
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
      m_options(std::move(options)) {}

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

std::expected<SourceFrames, std::string> MangoHudSource::stop(std::stop_token /*cancel*/) {
    if (!m_client) {
        return std::unexpected(std::string("the MangoHud capture has already stopped"));
    }
    const auto answer = m_client->stop_logging(m_options.finish_within);
    const std::string version = m_client->version();
    m_client.reset();
    end_follower();
    auto frames = read_capture_log(answer);
    if (frames || answer == MangoHudClient::Answer::received) {
        return frames;
    }
    if (answer == MangoHudClient::Answer::closed) {
        return std::unexpected(mangohud_text::ended_without_log(m_target.process_name, version));
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(m_options.finish_within).count();
    return std::unexpected(mangohud_text::no_finish(m_target.process_name, version, static_cast<int>(seconds)));
}

std::expected<SourceFrames, std::string> MangoHudSource::read_capture_log(MangoHudClient::Answer answer) const {
    const auto log = m_before.find_new_log(m_target.process_name);
    if (!log) {
        return std::unexpected("MangoHud wrote no log of this capture in " + m_target.log_folder.string() +
                               " (is the folder writable?)");
    }
    MangoHudLogReader reader;
    std::vector<char> buffer(read_size);
    if (!read_log(log->path, log->offset, reader, buffer)) {
        return std::unexpected(mangohud_text::unreadable_log(log->path.string(), "it cannot be opened"));
    }
    if (const auto& error = reader.error()) {
        return std::unexpected(mangohud_text::unreadable_log(log->path.string(), *error));
    }
    if (!reader.has_header() || (answer != MangoHudClient::Answer::received && reader.frames() == 0)) {
        return std::unexpected(mangohud_text::unreadable_log(log->path.string(), "it has no frame rows"));
    }
    if (answer != MangoHudClient::Answer::received) {
        logger().warn("MangoHud did not finish its log; answering the {} frames it wrote", reader.frames());
    }
    logger().info("read {} frames from {}", reader.frames(), log->path.string());
    auto frames = reader.frames_in_ms();
    return SourceFrames{std::move(frames.frame_times), frames.duration_secs};
}

void MangoHudSource::follow() {
    MangoHudLogReader reader;
    std::optional<NewLog> log;
    std::vector<char> buffer(std::size_t{64} * 1024);
    std::uint64_t fed_to = 0;
    while (!m_stopping) {
        if (!log) {
            log = m_before.find_new_log(m_target.process_name);
            fed_to = log ? log->offset : 0;
        }
        if (log) {
            fed_to = read_log(log->path, fed_to, reader, buffer).value_or(fed_to);
            const std::scoped_lock lock(m_mutex);
            m_frames = reader.frames();
            m_recent_fps = reader.recent_fps();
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
