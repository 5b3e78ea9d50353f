// Closing lorvane.exe's window while a capture runs, under Wine. A build of
// the WebView2 stand-in whose page starts a capture (capture_cases.cpp) drives
// the real program, PresentMon is played by the test double (neither a real
// WebView2 runtime nor PresentMon runs here), and the test closes the window
// once frames have arrived. The capture is then saved on the window's own
// thread, a single-threaded COM apartment, and must still name the machine's
// graphics adapter.
#include "hardware/hardware.hpp"
#include "history/store.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "window_run.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <sstream>
#include <thread>

namespace lorvane {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

std::vector<json> read_log(const fs::path& path) {
    std::vector<json> lines;
    std::istringstream in(read_text(path));
    for (std::string line; std::getline(in, line);) {
        // The program may be writing the last line as it is read.
        if (auto parsed = json::parse(line, nullptr, false); !parsed.is_discarded()) {
            lines.push_back(std::move(parsed));
        }
    }
    return lines;
}

struct Seen {
    std::optional<HWND> window;
    std::optional<json> start_answer;
    std::optional<json> running; // a progress answer with frames counted
};

Seen read_seen(const fs::path& log) {
    Seen seen;
    for (const auto& line : read_log(log)) {
        if (line.at("what") == "window_handle") {
            seen.window = reinterpret_cast<HWND>(line.at("value").get<std::uintptr_t>());
        } else if (line.at("what") == "post") {
            const auto post = json::parse(line.at("json").get<std::string>());
            if (post.at("id") == 1) {
                seen.start_answer = post;
            } else if (post.value("ok", false) && post.at("value").at("running") == true &&
                       post.at("value").at("frames").get<int>() > 0) {
                seen.running = post;
            }
        }
    }
    return seen;
}

// The names of the adapters as this system's WMI gives them, the way a
// capture's machine summary joins them.
std::string detected_gpus() {
    std::vector<hardware::GpuInfo> gpus;
    std::thread([&gpus] { gpus = hardware::get_gpu_info(); }).join();
    std::string joined;
    for (const auto& gpu : gpus) {
        joined += (joined.empty() ? "" : " + ") + gpu.name;
    }
    return joined;
}

TEST(WindowCapture, ClosingTheWindowDuringACaptureSavesItWithTheDetectedGpu) {
    const std::string expected_gpu = detected_gpus();
    ASSERT_NE(expected_gpu, hardware::detection_failed_gpu().name);
    ASSERT_FALSE(expected_gpu.empty());

    const test::TempDir dir;
    const fs::path log = dir.path() / "fake.log";
    const fs::path local = dir.path() / "AppData";
    const fs::path program = install_program(dir.path() / "app", false);
    fs::copy_file(test::bin_path("fake-webview2-capture") / "WebView2Loader.dll",
                  program.parent_path() / "WebView2Loader.dll");
    fs::create_directories(program.parent_path() / "bin");
    fs::copy_file(test::bin_path("presentmon_double.exe"), program.parent_path() / "bin" / "PresentMon.exe");
    const fs::path replay =
        fs::absolute(test::fixtures_dir() / "capture" / "cfx_PresentMonTestOutputFilename_FarCryNewDawn.csv");

    Seen seen;
    // The replay's rows are slowed and repeated so the capture is still
    // running, well short of its end, when the window closes.
    const auto run = run_window(program,
                                {{"LORVANE_FAKE_WEBVIEW2_LOG", log.string()},
                                 {"LOCALAPPDATA", local.string()},
                                 {"LORVANE_PM_DOUBLE_REPLAY", replay.string()},
                                 {"LORVANE_PM_DOUBLE_RATE", "200"},
                                 {"LORVANE_PM_DOUBLE_REPEAT", "50"},
                                 {"LORVANE_LOG", "info"}},
                                false, [&](const PROCESS_INFORMATION& process) {
                                    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                                    while (!seen.running && std::chrono::steady_clock::now() < deadline &&
                                           WaitForSingleObject(process.hProcess, 200) == WAIT_TIMEOUT) {
                                        seen = read_seen(log);
                                    }
                                    if (seen.running && seen.window) {
                                        PostMessageW(*seen.window, WM_CLOSE, 0, 0);
                                    }
                                });
    ASSERT_TRUE(seen.start_answer.has_value()) << run.err;
    EXPECT_EQ(seen.start_answer->at("ok"), true) << seen.start_answer->dump();
    ASSERT_TRUE(seen.running.has_value()) << "the capture never counted a frame\n" << run.err;
    EXPECT_EQ(run.exit_code, 0) << run.err;

    auto store = history::CaptureStore::open(local / "Lorvane" / "history.sqlite3");
    ASSERT_TRUE(store) << store.error() << "\n" << run.err;
    const auto captures = store->list();
    ASSERT_TRUE(captures) << captures.error();
    ASSERT_EQ(captures->size(), 1U) << run.err;
    const auto& saved = captures->front();
    EXPECT_EQ(saved.stats.process_name, "FarCryNewDawn.exe");
    EXPECT_GT(saved.stats.total_frames, 0U);
    EXPECT_EQ(saved.hardware.gpu, expected_gpu) << run.err;
}

} // namespace
} // namespace lorvane
