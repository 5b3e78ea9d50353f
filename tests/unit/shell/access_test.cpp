#include "shell/access.hpp"
#include "shell/config.hpp"
#include "shell/open_rule.hpp"

#include <gtest/gtest.h>

namespace lorvane::shell {
namespace {

TEST(Access, OnlyGrantedOperationsOfTheWindowFromOwnPages) {
    const std::vector<Grant> grants = make_context().grants;
    const struct {
        std::string_view window;
        bool own_origin;
        std::string_view operation;
        bool allowed;
    } cases[] = {
        {"main", true, "plugin:shell|open", true},         {"main", true, "core:app|version", true},
        {"main", true, "core:window|title", true},         {"main", true, "core:event|listen", true},
        {"main", false, "plugin:shell|open", false}, // remote pages get nothing
        {"other", true, "plugin:shell|open", false},       {"main", true, "plugin:shell|execute", false},
        {"main", true, "plugin:shell|spawn", false},       {"main", true, "plugin:shell|kill", false},
        {"main", true, "plugin:shell|stdin_write", false}, {"main", true, "core:window|set_size", false},
        {"main", true, "core:window|close", false},        {"main", true, "core:window|set_title", false},
        {"main", true, "plugin:shell|OPEN", false},        {"main", true, "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_allowed(grants, c.window, c.own_origin, c.operation), c.allowed)
            << c.window << " " << c.own_origin << " " << c.operation;
    }
}

TEST(Access, ShellOperationNamesAndRefusalText) {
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
