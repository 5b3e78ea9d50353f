/*
 * Checks the shell's permission rules as plain functions, with no bridge, dispatcher or window
 * involved. The first test runs window and operation pairs against the grants that make_context()
 * configures, so a changed grant list shows up here. The others fix which names count as shell
 * operations, how a refusal is worded and which addresses may be opened. Rows use EXPECT, so a
 * wrong row is printed and the loop goes on.
 */
#include "shell/access.hpp"
#include "shell/config.hpp"
#include "shell/open_rule.hpp"

#include <gtest/gtest.h>

namespace lorvane::shell {
namespace {

// Remote pages are refused before this check (BridgeTest covers them).
TEST(Access, OnlyGrantedOperationsOfTheWindow) {
    const std::vector<Grant> grants = make_context().grants;
    const struct {
        std::string_view window;
        std::string_view operation;
        bool allowed;
    } cases[] = {
        {"main", "plugin:shell|open", true},         {"main", "core:app|version", true},
        {"main", "core:window|title", true},         {"main", "core:event|listen", true},
        {"other", "plugin:shell|open", false},       {"main", "plugin:shell|execute", false},
        {"main", "plugin:shell|spawn", false},       {"main", "plugin:shell|kill", false},
        {"main", "plugin:shell|stdin_write", false}, {"main", "core:window|set_size", false},
        {"main", "core:window|close", false},        {"main", "core:window|set_title", false},
        {"main", "plugin:shell|OPEN", false},        {"main", "", false},
        {"main", "list_capture_targets", true},      {"other", "list_capture_targets", false},
    };
    // Names match exactly and in their own case: "plugin:shell|open" is granted to "main",
    // "plugin:shell|OPEN" is not.
    for (const auto& c : cases) {
        EXPECT_EQ(is_allowed(grants, c.window, c.operation), c.allowed) << c.window << " " << c.operation;
    }
}

TEST(Access, ShellOperationNamesAndRefusalText) {
    // Being a shell operation depends on the name alone: core:window|close is one although "main"
    // holds no grant for it.
    EXPECT_TRUE(is_shell_operation("plugin:shell|open"));
    EXPECT_TRUE(is_shell_operation("core:window|close"));
    EXPECT_FALSE(is_shell_operation("detect_hardware"));
    EXPECT_FALSE(is_shell_operation("plugin"));
    EXPECT_EQ(not_allowed_text("plugin:shell|execute"), "Command plugin:shell|execute not allowed by ACL");
}

TEST(OpenRule, WebMailAndTelephoneAddressesOnly) {
    const struct {
        std::string_view address;
        bool openable;
    } cases[] = {
        {"https://example.com", true},
        {"http://example.com/path?q=1", true},
        {"https://localhost:8080/", true},
        {"mailto:someone@example.com", true},
        {"tel:12345", true},
        {"https://a", false}, // one character after the host's first letter is required
        {"https://", false},
        {"https:///etc/passwd", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"data:text/html,x", false},
        {"ftp://example.com", false},
        {"HTTPS://example.com", false},
        {" https://example.com", false},
        {"smb://host/share", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_openable_address(c.address), c.openable) << c.address;
    }
}

} // namespace
} // namespace lorvane::shell
