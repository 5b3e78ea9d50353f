// The capture hotkey's portable part: the key's text and codes, the settings
// file's text, and what a press does through the bridge's capture lane (with
// stand-in capture commands that record their calls).
#include "shell/capture_hotkey.hpp"
#include "shell/config.hpp"
#include "shell/origin.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

namespace lorvane::shell {
namespace {

namespace mod = hotkey_modifier;

// A key is a set of modifiers and a key code. F1 is 0x70 and the others follow on, so F24 is 0x70
// + 23 = 0x87; letters and digits use their upper-case character code. Modifiers are read in any
// order but written as Ctrl, Alt, Shift, Win.
TEST(CaptureHotkey, KeysAreReadInAnyCaseAndWrittenOneWay) {
    const struct {
        std::string_view text;
        Hotkey key;
        std::string_view written;
    } cases[] = {
        {"F11", {0, 0x7A}, "F11"},
        {"f1", {0, 0x70}, "F1"},
        {" F24 ", {0, 0x87}, "F24"},
        {"Ctrl+Shift+F9", {mod::control | mod::shift, 0x78}, "Ctrl+Shift+F9"},
        {"shift + control + f9", {mod::control | mod::shift, 0x78}, "Ctrl+Shift+F9"},
        {"Win+Alt+Shift+Ctrl+F12", {mod::control | mod::alt | mod::shift | mod::win, 0x7B}, "Ctrl+Alt+Shift+Win+F12"},
        {"Alt+r", {mod::alt, 'R'}, "Alt+R"},
        {"Ctrl+0", {mod::control, '0'}, "Ctrl+0"},
        {"Win+Shift+9", {mod::win | mod::shift, '9'}, "Shift+Win+9"},
    };
    for (const auto& c : cases) {
        const auto key = parse_hotkey(c.text);
        ASSERT_TRUE(key) << c.text << ": " << key.error();
        EXPECT_EQ(*key, c.key) << c.text;
        EXPECT_EQ(hotkey_text(*key), c.written) << c.text;
        // Writing a key and reading it back must give the same key, or a saved setting would
        // change on the next load.
        EXPECT_EQ(parse_hotkey(hotkey_text(*key)), key) << c.text;
    }
}

TEST(CaptureHotkey, WhatIsNotAKeySaysWhy) {
    // Each reason is only a part of the error text, so the wording around it may change. F1 to F24
    // are accepted without leading zeros and may stand alone. A letter or digit needs a modifier
    // other than Shift, since Shift+7 is ordinary typing.
    const struct {
        std::string_view text;
        std::string_view reason;
    } cases[] = {
        {"", "no key was given"},
        {"   ", "no key was given"},
        {"F0", "does not end in a key"},
        {"F25", "does not end in a key"},
        {"F011", "does not end in a key"},
        {"Esc", "does not end in a key"},
        {"Ctrl+", "does not end in a key"},
        {"Ctrl+Shift", "does not end in a key"},
        {"+F11", "is not one of Ctrl, Alt, Shift, Win"},
        {"Hyper+F11", "\"Hyper\" in \"Hyper+F11\" is not one of"},
        {"Ctrl+Control+F1", "names a modifier twice"},
        {"A", "would take a key used for typing"},
        {"Shift+7", "would take a key used for typing"},
    };
    for (const auto& c : cases) {
        const auto key = parse_hotkey(c.text);
        ASSERT_FALSE(key) << c.text;
        EXPECT_NE(key.error().find(c.reason), std::string::npos) << c.text << ": " << key.error();
    }
}

TEST(CaptureHotkey, TheSettingsFileHoldsTheKeyOnItsFirstLine) {
    EXPECT_EQ(hotkey_from_file("Ctrl+F9\r\nanything"), parse_hotkey("Ctrl+F9"));
    EXPECT_EQ(hotkey_from_file("F10\n"), parse_hotkey("F10"));
    EXPECT_FALSE(hotkey_from_file(""));
    // Only the first line is read. It is empty here, so the valid key on the second line does not
    // count.
    EXPECT_FALSE(hotkey_from_file("\nF10"));
    // The limit applies to the whole text: the first line is a valid key, yet the 4 bytes before
    // the filler push the length past hotkey_file_cap.
    const auto long_file = hotkey_from_file("F10\n" + std::string(hotkey_file_cap, 'x'));
    ASSERT_FALSE(long_file);
    EXPECT_EQ(long_file.error(), "the file is too long for a key");
}

// Records events and lets the test wait for the next one.
class WaitingSink final : public EventSink {
public:
    // May run on a lane's thread while the test waits in next(), so the list is changed under the
    // lock and the waiting thread is woken.
    bool emit(std::string_view event, const Json& payload) noexcept override {
        const std::scoped_lock lock(m_lock);
        m_events.push_back(Json{{"event", event}, {"payload", payload}});
        m_wake.notify_all();
        return true;
    }
    // Hands out events one at a time in the order they came, waiting if none is left. After 10
    // seconds it returns null, so a missing event fails the comparison instead of hanging the
    // test.
    Json next() {
        std::unique_lock lock(m_lock);
        if (!m_wake.wait_for(lock, std::chrono::seconds(10), [this] { return m_taken < m_events.size(); })) {
            return nullptr;
        }
        return m_events[m_taken++];
    }

private:
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::vector<Json> m_events;
    // Index of the next event to hand out. Events stay in the list, and this never passes its end
    // because the wait requires a smaller value.
    std::size_t m_taken = 0;
};

// The capture commands over one flag, each call recorded.
struct StandInCapture {
    // Guards the three members below, since the status command and the start and stop commands
    // belong to different lanes and the test reads the calls from its own thread.
    std::mutex lock;
    bool running = false;
    // When set, a start fails with this text and `running` stays as it was.
    std::optional<std::string> start_error;
    std::vector<std::string> calls;

    // The handlers hold `this`, so the object must outlive the bridge; the tests declare it first
    // for that reason. The status command leaves no record in `calls`.
    std::shared_ptr<const Dispatcher> table() {
        auto dispatcher = std::make_shared<Dispatcher>();
        dispatcher->add("get_fps_status", {.handler = [this](const Json&) -> CommandResult {
                                               const std::scoped_lock held(lock);
                                               return Json(running);
                                           },
                                           .needs_grant = false,
                                           .lane = Lane::commands});
        dispatcher->add("start_fps_monitor", {.handler = [this](const Json& args) -> CommandResult {
                                                  const std::scoped_lock held(lock);
                                                  // Recorded before the error is looked at, so a start
                                                  // that fails still shows up in `calls`.
                                                  calls.push_back("start " + args.at("processName").get<std::string>());
                                                  if (start_error) {
                                                      return std::unexpected(*start_error);
                                                  }
                                                  running = true;
                                                  return Json(nullptr);
                                              },
                                              .needs_grant = false,
                                              .lane = Lane::capture});
        dispatcher->add("stop_fps_monitor", {.handler = [this](const Json&) -> CommandResult {
                                                 const std::scoped_lock held(lock);
                                                 calls.push_back("stop");
                                                 if (!running) {
                                                     return std::unexpected(std::string("no capture is running"));
                                                 }
                                                 running = false;
                                                 // The name is fixed, whatever was started. This lets
                                                 // a test tell a name taken from the stop's result
                                                 // from one taken from the start or from detection.
                                                 return Json{{"process_name", "cs2.exe"}, {"total_frames", 10}};
                                             },
                                             .needs_grant = false,
                                             .lane = Lane::capture});
        return dispatcher;
    }
    std::vector<std::string> take_calls() {
        const std::scoped_lock held(lock);
        // Empties the list as well, so each check sees only the calls made since the last one.
        return std::exchange(calls, {});
    }
};

Json hotkey_event_of(std::string_view action, bool ok, const std::optional<std::string>& name,
                     const std::optional<std::string>& error) {
    // A missing name or error is sent as null and its key stays, so the page can rely on the same
    // four fields in each event.
    return {{"event", hotkey_event},
            {"payload",
             {{"action", action},
              {"ok", ok},
              {"process_name", name ? Json(*name) : Json(nullptr)},
              {"error", error ? Json(*error) : Json(nullptr)}}}};
}

TEST(CaptureHotkey, APressStopsARunningCaptureElseStartsTheDetectedGame) {
    StandInCapture capture;
    Bridge bridge(capture.table(), make_context().grants, {});
    const auto sink = std::make_shared<WaitingSink>();
    std::optional<std::string> detected;
    // Reads the variable by reference, so assigning `detected` changes what the next press finds.
    // The test does so only after the previous press has sent its event.
    const DetectedGame game = [&detected] { return detected; };

    // Nothing detected: nothing is started, and the page hears why.
    press_capture_hotkey(bridge, "main", game, sink);
    EXPECT_EQ(sink->next(), hotkey_event_of("start", false, std::nullopt, std::string(no_game_text)));
    // An empty list shows that neither a start nor a stop was tried.
    EXPECT_TRUE(capture.take_calls().empty());

    detected = "cs2.exe";
    press_capture_hotkey(bridge, "main", game, sink);
    EXPECT_EQ(sink->next(), hotkey_event_of("start", true, "cs2.exe", std::nullopt));
    // The same game is still detected, but a capture is running now, and that decides: the press
    // stops it and does not start a second one.
    press_capture_hotkey(bridge, "main", game, sink);
    EXPECT_EQ(sink->next(), hotkey_event_of("stop", true, "cs2.exe", std::nullopt));
    EXPECT_EQ(capture.take_calls(), (std::vector<std::string>{"start cs2.exe", "stop"}));

    // A start that fails is told with its text.
    capture.start_error = "PresentMon.exe is not in the bin/ folder";
    // The last capture was stopped, so this press takes the start path again. The event still
    // names the game that could not be started.
    press_capture_hotkey(bridge, "main", game, sink);
    EXPECT_EQ(sink->next(), hotkey_event_of("start", false, "cs2.exe", *capture.start_error));
}

TEST(CaptureHotkey, APressComesAfterThePagesStartsAndStopsPostedBeforeIt) {
    StandInCapture capture;
    Bridge bridge(capture.table(), make_context().grants, {});
    const auto sink = std::make_shared<WaitingSink>();
    std::promise<void> release;
    // The capture lane is held until the page's start and the press are both posted.
    bridge.post(Lane::capture, [gate = release.get_future().share()] { gate.wait(); });
    std::promise<Answer> started;
    const auto now = bridge.call({"main", start_address}, {"start_fps_monitor", {{"processName", "game.exe"}}},
                                 [&started](const Answer& answer) { started.set_value(answer); });
    EXPECT_FALSE(now.has_value());
    // The press must look at the capture's state when its turn comes, not when it is posted. At
    // this moment nothing is running yet, so an early look would lead to a start of "other.exe".
    press_capture_hotkey(
        bridge, "main", [] { return std::optional<std::string>("other.exe"); }, sink);
    release.set_value();
    EXPECT_TRUE(started.get_future().get().ok);
    // The press found the page's capture running and stopped it.
    EXPECT_EQ(sink->next(), hotkey_event_of("stop", true, "cs2.exe", std::nullopt));
    // One start and one stop, in this order, show that the press added no start of its own.
    EXPECT_EQ(capture.take_calls(), (std::vector<std::string>{"start game.exe", "stop"}));
}

} // namespace
} // namespace lorvane::shell
