// Serving the page, as both web views do: every response, served or refused,
// carries the content policy and nosniff, and the path comes from the address
// without its query or fragment.
#include "shell/config.hpp"
#include "shell/origin.hpp"
#include "shell/page_server.hpp"

#include "lorvane/page_names.hpp"

#include "built_page.hpp"

#include <gtest/gtest.h>

#include <array>

namespace lorvane::shell {
namespace {

TEST(PageServer, RequestPathDropsQueryAndFragment) {
    const struct {
        std::string_view uri;
        std::string_view path;
    } cases[] = {
        {"lorvane://localhost", ""},
        {"lorvane://localhost/", "/"},
        {"lorvane://localhost?x=/a", ""},
        {"lorvane://localhost/a/b.js?v=1#top", "/a/b.js"},
        {"https://lorvane.localhost/index.html#/a?b", "/index.html"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(request_path(c.uri), c.path) << c.uri;
    }
}

TEST(PageServer, EveryResponseCarriesThePolicyAndNosniff) {
    const Context context = make_context();
    // Drops the last character of the start address, so that a row can append a path with its own
    // leading slash.
    const std::string origin(start_address.substr(0, start_address.size() - 1));
    const std::string index = test::read_built_file("index.html");
    // A path that names no file, such as "/no/such/page", still gets index.html with 200, while an
    // address of another origin gets 403 whatever its path.
    const struct {
        std::string uri;
        int status;
        std::string_view type;
        std::string body; // empty: only that it names the reason
    } cases[] = {
        {origin + "/", 200, "text/html", index},
        {origin + "/" + std::string(page_names::script) + "?v=2", 200, "text/javascript",
         test::read_built_file(std::string(page_names::script))},
        {origin + "/assets/uPlot.min.css", 200, "text/css", test::read_built_file("assets/uPlot.min.css")},
        {origin + "/no/such/page#x", 200, "text/html", index},
        {"https://evil.example/index.html", 403, "text/plain; charset=utf-8", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        const PageResponse response = serve_page(context.files, context.content_policy, c.uri);
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.header("content-type"), c.type);
        // Checked for the 403 row as well: a refusal is also a document the web view may show, so
        // it needs the same policy.
        EXPECT_EQ(response.header("Content-Security-Policy"), context.content_policy);
        EXPECT_EQ(response.header("X-Content-Type-Options"), "nosniff");
        if (!c.body.empty()) {
            EXPECT_EQ(response.body, c.body);
        } else {
            // A refusal has no fixed text here, but it must quote the full address that was asked
            // for.
            EXPECT_NE(response.body.find(c.uri), std::string::npos) << response.body;
        }
    }
}

TEST(PageServer, MissingAndDamagedFilesAreRefusedWithThePolicy) {
    const std::array<unsigned char, 3> garbage = {1, 2, 3};
    // This table has an entry for "/index.html" whose bytes cannot be served, which gives 500. The
    // empty table has no entry to fall back on and gives 404.
    const std::array<EmbeddedFile, 1> damaged = {{{"/index.html", garbage, 10}}};
    const struct {
        FileTable files;
        int status;
    } cases[] = {{{}, 404}, {damaged, 500}};
    for (const auto& c : cases) {
        // A policy written out here, not the built one, shows that the header repeats the argument
        // passed in.
        const PageResponse response = serve_page(c.files, "default-src 'self'", "lorvane://localhost/");
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.header("Content-Security-Policy"), "default-src 'self'");
        EXPECT_EQ(response.header("X-Content-Type-Options"), "nosniff");
        EXPECT_FALSE(response.body.empty());
    }
}

} // namespace
} // namespace lorvane::shell
