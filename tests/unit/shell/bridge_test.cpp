/*
 * Follows a page's call through the bridge: message text is parsed into a request, the caller's
 * page and window are checked, a command or shell operation answers, and the answer is wrapped as
 * reply text. Most tests use handle(), which returns the answer directly; the lane test uses
 * call(), which either answers at once or delivers later through a callback. Stub commands and a
 * recording opener replace the real work, so a test can see both the answer and whether anything
 * was opened.
 */
#include "shell/bridge.hpp"
#include "shell/config.hpp"
#include "shell/open_rule.hpp"
#include "shell/plugin.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>

namespace lorvane::shell {
namespace {

// The origin that the bridge accepts; tests that pass no page of their own call from here.
constexpr std::string_view own_page = "lorvane://localhost/";

// Two commands with known answers stand in for the real handlers.
std::shared_ptr<const Dispatcher> stub_dispatcher() {
    auto dispatcher = std::make_shared<Dispatcher>();
    // The expected text lists "platform" before "ok" and keeps "1.0", so key order and the
    // number's floating-point form are part of what the page receives. With needs_grant off, the
    // command answers without being listed in the grants.
    dispatcher->add("detect_hardware", {.handler = [](const Json&) -> CommandResult {
                                            return Json{{"platform", "linux"}, {"ok", 1.0}};
                                        },
                                        .needs_grant = false});
    dispatcher->add("stop_fps_monitor", {.handler = [](const Json&) -> CommandResult {
                                             return std::unexpected(std::string("No FPS monitoring session is active"));
                                         },
                                         .needs_grant = false,
                                         .lane = Lane::capture});
    return dispatcher;
}

// Gives each test its own stub commands and an opener that only records. Bridges are made on
// demand and share these two members.
class BridgeTest : public ::testing::Test {
protected:
    // Combines the application's operations with the shell plugin's in one table, as the bridge
    // takes a single one. The opener reports success without starting a program, so what reached
    // it is read from `opened`.
    Bridge make_bridge() {
        const Context context = make_context();
        ShellOperations operations = app_operations(context.identity);
        operations.merge(make_shell_plugin(context.shell_plugin, [this](const std::string& address) {
                             opened.push_back(address);
                             return std::expected<void, std::string>{};
                         }).operations);
        return Bridge(dispatcher, context.grants, std::move(operations));
    }
    // Builds a new bridge for each call, so nothing held inside a bridge carries over from one
    // call to the next. Tests that need such state build their own bridge.
    Answer call(std::string_view name, Json args = Json::object(), std::string_view page = own_page) {
        return make_bridge().handle({"main", page}, {std::string(name), std::move(args)});
    }

    std::shared_ptr<const Dispatcher> dispatcher = stub_dispatcher();
    // Addresses in the order in which the opener received them. The opener holds `this`, so a
    // bridge from make_bridge() must not be used after the fixture is gone.
    std::vector<std::string> opened;
};

TEST_F(BridgeTest, CommandsAnswerTheirValueOrErrorText) {
    // A successful answer's text is JSON, so a string keeps its quotes as in "\"Lorvane\""; an
    // error's text is plain. Missing permission and missing code read differently: an ungranted
    // shell operation is "not allowed", a granted one that nobody provides is "not found".
    const struct {
        std::string_view name;
        Answer answer;
    } cases[] = {
        {"detect_hardware", {true, R"({"platform":"linux","ok":1.0})"}},
        {"stop_fps_monitor", {false, "No FPS monitoring session is active"}},
        {"get_cpu_info", {false, "Command get_cpu_info not found"}}, // no body set
        {"Detect_hardware", {false, "Command Detect_hardware not found"}},
        {"rm -rf /", {false, "Command rm -rf / not found"}},
        {"core:app|version", {true, R"("0.1.0")"}},
        {"core:app|name", {true, R"("Lorvane")"}},
        {"core:window|title", {false, "Command core:window|title not found"}}, // granted, not provided
        {"core:window|set_size", {false, "Command core:window|set_size not allowed by ACL"}},
        {"plugin:shell|execute", {false, "Command plugin:shell|execute not allowed by ACL"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(call(c.name), c.answer) << c.name;
    }
}

TEST_F(BridgeTest, PagesOfOtherOriginsCallNothing) {
    for (const std::string_view page :
         {"http://127.0.0.1:8000/", "https://localhost/", "lorvane://evil.example/", "lorvane://localhost.evil/",
          "lorvane://user@localhost/", "about:blank", "file:///tmp/x.html", ""}) {
        // This command needs no grant, so the refusal can come only from the page's origin.
        EXPECT_EQ(call("detect_hardware", Json::object(), page),
                  (Answer{false, "Command detect_hardware not allowed by ACL"}))
            << page;
        EXPECT_EQ(call("plugin:shell|open", {{"url", "https://example.com"}}, page).ok, false) << page;
    }
    EXPECT_TRUE(opened.empty());
    // Path, query and fragment play no part in the origin, so a page that does not exist under the
    // accepted host may still call.
    EXPECT_TRUE(call("detect_hardware", Json::object(), "lorvane://localhost/missing?x#y").ok);
}

TEST_F(BridgeTest, OpenHandsOnlyAllowedAddressesToTheDesktop) {
    // A space in the path does not make an address unfit to open. Opening yields no value, which
    // the page receives as "null".
    EXPECT_EQ(call("plugin:shell|open", {{"url", "https://example.com/a b"}}), (Answer{true, "null"}));
    EXPECT_EQ(call("plugin:shell|open", {{"url", "mailto:team@example.com"}}).ok, true);
    // Besides refused addresses this covers a url of the wrong type, a missing url and arguments
    // that are not an object. Each must come back as an error with text, not as an exception out
    // of handle().
    for (const Json& args : {Json{{"url", "file:///etc/passwd"}}, Json{{"url", "javascript:alert(1)"}},
                             Json{{"url", "https://a"}}, Json{{"url", 5}}, Json::object(), Json(nullptr)}) {
        const Answer answer = call("plugin:shell|open", args);
        EXPECT_FALSE(answer.ok) << args.dump();
        EXPECT_FALSE(answer.text.empty());
    }
    // Comparing the whole list shows that no refused address reached the opener and that the
    // allowed ones arrived unchanged.
    EXPECT_EQ(opened, (std::vector<std::string>{"https://example.com/a b", "mailto:team@example.com"}));
}

TEST_F(BridgeTest, OpenerFailureIsTheAnswer) {
    // The opener's error text must reach the page word for word, with nothing put before it.
    ShellOperations operations = make_shell_plugin({.open = true}, [](const std::string&) {
                                     return std::expected<void, std::string>(std::unexpect, "no handler");
                                 }).operations;
    const Bridge bridge(dispatcher, make_context().grants, std::move(operations));
    EXPECT_EQ(bridge.handle({"main", own_page}, {"plugin:shell|open", {{"url", "https://example.com"}}}),
              (Answer{false, "no handler"}));
}

// The window gates `open` on the user's click on a link to that address, one
// open a click: a script that calls it on its own, after a click on something
// else, for another address, or a second time, opens nothing.
TEST_F(BridgeTest, OpenNeedsAClickOfTheUserOnThatLinkAndOpensOnceAClick) {
    LinkClickGate gate;
    // The test moves this time by hand. The operation's lambda reads it by reference, so a later
    // change counts for the next call without any sleeping.
    auto now = LinkClickGate::Clock::now();
    ShellOperations operations = make_shell_plugin({.open = true}, [this](const std::string& address) {
                                     opened.push_back(address);
                                     return std::expected<void, std::string>{};
                                 }).operations;
    // The entry is taken out, wrapped and put back under the same name, so the bridge calls the
    // gate first. This must happen before the table is moved into the bridge. A call without a url
    // asks the gate about an empty address.
    auto& open = operations.at(std::string(open_operation));
    open =
        require_user_action(std::move(open), [&](const Json& args) { return gate.take(args.value("url", ""), now); });
    const Bridge bridge(dispatcher, make_context().grants, std::move(operations));
    const auto ask = [&](const std::string& url) {
        return bridge.handle({"main", own_page}, {"plugin:shell|open", {{"url", url}}});
    };
    const Answer refused{false, std::string(no_user_action_text)};
    const std::string link = "https://example.com/a";

    EXPECT_EQ(ask(link), refused); // no click at all
    gate.pointer_over(std::nullopt);
    gate.clicked(now); // a click on a button
    // The gate goes by what was under the pointer at the moment of the click, so moving onto the
    // link afterwards does not turn the earlier click into one on it.
    gate.pointer_over(link);
    EXPECT_EQ(ask(link), refused);

    gate.clicked(now); // on the link
    // A refused request for another address does not use up the click: the next line still opens
    // the link with it.
    EXPECT_EQ(ask("https://example.com/other"), refused);
    EXPECT_EQ(ask(link), (Answer{true, "null"}));
    EXPECT_EQ(ask(link), refused); // the click is used up
    EXPECT_EQ(ask(link), refused);

    // The pointer is still over the link from before, so this counts as a new click on it. One
    // millisecond beyond the `fresh` limit is enough to lose it.
    gate.clicked(now);
    now += LinkClickGate::fresh + std::chrono::milliseconds(1);
    EXPECT_EQ(ask(link), refused); // too late
    // Six requests were made and one address was opened, so refusals stop before the opener and do
    // not just change the answer.
    EXPECT_EQ(opened, std::vector<std::string>{link});
}

TEST(BridgeRequest, ParsesTheMessageOfInvoke) {
    const auto request = parse_request(Json{{"cmd", "detect_hardware"}, {"args", {{"a", 1}}}});
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->name, "detect_hardware");
    EXPECT_EQ(request->args, (Json{{"a", 1}}));
    // Arguments may be left out; the handler then gets an empty object and not null.
    EXPECT_EQ(parse_request(Json{{"cmd", "x"}})->args, Json::object());
    // A message must be an object with a string under "cmd". The rows break this in turn: null, a
    // bare string, a number as the name, and no name at all.
    for (const Json& bad : {Json(nullptr), Json("detect_hardware"), Json{{"cmd", 3}}, Json{{"args", {}}}}) {
        EXPECT_FALSE(parse_request(bad).has_value()) << bad.dump();
    }
}

// The message's JSON text as the web view hands it over: a lone surrogate gets
// a text that says what is wrong, not "not an object".
TEST(BridgeRequest, NamesWhatIsWrongWithTheMessageText) {
    // The surrogate text wins even where the JSON is also cut short, as in the fourth row. The two
    // rows with a harmless backslash or a whole pair lack their closing brace on purpose: they
    // must fail to parse, so that the test can see they get the general text.
    const struct {
        std::string_view text;
        std::string error;
    } cases[] = {
        {R"({"cmd":"start_fps_monitor","args":{"processName":"g\ud800.exe"}})",
         "invalid bridge message: a text holds a lone UTF-16 surrogate, which is not valid Unicode"},
        {R"({"cmd":"x\udc00"})",
         "invalid bridge message: a text holds a lone UTF-16 surrogate, which is not valid Unicode"},
        {R"({"cmd":"x\ud800\u0041"})",
         "invalid bridge message: a text holds a lone UTF-16 surrogate, which is not valid Unicode"},
        {R"({"cmd":"x\ud800)",
         "invalid bridge message: a text holds a lone UTF-16 surrogate, which is not valid Unicode"},
        {R"({"cmd":)", "invalid bridge message: not valid JSON"},
        // An escaped backslash before "ud800", and a whole pair, are no lone surrogate.
        {R"({"cmd":"x\\ud800")", "invalid bridge message: not valid JSON"},
        {R"({"cmd":"\ud83c\udfae")", "invalid bridge message: not valid JSON"},
        {"", "invalid bridge message: not valid JSON"},
        {"[1]", "invalid bridge message: not an object"},
    };
    for (const auto& c : cases) {
        const auto request = parse_message(c.text);
        ASSERT_FALSE(request.has_value()) << c.text;
        EXPECT_EQ(request.error(), c.error) << c.text;
    }
    // The pair D83C DFAE stands for U+1F3AE, which is the four bytes F0 9F 8E AE in UTF-8.
    // Complete pairs must therefore survive parsing as one character.
    const auto paired = parse_message(R"({"cmd":"start_fps_monitor","args":{"processName":"g\ud83c\udfae"}})");
    ASSERT_TRUE(paired.has_value());
    EXPECT_EQ(paired->args["processName"], "g\xF0\x9F\x8E\xAE");
}

TEST(BridgeReply, ValueAndErrorEnvelopes) {
    // A success text is JSON already and goes into the envelope as it is, while an error is plain
    // text and becomes a JSON string. Quotes in it are escaped; angle brackets and ampersands stay
    // unchanged.
    EXPECT_EQ(reply_text({true, R"({"a":[1,2.5]})"}), R"({"ok":true,"value":{"a":[1,2.5]}})");
    EXPECT_EQ(reply_text({true, "null"}), R"({"ok":true,"value":null})");
    EXPECT_EQ(reply_text({false, "Command x not found"}), R"({"ok":false,"error":"Command x not found"})");
    EXPECT_EQ(reply_text({false, "quote \" and <b>&amp;</b>"}), R"({"ok":false,"error":"quote \" and <b>&amp;</b>"})");
    // A system message that is not UTF-8 still gives a readable rejection.
    EXPECT_EQ(reply_text({false, "bad \xff byte"}), "{\"ok\":false,\"error\":\"bad \xef\xbf\xbd byte\"}");
}

} // namespace
} // namespace lorvane::shell

namespace lorvane::shell {
namespace {

// Commands beyond the nine answer only where a grant lists them.
TEST(BridgeGrants, CommandsBeyondTheNineNeedTheirGrant) {
    // These entries leave needs_grant at its default, which makes the bridge look for a grant.
    // Both have a working handler, so a refusal below comes from the permission check.
    auto dispatcher = std::make_shared<Dispatcher>();
    dispatcher->add("list_captures", {.handler = [](const Json&) -> CommandResult { return Json::array(); }});
    dispatcher->add("not_granted", {.handler = [](const Json&) -> CommandResult { return Json(nullptr); }});
    const Context context = make_context();
    // No shell operations are given, so the answers below can come only from the dispatcher.
    const Bridge bridge(dispatcher, context.grants, {});
    const auto call = [&](std::string_view window, std::string_view name,
                          std::string_view page = "lorvane://localhost/") {
        return bridge.handle({window, page}, {std::string(name), Json::object()});
    };
    EXPECT_EQ(call("main", "list_captures"), (Answer{true, "[]"}));
    EXPECT_EQ(call("other", "list_captures"), (Answer{false, "Command list_captures not allowed by ACL"}));
    EXPECT_EQ(call("main", "list_captures", "https://example.com/"),
              (Answer{false, "Command list_captures not allowed by ACL"}));
    EXPECT_EQ(call("main", "not_granted"), (Answer{false, "Command not_granted not allowed by ACL"}));
    EXPECT_EQ(call("main", "get_capture"), (Answer{false, "Command get_capture not found"})); // granted, no body
    // An operation added to the capture history without a grant for "main" fails here, before a
    // page runs into the refusal.
    for (const auto& name : capture_history_operations()) {
        EXPECT_TRUE(is_allowed(context.grants, "main", name)) << name;
    }
}

} // namespace
} // namespace lorvane::shell

namespace lorvane::shell {
namespace {

// A call's answer as it comes back from a lane.
class Answers {
public:
    // Makes a callback that files the answer under the given name. Lanes run it on their own
    // threads, hence the lock, and the order of m_got is the order in which answers arrived.
    Bridge::LateAnswer to(std::string name) {
        return [this, name = std::move(name)](const Answer& answer) {
            const std::scoped_lock lock(m_mutex);
            m_got.emplace_back(name, answer);
            m_changed.notify_all();
        };
    }
    // The answers so far, once there are `count` (at most 10 s).
    std::vector<std::pair<std::string, Answer>> wait_for(std::size_t count) {
        std::unique_lock lock(m_mutex);
        // On a timeout the list is returned as it stands and may be shorter than `count`, so
        // callers must check its size before they index into it.
        m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_got.size() >= count; });
        return m_got;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::pair<std::string, Answer>> m_got;
};

// A stop that waits holds up the capture lane only: a status call answers
// meanwhile, a start waits its turn behind the stop, and refusals and shell
// operations are answered at once on the caller's thread.
TEST(BridgeLanes, AWaitingStopHoldsUpOnlyTheCaptureLane) {
    // Holds the stop command in its handler until the test lets go. The future is shared because a
    // shared_future can be copied, which lets the handler keep its own copy.
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    auto table = std::make_shared<Dispatcher>();
    const auto command = [](Lane lane, CommandHandler handler) {
        return CommandEntry{.handler = std::move(handler), .needs_grant = false, .lane = lane};
    };
    table->add("stop_fps_monitor", command(Lane::capture, [released](const Json&) -> CommandResult {
                   released.wait();
                   return Json("stopped");
               }));
    table->add("start_fps_monitor", command(Lane::capture, [](const Json&) -> CommandResult { return Json(nullptr); }));
    table->add("get_fps_status", command(Lane::commands, [](const Json&) -> CommandResult { return Json(true); }));
    const Context context = make_context();
    Bridge bridge(table, context.grants, app_operations(context.identity));
    // However the test ends, the stop is let go before the bridge ends its lanes.
    const struct LetGo {
        std::promise<void>& release;
        // In the normal course the test has set the promise already, and setting it twice throws.
        // The exception must be caught here, because one that leaves a destructor ends the whole
        // program.
        ~LetGo() {
            try {
                release.set_value();
            } catch (const std::future_error&) { // let go already
            }
        }
    } let_go{release};
    const Caller caller{"main", own_page};
    Answers answers;

    // An empty result means that the call was queued and its answer will come through the
    // callback.
    EXPECT_EQ(bridge.call(caller, {"stop_fps_monitor", Json::object()}, answers.to("stop")), std::nullopt);
    EXPECT_EQ(bridge.call(caller, {"start_fps_monitor", Json::object()}, answers.to("start")), std::nullopt);
    EXPECT_EQ(bridge.call(caller, {"get_fps_status", Json::object()}, answers.to("status")), std::nullopt);
    // The status call was made last of the three and still answers first, because its lane does
    // not wait for the blocked stop.
    const auto first = answers.wait_for(1);
    ASSERT_EQ(first.size(), 1U);
    EXPECT_EQ(first[0], (std::pair<std::string, Answer>{"status", {true, "true"}}));

    // The stop is still blocked here. These three calls return their answer directly and do not
    // also run their callbacks, or the list of three checked at the end would be longer.
    EXPECT_EQ(bridge.call(caller, {"core:app|name", Json::object()}, answers.to("name")),
              (Answer{true, R"("Lorvane")"}));
    EXPECT_EQ(bridge.call({"main", "https://example.com/"}, {"get_fps_status", Json::object()}, answers.to("remote")),
              (Answer{false, "Command get_fps_status not allowed by ACL"}));
    EXPECT_EQ(bridge.call(caller, {"nothing", Json::object()}, answers.to("nothing")),
              (Answer{false, "Command nothing not found"}));

    release.set_value();
    const auto all = answers.wait_for(3);
    ASSERT_EQ(all.size(), 3U);
    // Within one lane the work runs one by one in the order posted, so the start can answer only
    // after the stop.
    EXPECT_EQ(all[1], (std::pair<std::string, Answer>{"stop", {true, R"("stopped")"}}));
    EXPECT_EQ(all[2], (std::pair<std::string, Answer>{"start", {true, "null"}}));
}

} // namespace
} // namespace lorvane::shell
