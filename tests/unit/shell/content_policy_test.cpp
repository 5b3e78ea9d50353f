// The page's content-security policy: strict sources, and exactly the page's
// inline <style> and <script> elements allowed by their hashes (computed here
// again from the built page, independently of the build tool); the page has
// no inline handlers or style attributes, so no 'unsafe-hashes'.
#include "shell/config.hpp"
#include "shell/content_policy.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>

namespace lorvane::shell {
namespace {

std::string sha256_source(const std::string& text) {
    GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
    // The explicit length makes the hash cover the whole string, even past a zero byte.
    g_checksum_update(checksum, reinterpret_cast<const guchar*>(text.data()), static_cast<gssize>(text.size()));
    std::array<guint8, 32> digest{};
    gsize length = digest.size();
    // `length` goes in as the buffer's size and comes back as the bytes written, 32 for SHA-256.
    g_checksum_get_digest(checksum, digest.data(), &length);
    g_checksum_free(checksum);
    gchar* encoded = g_base64_encode(digest.data(), length);
    // The encoded text is copied into the string here, before GLib's buffer is freed.
    std::string hash = std::string("'sha256-") + encoded + "'";
    g_free(encoded);
    return hash;
}

// The sources of one directive, e.g. {"'self'", "'sha256-…'"}.
std::set<std::string> directive(const std::string& policy, const std::string& name) {
    const auto start = policy.find(name + " ");
    // The name must open the policy or follow "; ". Looking for "src" in "default-src 'self'"
    // finds it at 8, and the character at 6 is 't', so the result is empty. A missing directive is
    // empty too, which fails the comparisons below.
    if (start == std::string::npos || (start != 0 && policy[start - 2] != ';')) {
        return {};
    }
    const auto end = policy.find(';', start);
    // For the last directive `end` is npos, and the huge count that results is cut by substr at
    // the end of the policy. Splitting into a set makes the order of sources irrelevant.
    std::istringstream words(policy.substr(start + name.size(), end - start - name.size()));
    return {std::istream_iterator<std::string>(words), std::istream_iterator<std::string>()};
}

TEST(ContentPolicy, StrictSourcesAndHashesForInlineCode) {
    const std::array<std::string_view, 2> scripts = {"sha256-AAA=", "sha256-BBB="};
    // Hashes go in bare and must come out in single quotes. The empty style list must leave
    // style-src with 'self' alone.
    const std::string policy = content_security_policy(scripts, {});
    EXPECT_EQ(directive(policy, "default-src"), std::set<std::string>{"'self'"});
    EXPECT_EQ(directive(policy, "script-src"), (std::set<std::string>{"'self'", "'sha256-AAA='", "'sha256-BBB='"}));
    EXPECT_EQ(directive(policy, "style-src"), std::set<std::string>{"'self'"});
    for (const char* none :
         {"object-src", "frame-src", "child-src", "worker-src", "base-uri", "form-action", "frame-ancestors"}) {
        EXPECT_EQ(directive(policy, none), std::set<std::string>{"'none'"}) << none;
    }
    for (const char* own : {"img-src", "font-src", "connect-src"}) {
        EXPECT_EQ(directive(policy, own), std::set<std::string>{"'self'"}) << own;
    }
    for (const char* loose : {"unsafe-inline", "unsafe-eval", "unsafe-hashes"}) {
        EXPECT_EQ(policy.find(loose), std::string::npos) << loose;
    }
    EXPECT_EQ(policy.find('*'), std::string::npos);
}

TEST(ContentPolicy, AllowsExactlyTheBuiltPagesInlineCode) {
    // Read as binary because a hash covers exact bytes, and a translated line ending would change
    // it.
    std::ifstream in(std::string(LORVANE_PAGE_DIST) + "/index.html", std::ios::binary);
    std::ostringstream page;
    page << in.rdbuf();
    const std::string html = page.str();
    ASSERT_FALSE(html.empty());

    const std::regex attribute(R"re(<[^>]*\s(on[a-zA-Z]+|style)\s*=)re");
    EXPECT_FALSE(std::regex_search(html, attribute)) << "an inline handler or style attribute needs 'unsafe-hashes'";
    // No hash is added to this set, so a policy that allows any inline script fails the test.
    const std::set<std::string> scripts{"'self'"};
    std::set<std::string> styles{"'self'"};
    // Found by hand: a regex over a long element recurses per character.
    constexpr std::string_view open = "<style>";
    constexpr std::string_view close = "</style>";
    for (auto at = html.find(open); at != std::string::npos; at = html.find(open, at)) {
        const auto body = at + open.size();
        const auto end = html.find(close, body);
        ASSERT_NE(end, std::string::npos) << "a <style> element without its end";
        // The hash covers what stands between the tags, without the tags themselves.
        styles.insert(sha256_source(html.substr(body, end - body)));
        // Moves past this element; otherwise the next search would find the same opening tag
        // again.
        at = end + close.size();
    }
    const std::string policy = make_context().content_policy;
    EXPECT_EQ(directive(policy, "script-src"), scripts) << policy;
    EXPECT_EQ(directive(policy, "style-src"), styles) << policy;
}

} // namespace
} // namespace lorvane::shell
