/*
 * Checks how an event becomes script text for the page. The name must pass a character rule, and a
 * refused name yields no script. An accepted one is put with its JSON payload into a call that
 * runs only if the page has defined its entry function.
 */
#include "shell/events.hpp"

#include <gtest/gtest.h>

namespace lorvane::shell {
namespace {

TEST(Events, NamesOfLettersDigitsAndFourMarks) {
    for (const std::string_view name : {"game-detected", "game-exited", "a/b:c_d", "X9"}) {
        EXPECT_TRUE(is_valid_event_name(name)) << name;
    }
    // The name lands inside a quoted script string, so a quote in it would end that string early.
    for (const std::string_view name : {"", "game detected", "a\"b", "a);alert(1);(", "a.b", "名字"}) {
        EXPECT_FALSE(is_valid_event_name(name)) << name;
        EXPECT_FALSE(event_script(name, nullptr).has_value()) << name;
    }
}

TEST(Events, ScriptCallsTheClientEntryWithTheJsonPayload) {
    const Json game = {{"process_name", "cs2.exe"}, {"pid", 5120}, {"game_name", "</script><b>&"}};
    // Payload keys must keep the order they were given in, not an alphabetical one.
    EXPECT_EQ(event_script("game-detected", game),
              R"(window.__lorvaneEmit&&window.__lorvaneEmit("game-detected",)"
              R"({"process_name":"cs2.exe","pid":5120,"game_name":"</script><b>&"});)");
    EXPECT_EQ(event_script("game-exited", "a\"b.exe"),
              R"(window.__lorvaneEmit&&window.__lorvaneEmit("game-exited","a\"b.exe");)");
    // A name that is not UTF-8 (a game's own file name) still gets through, repaired.
    EXPECT_EQ(event_script("game-exited", "bad \xff"),
              "window.__lorvaneEmit&&window.__lorvaneEmit(\"game-exited\",\"bad \xef\xbf\xbd\");");
}

} // namespace
} // namespace lorvane::shell
