/*
 * Checks two decisions taken from an address: whether it is the page's own, and what a navigation
 * to it may do. Scheme and host must match apart from letter case. The navigation verdict also
 * weighs whether the user followed a link.
 */
#include "shell/origin.hpp"

#include <gtest/gtest.h>

namespace lorvane::shell {
namespace {

TEST(Origin, OwnOriginIsLorvaneLocalhostOnly) {
    const struct {
        std::string_view uri;
        bool own;
    } cases[] = {
        {"lorvane://localhost", true},
        {"lorvane://localhost/", true},
        {"lorvane://localhost/assets/app.js", true},
        {"lorvane://localhost?x", true},
        {"LORVANE://LocalHost/index.html", true},
        {"lorvane://localhost.evil.example/", false},
        {"lorvane://localhost:8080/", false},
        {"lorvane://user@localhost/", false},
        {"lorvane:localhost/", false},
        {"lorvane:///index.html", false},
        {"http://localhost/", false},
        {"https://lorvane.localhost/", false},
        {"about:blank", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_own_origin(c.uri), c.own) << c.uri;
    }
}

TEST(Origin, NavigationStaysHomeAndUserLinksGoToTheBrowser) {
    using enum NavigationVerdict;
    // Own addresses are allowed with or without a click. A click sends https and mailto links
    // outside, but does not help file, javascript or data addresses.
    const struct {
        std::string_view uri;
        bool user_link;
        NavigationVerdict verdict;
    } cases[] = {
        {"lorvane://localhost/", false, allow},          {"lorvane://localhost/unknown", true, allow},
        {"https://example.com/", true, open_externally}, {"mailto:team@example.com", true, open_externally},
        {"https://example.com/", false, refuse}, // a script or redirect, not the user
        {"http://127.0.0.1:9/", false, refuse},          {"file:///etc/passwd", true, refuse},
        {"javascript:alert(1)", true, refuse},           {"about:blank", false, refuse},
        {"data:text/html,<p>x</p>", true, refuse},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decide_navigation(c.uri, c.user_link), c.verdict) << c.uri << " " << c.user_link;
    }
}

} // namespace
} // namespace lorvane::shell
