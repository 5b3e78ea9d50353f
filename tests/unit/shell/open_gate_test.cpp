// `open` behind the user-click gate as both backends set it up: the page's
// call (through the command table) and the engine's own request (the
// operation gate_open answers) pass the same gate, fed here as WebView2 feeds
// it, by the engine's word that the user followed the link.
#include "shell/plugin.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace lorvane::shell {
namespace {

TEST(OpenGate, ThePagesCallAndTheEnginesRequestPassOneGate) {
    std::vector<std::string> opened;
    ShellOperations operations = make_shell_plugin({.open = true}, [&](const std::string& address) {
                                     opened.push_back(address);
                                     return std::expected<void, std::string>{};
                                 }).operations;
    LinkClickGate gate;
    const ShellOperation engine = gate_open(operations, gate);
    ASSERT_TRUE(engine);
    const ShellOperation& page = operations.at(std::string(open_operation));
    const std::string link = "https://example.com/a";
    const Json args{{"url", link}};
    const auto refused = std::unexpected(std::string(no_user_action_text));

    EXPECT_EQ(page(args), refused) << "the table's own `open` is gated too";
    EXPECT_EQ(engine(args), refused);
    gate.followed(link, LinkClickGate::Clock::now());
    EXPECT_EQ(page(Json{{"url", "https://example.com/other"}}), refused);
    EXPECT_EQ(engine(args), Json(nullptr));
    EXPECT_EQ(page(args), refused) << "one click, one open";

    gate.followed(link, LinkClickGate::Clock::now() - LinkClickGate::fresh - std::chrono::milliseconds(1));
    follow_link(engine, link); // too late: logged, not opened
    gate.followed("file:///etc/passwd", LinkClickGate::Clock::now());
    EXPECT_FALSE(page(Json{{"url", "file:///etc/passwd"}}).has_value()) << "the address rule still applies";
    EXPECT_EQ(opened, std::vector<std::string>{link});
}

TEST(OpenGate, WithoutOpenThereIsNothingToGate) {
    ShellOperations operations = make_shell_plugin({.open = false}, nullptr).operations;
    LinkClickGate gate;
    EXPECT_FALSE(gate_open(operations, gate));
    EXPECT_TRUE(operations.empty());
    follow_link({}, "https://example.com/a"); // logged, nothing to call
}

} // namespace
} // namespace lorvane::shell
