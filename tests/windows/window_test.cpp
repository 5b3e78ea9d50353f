// The real lorvane.exe under Wine, driven by the stand-in WebView2 loader
// (fake_webview2/): the window, the page files, the bridge, the navigation
// lock, the window's policy cases shared with the WebKitGTK test
// (tests/e2e/window_policy_cases.json), a watcher event, and the dialog when
// the loader or the runtime is missing. No real WebView2 runtime is involved:
// a stand-in is the only WebView2 that runs here.
#include "support/temp_dir.hpp"
#include "window_run.hpp"

#include "lorvane/page_names.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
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
        lines.push_back(json::parse(line));
    }
    return lines;
}

// The addresses the stand-in handler recorded, sorted: each runs as its own
// process, so they arrive in any order and may trail the program's exit.
std::vector<std::string> recorded_addresses(const fs::path& path, std::size_t expected) {
    std::vector<std::string> lines;
    for (int i = 0; i < 200; ++i) {
        lines.clear();
        std::istringstream in(read_text(path));
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        if (lines.size() >= expected) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::ranges::sort(lines);
    return lines;
}

std::vector<json> of_kind(const std::vector<json>& log, std::string_view what) {
    std::vector<json> found;
    for (const auto& line : log) {
        if (line.at("what") == what) {
            found.push_back(line);
        }
    }
    return found;
}

// The web messages the program posted in answer to the call `id`, in order.
std::vector<json> answers_to(const std::vector<json>& log, int id) {
    std::vector<json> posts;
    for (const auto& line : log) {
        if (line.at("what") == "post") {
            auto post = json::parse(line.at("json").get<std::string>());
            if (post.at("id") == id) {
                posts.push_back(std::move(post));
            }
        }
    }
    return posts;
}

// True when the answer to call `id` was posted after the page's message
// handler had returned: the command ran off the window's thread.
bool answered_after_the_handler(const std::vector<json>& log, int id) {
    bool inside = false;
    bool handled = false;
    for (const auto& line : log) {
        if (line.at("what") == "message") {
            inside = json::parse(line.at("json").get<std::string>()).at("id") == id;
        } else if (line.at("what") == "message_end") {
            handled = handled || inside;
            inside = false;
        } else if (line.at("what") == "post" && json::parse(line.at("json").get<std::string>()).at("id") == id) {
            return handled;
        }
    }
    return false;
}

// "A: b\r\nC: d" as {A: b, C: d}.
std::map<std::string, std::string> header_map(const std::string& block) {
    std::map<std::string, std::string> headers;
    std::istringstream in(block);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        const auto colon = line.find(": ");
        if (colon != std::string::npos) {
            headers[line.substr(0, colon)] = line.substr(colon + 2);
        }
    }
    return headers;
}

// The sources of one directive of a policy, e.g. {"'self'", "'sha256-…'"}.
std::vector<std::string> directive(const std::string& policy, const std::string& name) {
    std::istringstream parts(policy);
    for (std::string part; std::getline(parts, part, ';');) {
        std::istringstream words(part);
        std::string first;
        words >> first;
        if (first == name) {
            return {std::istream_iterator<std::string>(words), std::istream_iterator<std::string>()};
        }
    }
    return {};
}

class WindowTest : public ::testing::Test {
protected:
    test::TempDir m_dir;
    fs::path m_log = m_dir.path() / "fake.log";
    fs::path m_opened = m_dir.path() / "opened.txt";
    fs::path m_program = install_program(m_dir.path() / "app", true);
};

TEST_F(WindowTest, TheStandInRuntimeDrivesTheProgram) {
    // A catalogue game already running, for the watcher to announce.
    const auto game = start_stand_in_game(m_dir.path() / "game", "cs2.exe");
    register_url_recorder({"https", "mailto", "ftp", "file"}, m_opened);
    const std::string cases_text = read_text(LORVANE_POLICY_CASES);
    ASSERT_FALSE(cases_text.empty()) << LORVANE_POLICY_CASES;
    const json policy_cases = json::parse(cases_text);
    const auto run = run_window(m_program, {{"LORVANE_FAKE_WEBVIEW2_LOG", m_log.string()},
                                            {"LORVANE_FAKE_WEBVIEW2_HOLD_MS", "12000"},
                                            {"LORVANE_FAKE_WEBVIEW2_CASES", policy_cases.dump()},
                                            {"LORVANE_LOG", "info"}});
    stop_process(game);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const auto log = read_log(m_log);

    // The window `main` and the web view's set-up.
    const auto window = of_kind(log, "window").at(0);
    EXPECT_EQ(window.at("title"), "Lorvane");
    EXPECT_EQ(window.at("client"), json({1100, 720}));
    EXPECT_EQ(window.at("min_client"), json({900, 600}));
    EXPECT_TRUE(window.at("visible"));
    EXPECT_TRUE(window.at("resizable"));
    EXPECT_TRUE(window.at("decorated"));
    EXPECT_TRUE(window.at("icon"));
    const std::string user_data = of_kind(log, "environment").at(0).at("user_data_folder");
    EXPECT_TRUE(user_data.ends_with("\\com.lorvane.desktop\\EBWebView")) << user_data;
    EXPECT_NE(user_data.find("AppData\\Local"), std::string::npos) << user_data;
    std::map<std::string, bool> settings;
    for (const auto& line : of_kind(log, "setting")) {
        settings[line.at("name")] = line.at("value");
    }
    EXPECT_EQ(settings, (std::map<std::string, bool>{{"AreDefaultContextMenusEnabled", false},
                                                     {"AreDevToolsEnabled", false},
                                                     {"AreHostObjectsAllowed", false},
                                                     {"IsScriptEnabled", true},
                                                     {"IsWebMessageEnabled", true},
                                                     {"IsZoomControlEnabled", false}}));
    EXPECT_EQ(of_kind(log, "filter").at(0).at("uri"), "https://lorvane.localhost/*");
    EXPECT_EQ(of_kind(log, "navigate").at(0).at("uri"), "https://lorvane.localhost/");
    EXPECT_NE(of_kind(log, "document_script").at(0).at("text").get<std::string>().find("_blank"), std::string::npos);

    // The navigation lock, top level and frames.
    std::map<std::string, bool> cancelled;
    for (const auto& line : of_kind(log, "navigation")) {
        cancelled[line.at("uri")] = line.at("cancel");
    }
    for (const auto& line : of_kind(log, "frame_navigation")) {
        if (!line.contains("case")) { // the policy cases' own are checked below
            cancelled[line.at("uri")] = line.at("cancel");
        }
    }
    EXPECT_EQ(cancelled, (std::map<std::string, bool>{{"https://lorvane.localhost/", false},
                                                      {"https://lorvane.localhost/index.html", false},
                                                      {"https://evil.example/", true},
                                                      {"https://evil.example/frame.html", true}}));

    // Page files: the inflated bytes of the page's build output, each with
    // the content policy and nosniff, as the WebKitGTK backend sends them.
    const std::string index = read_text(fs::path(LORVANE_PAGE_DIST) / "index.html");
    const std::string script = read_text(fs::path(LORVANE_PAGE_DIST) / page_names::script);
    ASSERT_FALSE(index.empty());
    ASSERT_FALSE(script.empty());
    const auto resources = of_kind(log, "resource");
    ASSERT_EQ(resources.size(), 3u);
    const struct {
        std::string body;
        std::string type;
    } expected[] = {
        {index, "text/html"}, {script, "text/javascript"}, {index, "text/html"}}; // an unknown path: the page
    std::string policy;
    for (std::size_t i = 0; i < resources.size(); ++i) {
        SCOPED_TRACE(resources[i].at("uri").get<std::string>());
        const auto& response = resources[i].at("response");
        ASSERT_TRUE(response.is_object());
        EXPECT_EQ(response.at("status"), 200);
        auto headers = header_map(response.at("headers"));
        EXPECT_EQ(headers["Content-Type"], expected[i].type);
        for (const auto& [name, value] : policy_cases.at("headers").items()) {
            EXPECT_TRUE(headers.contains(name)) << name;
        }
        EXPECT_EQ(headers["X-Content-Type-Options"], policy_cases.at("headers").at("X-Content-Type-Options"));
        policy = headers["Content-Security-Policy"];
        EXPECT_EQ(response.at("body"), expected[i].body);
    }
    ASSERT_FALSE(policy.empty());
    EXPECT_EQ(policy.find("unsafe-"), std::string::npos) << policy;

    // The bridge: one answer per call, with the call's id; nothing for a foreign page.
    const auto hardware = answers_to(log, 1);
    ASSERT_EQ(hardware.size(), 1u);
    EXPECT_TRUE(answered_after_the_handler(log, 1)) << "a command must not hold up the window's thread";
    EXPECT_EQ(hardware[0].at("id"), 1);
    EXPECT_EQ(hardware[0].at("ok"), true);
    EXPECT_EQ(hardware[0].at("value").at("platform"), "windows");
    for (const char* key : {"cpu", "gpus", "ram", "os"}) {
        EXPECT_TRUE(hardware[0].at("value").contains(key)) << key;
    }
    EXPECT_EQ(answers_to(log, 2),
              (std::vector<json>{{{"id", 2}, {"ok", false}, {"error", "Command no_such_command not found"}}}));
    EXPECT_TRUE(answers_to(log, 3).empty());
    EXPECT_NE(run.err.find("bridge message from https://evil.example/ ignored"), std::string::npos) << run.err;

    // The shared policy cases. No engine runs the served policy here, so for
    // what it refuses the served directive must name nothing outside the
    // program; outside frames are also cancelled by the navigation lock. The
    // links: the engine's new-window request says whether the user clicked.
    std::set<std::string> to_open;
    int open_call = 100;
    for (const auto& c : policy_cases.at("cases")) {
        const std::string name = c.at("name");
        SCOPED_TRACE(name);
        if (c.contains("refused_by")) {
            const auto sources = directive(policy, c.at("refused_by"));
            ASSERT_FALSE(sources.empty()) << policy;
            for (const auto& source : sources) {
                EXPECT_TRUE(source == "'self'" || source == "'none'" || source.starts_with("'sha256-")) << source;
            }
        }
        const std::string play = c.at("play");
        if (play == "outside_frame") {
            const auto frames = of_kind(log, "frame_navigation");
            const auto frame =
                std::ranges::find(frames, json(name), [](const json& l) { return l.value("case", json()); });
            ASSERT_NE(frame, frames.end());
            EXPECT_TRUE(frame->at("cancel"));
        } else if (play == "open_call") {
            const int id = open_call++;
            EXPECT_EQ(answers_to(log, id),
                      (std::vector<json>{{{"id", id},
                                          {"ok", false},
                                          {"error", "the address was not opened: no click of the user on a link to "
                                                    "it asked for it"}}}));
        } else if (play == "script_click" || play == "user_click") {
            const auto windows = of_kind(log, "new_window");
            const auto request =
                std::ranges::find(windows, json(name), [](const json& l) { return l.value("case", json()); });
            ASSERT_NE(request, windows.end());
            EXPECT_TRUE(request->at("handled")) << "no second window ever opens";
        }
        if (c.value("opened", false)) {
            to_open.insert(c.at("url").get<std::string>());
        }
    }
    ASSERT_FALSE(to_open.empty());
    EXPECT_EQ(recorded_addresses(m_opened, to_open.size()), std::vector<std::string>(to_open.begin(), to_open.end()));

    // The watcher's event reached the page, after the start line.
    bool detected = false;
    for (const auto& line : of_kind(log, "script")) {
        const std::string text = line.at("text");
        detected = detected || (text.find("__lorvaneEmit(\"game-detected\",") != std::string::npos &&
                                text.find("\"process_name\":\"cs2.exe\"") != std::string::npos);
    }
    EXPECT_TRUE(detected);
    // Files dropped on the page: the paths of the File objects beside the page's
    // message reach it as an event, other objects are passed over; a foreign
    // page's drop does nothing.
    std::vector<json> dropped;
    const std::string drop_call = "__lorvaneEmit(\"files-dropped\",";
    for (const auto& line : of_kind(log, "script")) {
        const std::string text = line.at("text");
        if (const auto at = text.find(drop_call); at != std::string::npos) {
            dropped.push_back(json::parse(text.substr(at + drop_call.size(), text.rfind(')') - at - drop_call.size())));
        }
    }
    EXPECT_EQ(dropped, (std::vector<json>{{{"paths", {"C:\\captures\\run one.csv", "D:\\测试\\两.csv"}}}}));
    const auto start_line = run.err.find("Lorvane Desktop started (Windows)");
    ASSERT_NE(start_line, std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("Lorvane Desktop started", start_line + 1), std::string::npos);

    // Closing the window closes the web view and ends the program.
    EXPECT_EQ(of_kind(log, "close").size(), 1u);
}

TEST_F(WindowTest, WithoutTheLoaderTheDialogIsShownAndTheStartFails) {
    const fs::path alone = install_program(m_dir.path() / "alone", false);
    const auto run = run_window(alone, {}, true);
    EXPECT_NE(run.exit_code, 0);
    EXPECT_NE(run.dialog.find("The WebView2 runtime cannot be found."), std::string::npos) << run.dialog;
    EXPECT_NE(run.dialog.find("please install it"), std::string::npos) << run.dialog;
    EXPECT_NE(run.dialog.find("WebView2Loader.dll"), std::string::npos) << run.dialog;
}

TEST_F(WindowTest, WithoutTheRuntimeTheDialogIsShownAndNothingStarts) {
    const auto run = run_window(m_program,
                                {{"LORVANE_FAKE_WEBVIEW2_LOG", m_log.string()},
                                 {"LORVANE_FAKE_WEBVIEW2_NO_RUNTIME", "1"},
                                 {"LORVANE_LOG", "info"}},
                                true);
    EXPECT_NE(run.exit_code, 0);
    EXPECT_NE(run.dialog.find("The WebView2 runtime cannot be found."), std::string::npos) << run.dialog;
    EXPECT_EQ(run.err.find("Lorvane Desktop started"), std::string::npos) << run.err;
    EXPECT_TRUE(of_kind(read_log(m_log), "navigate").empty());
}

} // namespace
} // namespace lorvane
