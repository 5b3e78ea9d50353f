// Real captures on Linux: MangoHud 0.6.8 in vkcube (Vulkan, on Mesa's software
// driver) and glxgears (OpenGL), each under its own Xvfb, measured through
// lorvane-cli as a user runs it. Frame rates here swing between ~100 and ~700,
// so the checks are of consistency: frames equal the rows of the log read,
// min <= avg <= max, lows <= avg.
#include "background.hpp"

#include "common/fs.hpp"
#include "common/json.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

#include <array>
#include <cstddef>
#include <cstring>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <regex>

namespace lorvane::test {
namespace {

using namespace std::chrono_literals;
// As the pick-up waits before it takes a finished log (commands/log_pickup.hpp).
constexpr auto pickup_settle = std::chrono::seconds(10);
using Env = std::vector<std::pair<std::string, std::string>>;

bool control_socket_listens(pid_t pid) {
    const auto sockets = read_file("/proc/net/unix").value_or("");
    return sockets.find("@mangohud-" + std::to_string(pid) + "\n") != std::string::npos;
}

// Data rows of the log's last section, counted here without the product's reader.
std::size_t rows_of_last_section(const std::string& text) {
    const auto header = text.rfind("\nfps,frametime,");
    if (header == std::string::npos) {
        return 0;
    }
    std::size_t rows = 0;
    for (std::size_t at = text.find('\n', header + 1); at != std::string::npos && at + 1 < text.size();
         at = text.find('\n', at + 1)) {
        ++rows;
    }
    return rows;
}

class MangoHudCapture : public ::testing::Test {
protected:
    Env game_env() const { return {{"DISPLAY", display.display()}}; }
    Env measuring_env() const {
        return {{"DISPLAY", display.display()},
                {"MANGOHUD", "1"},
                {"MANGOHUD_CONFIG", "no_display,log_interval=0,control=mangohud-%p,output_folder=" + logs.string()}};
    }

    // `lorvane-cli capture NAME --seconds 2` once `game` listens, checked against the log it read.
    void capture_and_check(Background& game, const std::string& name) {
        ASSERT_TRUE(wait_until([&] { return control_socket_listens(game.pid()) || !game.running(); }, 30s))
            << "MangoHud's control socket did not appear";
        ASSERT_TRUE(game.running()) << name << " ended (display " << display.display()
                                    << "): " << read_file(game_log()).value_or("");
        // A software-rendered game on a loaded 2-core machine can draw nothing for seconds, and MangoHud
        // answers and logs only as frames are drawn: a capture that got no frame is tried again, twice.
        ProcessResult r;
        for (int attempt = 0; attempt < 3; ++attempt) {
            r = run_process({bin_path("lorvane-cli").string(), "capture", name, "--seconds", "2"},
                            {.env = {{"LORVANE_LOG", "lorvane_desktop::fps_monitor=info"}, history_home()}});
            if (r.exit_code == 0 && r.out.find("\"total_frames\":0,") == std::string::npos) {
                break;
            }
            std::fprintf(stderr, "attempt %d got no frames: %s%s", attempt + 1, r.out.c_str(), r.err.c_str());
        }
        ASSERT_EQ(r.exit_code, 0) << r.err;
        std::smatch read_line;
        ASSERT_TRUE(std::regex_search(r.err, read_line, std::regex("read ([0-9]+) frames from (.*)\n"))) << r.err;
        const Json stats = Json::parse(r.out);
        const auto frames = stats["total_frames"].get<std::uint64_t>();
        const auto log_text = read_file(read_line[2].str()).value_or("");
        EXPECT_GT(frames, 0U);
        EXPECT_EQ(frames, rows_of_last_section(log_text)) << "the frames are the rows of " << read_line[2].str();
        EXPECT_EQ(stats["process_name"], name);
        const double avg = stats["avg_fps"].get<double>();
        EXPECT_LE(stats["min_fps"].get<double>(), avg);
        EXPECT_LE(avg, stats["max_fps"].get<double>());
        EXPECT_LE(stats["fps_1_low"].get<double>(), avg);
        EXPECT_LE(stats["fps_01_low"].get<double>(), stats["fps_1_low"].get<double>());
        // The rows' own clock: the 2 s asked for, less the time MangoHud takes to write its first row.
        const double duration = stats["duration_secs"].get<double>();
        EXPECT_GT(duration, 0.0);
        EXPECT_LT(duration, 3.0);
        // analyze of the same log gives the same figures, and the machine's readings beside them: at least
        // the RAM in use, in GiB, on any machine. The capture kept the same readings in the history.
        const auto again =
            run_process({bin_path("lorvane-cli").string(), "analyze", read_line[2].str(), "--process", name});
        Json analyzed = Json::parse(again.out);
        ASSERT_TRUE(analyzed.contains("sensors")) << again.out;
        const auto ram = std::ranges::find(analyzed["sensors"], Json("ram_used"),
                                           [](const Json& sensor) { return sensor.value("key", Json()); });
        ASSERT_NE(ram, analyzed["sensors"].end()) << again.out;
        EXPECT_EQ((*ram)["unit"], "GiB");
        EXPECT_GT((*ram)["peak"].get<double>(), 0.0);
        EXPECT_LE((*ram)["average"].get<double>(), (*ram)["peak"].get<double>());
        std::smatch saved;
        ASSERT_TRUE(std::regex_search(r.err, saved, std::regex("saved in the history as capture ([0-9]+)"))) << r.err;
        const auto show = run_process({bin_path("lorvane-cli").string(), "show", saved[1].str(), "--json"},
                                      {.env = {history_home()}});
        ASSERT_EQ(show.exit_code, 0) << show.err;
        Json kept = Json::parse(show.out)["sensors"];
        for (auto& sensor : kept) {
            EXPECT_FALSE(sensor["points"].empty()) << sensor.dump();
            sensor.erase("points");
        }
        EXPECT_EQ(kept, analyzed["sensors"]);
        analyzed.erase("sensors");
        EXPECT_EQ(analyzed, stats);
        std::fprintf(stderr, "%s: %s", name.c_str(), r.out.c_str());
    }

    std::string game_log() const { return (dir.path() / "game.log").string(); }
    // The test's own history, never the user's.
    std::pair<std::string, std::string> history_home() const {
        return {"XDG_DATA_HOME", (dir.path() / "history-data").string()};
    }

    TempDir dir;
    std::filesystem::path logs = dir.path() / "logs";
    VirtualDisplay display; // declared after the folder and before any game: games end first
};

TEST_F(MangoHudCapture, VulkanGame) {
    std::filesystem::create_directories(logs);
    Background game({"vkcube"}, measuring_env(), game_log());
    capture_and_check(game, "vkcube");
}

TEST_F(MangoHudCapture, OpenGLGame) {
    std::filesystem::create_directories(logs);
    Background game({"mangohud", "glxgears"}, measuring_env(), game_log());
    capture_and_check(game, "glxgears");
}

// No hand-written MangoHud environment: lorvane-cli launch sets it up.
TEST_F(MangoHudCapture, LaunchedByLorvane) {
    const auto data = dir.path() / "data";
    Env env = game_env();
    env.emplace_back("XDG_DATA_HOME", data.string());
    Background game({bin_path("lorvane-cli").string(), "launch", "--", "vkcube"}, env, game_log());
    capture_and_check(game, "vkcube");
    EXPECT_TRUE(std::filesystem::is_directory(data / "lorvane/mangohud"));
    // The game's config file is its launch's own (vkcube is the launched process itself).
    const std::string environ = read_file("/proc/" + std::to_string(game.pid()) + "/environ").value_or("");
    const std::string name = "MANGOHUD_CONFIGFILE=";
    const auto at = environ.find(name);
    ASSERT_NE(at, std::string::npos);
    const std::filesystem::path config = environ.substr(at + name.size()).c_str();
    EXPECT_EQ(config.parent_path().parent_path(), data / "lorvane");
    EXPECT_TRUE(config.parent_path().filename().string().starts_with("launch-")) << config;
    EXPECT_TRUE(std::filesystem::exists(config));
}

// A run plan from the command line: three passes of a real game saved as one set whose
// figures across passes follow from the passes' own (relations, not frame rates).
TEST_F(MangoHudCapture, ThreePassesSavedAsASet) {
    const auto data = dir.path() / "data";
    Env env = game_env();
    env.emplace_back("XDG_DATA_HOME", data.string());
    Background game({bin_path("lorvane-cli").string(), "launch", "--", "vkcube"}, env, game_log());
    ASSERT_TRUE(wait_until([&] { return control_socket_listens(game.pid()) || !game.running(); }, 30s));
    ProcessResult r;
    // A software-rendered game on a loaded machine can draw nothing for a pass: the run is tried again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        r = run_process({bin_path("lorvane-cli").string(), "bench", "vkcube", "--passes", "3", "--seconds", "2",
                         "--delay", "0.2", "--json"},
                        {.env = {{"XDG_DATA_HOME", data.string()}}});
        if (r.exit_code == 0) {
            break;
        }
        std::fprintf(stderr, "attempt %d: %s", attempt + 1, r.err.c_str());
    }
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const Json set = Json::parse(r.out);
    ASSERT_EQ(set["passes"].size(), 3U) << r.out;
    EXPECT_EQ(set["plan"]["passes"], 3);
    EXPECT_EQ(set["kept"], 3);
    std::vector<double> averages;
    std::uint64_t frames = 0;
    double frame_time_ms = 0;
    for (const auto& pass : set["passes"]) {
        const auto n = pass["total_frames"].get<std::uint64_t>();
        EXPECT_GT(n, 0U);
        averages.push_back(pass["avg_fps"].get<double>());
        frames += n;
        frame_time_ms += static_cast<double>(n) / averages.back() * 1000;
        // Each pass is a capture of its own in the history.
        const auto shown = run_process(
            {bin_path("lorvane-cli").string(), "show", std::to_string(pass["id"].get<std::int64_t>()), "--json"},
            {.env = {{"XDG_DATA_HOME", data.string()}}});
        EXPECT_EQ(Json::parse(shown.out)["total_frames"], n);
    }
    const auto across = std::ranges::find(set["across"], Json("avg_fps"), [](const Json& f) { return f["key"]; });
    ASSERT_NE(across, set["across"].end());
    const double mean = (averages[0] + averages[1] + averages[2]) / 3;
    double squares = 0;
    for (const double a : averages) {
        squares += (a - mean) * (a - mean);
    }
    EXPECT_NEAR((*across)["mean"].get<double>(), mean, 1e-9 * mean);
    EXPECT_NEAR((*across)["sd"].get<double>(), std::sqrt(squares / 2), 1e-9 * mean);
    EXPECT_NEAR((*across)["cv_pct"].get<double>(), std::sqrt(squares / 2) / mean * 100, 1e-9 * 100);
    // Pooled: every frame of the three, their average the frames over their whole time.
    EXPECT_EQ(set["pooled"]["total_frames"], frames);
    const double pooled = set["pooled"]["avg_fps"].get<double>();
    EXPECT_NEAR(pooled, static_cast<double>(frames) / frame_time_ms * 1000, 1e-6 * pooled);
    EXPECT_GE(pooled, std::ranges::min(averages) * (1 - 1e-9));
    EXPECT_LE(pooled, std::ranges::max(averages) * (1 + 1e-9));
}

// What MangoHud's logging key does, done from outside Lorvane: logging started and
// stopped on the game's control socket, answered with ":LoggingFinished".
void log_as_the_key_would(int pid, std::chrono::milliseconds length) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = "mangohud-" + std::to_string(pid);
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), size), 0) << std::strerror(errno);
    const auto say = [fd](std::string_view message) {
        ASSERT_EQ(::send(fd, message.data(), message.size(), MSG_NOSIGNAL), static_cast<ssize_t>(message.size()));
    };
    say(":logging=1;");
    std::this_thread::sleep_for(length);
    say(":logging=0;");
    std::string heard;
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (!heard.contains(":LoggingFinished") && std::chrono::steady_clock::now() < until) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, 200) == 1) {
            std::array<char, 512> buffer{};
            const auto n = ::recv(fd, buffer.data(), buffer.size(), 0);
            if (n <= 0) {
                break;
            }
            heard.append(buffer.data(), static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    EXPECT_TRUE(heard.contains(":LoggingFinished")) << heard;
}

// A log made with MangoHud's own key in a game started by `lorvane-cli launch` reaches
// the history while `lorvane-cli watch` runs, with no Lorvane command; a capture made by
// Lorvane in the same game is not added a second time.
TEST_F(MangoHudCapture, ALogMadeWithMangoHudsKeyReachesTheHistory) {
    const auto data = dir.path() / "data";
    const Env env = {{"XDG_DATA_HOME", data.string()}};
    Env game = game_env();
    game.push_back(env[0]);
    Background vkcube({bin_path("lorvane-cli").string(), "launch", "--", "vkcube"}, game, game_log());
    ASSERT_TRUE(wait_until([&] { return control_socket_listens(vkcube.pid()) || !vkcube.running(); }, 30s));
    const auto watch_log = (dir.path() / "watch.log").string();
    Background watch({bin_path("lorvane-cli").string(), "watch", "--interval", "1"}, env, watch_log);
    const auto captures = [&] {
        const auto listed = run_process({bin_path("lorvane-cli").string(), "history", "--json"}, {.env = env});
        return listed.exit_code == 0 ? Json::parse(listed.out) : Json::array();
    };
    ProcessResult ours;
    for (int attempt = 0; attempt < 3 && captures().empty(); ++attempt) {
        ours = run_process({bin_path("lorvane-cli").string(), "capture", "vkcube", "--seconds", "2"}, {.env = env});
    }
    ASSERT_EQ(captures().size(), 1U) << ours.err;

    ASSERT_NO_FATAL_FAILURE(log_as_the_key_would(vkcube.pid(), 3s));
    ASSERT_TRUE(wait_until([&] { return captures().size() >= 2; }, 90s)) << read_file(watch_log).value_or("");
    // Long enough for the capture's own log to be taken again too, were it not known as read.
    std::this_thread::sleep_for(pickup_settle + 3s);
    const Json listed = captures();
    ASSERT_EQ(listed.size(), 2U) << listed.dump();
    // The one added is the key's 3 s, not the capture's 2 s once more.
    const Json& added = listed[0]["id"] > listed[1]["id"] ? listed[0] : listed[1];
    EXPECT_EQ(added["process_name"], "vkcube");
    EXPECT_GT(added["total_frames"].get<std::uint64_t>(), 0U);
    EXPECT_GT(added["duration_secs"].get<double>(), 2.5) << added.dump();
    EXPECT_TRUE(read_file(watch_log).value_or("").contains("\"event\":\"capture-added\""))
        << read_file(watch_log).value_or("");
}

// `lorvane-cli watch --capture`: a game in a Steam library, started with `lorvane-cli
// launch`, is detected and captured by itself after the delay for the set time, saved
// in the history and told as one JSON line.
TEST_F(MangoHudCapture, WatchCapturesADetectedGame) {
    const Env env = {history_home()};
    const auto game_path = dir.path() / "steamapps" / "common" / "AutoCube" / "autocube";
    std::filesystem::create_directories(game_path.parent_path());
    std::filesystem::copy_file("/usr/bin/vkcube", game_path);
    Env game = game_env();
    game.push_back(env[0]);
    Background autocube({bin_path("lorvane-cli").string(), "launch", "--", game_path.string()}, game, game_log());
    ASSERT_TRUE(wait_until([&] { return control_socket_listens(autocube.pid()) || !autocube.running(); }, 30s));
    const auto watch_log = (dir.path() / "watch.log").string();
    Background watch(
        {bin_path("lorvane-cli").string(), "watch", "--interval", "1", "--capture", "--delay", "1", "--seconds", "3"},
        env, watch_log);
    const auto line_of = [&](std::string_view event) -> std::optional<Json> {
        const auto text = read_file(watch_log).value_or("");
        for (std::size_t at = 0, end = 0; at < text.size(); at = end + 1) {
            end = text.find('\n', at);
            if (end == std::string::npos) {
                break; // a line still being written
            }
            const Json line = Json::parse(text.substr(at, end - at), nullptr, false);
            if (!line.is_discarded() && line["event"] == event) {
                return line["payload"];
            }
        }
        return std::nullopt;
    };
    ASSERT_TRUE(wait_until([&] { return line_of("auto-capture-finished") || line_of("auto-capture-failed"); }, 60s))
        << read_file(watch_log).value_or("");
    EXPECT_EQ(*line_of("auto-capture-scheduled"),
              (Json{{"process_name", "autocube"}, {"delay_secs", 1}, {"duration_secs", 3}}));
    const auto finished = line_of("auto-capture-finished");
    ASSERT_TRUE(finished) << read_file(watch_log).value_or("");
    EXPECT_EQ((*finished)["process_name"], "autocube");
    ASSERT_TRUE((*finished)["saved_id"].is_number_integer()) << finished->dump();
    const auto listed = run_process({bin_path("lorvane-cli").string(), "history", "--json"}, {.env = env});
    const Json captures = Json::parse(listed.out);
    ASSERT_EQ(captures.size(), 1U) << listed.out;
    EXPECT_EQ(captures[0]["id"], (*finished)["saved_id"]);
    EXPECT_EQ(captures[0]["total_frames"], (*finished)["total_frames"]);
    // The set time, less MangoHud's first row; never cut short to nothing nor left running.
    EXPECT_GT(captures[0]["duration_secs"].get<double>(), 1.5) << captures.dump();
    EXPECT_LT(captures[0]["duration_secs"].get<double>(), 4.0) << captures.dump();
}

} // namespace
} // namespace lorvane::test
