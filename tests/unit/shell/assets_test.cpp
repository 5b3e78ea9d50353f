/*
 * Checks the pages built into the program, from request path to unpacked bytes. Small hand-made
 * tables test the path lookup, the content type and the Brotli unpacking on their own. The last
 * two tests take the real context from make_context() and compare its files with the build's
 * output on disk and its settings with fixed values. A change to the configured window, identity
 * or icon size therefore has to be made here as well.
 */
#include "shell/assets.hpp"
#include "shell/config.hpp"

#include "lorvane/page_names.hpp"

#include "built_page.hpp"
#include <brotli/encode.h>

#include <gtest/gtest.h>

#include <array>

namespace lorvane::shell {
namespace {

// The order is the exact path, then path + ".html", then path + "/index.html", then "/index.html".
// "/docs" has no exact entry and no "/docs.html", so it gets "/docs/index.html"; "/assets" fails
// all three and falls back to the start page.
TEST(Assets, RequestPathsFollowTheLookupOrder) {
    // Sorted by path, as the build tool writes the table.
    const std::array<EmbeddedFile, 4> files = {{
        {"/about.html", {}, 0},
        {"/assets/app.js", {}, 0},
        {"/docs/index.html", {}, 0},
        {"/index.html", {}, 0},
    }};
    const struct {
        std::string_view request;
        std::string_view served;
    } cases[] = {
        {"", "/index.html"},
        {"/", "/index.html"},
        {"/index.html", "/index.html"},
        {"/assets/app.js", "/assets/app.js"},
        {"/about", "/about.html"},
        {"/docs", "/docs/index.html"},
        {"/nothing/here", "/index.html"},
        {"/ABOUT", "/index.html"},
        {"/assets", "/index.html"},
        {"about", "/about.html"},
    };
    for (const auto& c : cases) {
        // A request without its leading slash is looked up as if it had one: "about" gives
        // "/about.html".
        const EmbeddedFile* file = resolve_request(files, c.request);
        ASSERT_NE(file, nullptr) << c.request;
        EXPECT_EQ(file->path, c.served) << c.request;
    }
    // The first three entries leave out "/index.html", so the last fallback finds nothing and the
    // result is null.
    EXPECT_EQ(resolve_request(std::span(files).first(3), "/missing"), nullptr);
}

TEST(Assets, ContentTypesByExtension) {
    // Only an extension in the last path segment counts: the dot in "/dir.js/file" belongs to a
    // folder. An unknown or absent extension gives the general binary type.
    const struct {
        std::string_view path;
        std::string_view type;
    } cases[] = {
        {"/index.html", "text/html"},
        {"/assets/app.js", "text/javascript"},
        {"/style.css", "text/css"},
        {"/icon.png", "image/png"},
        {"/data.json", "application/json"},
        {"/README", "application/octet-stream"},
        {"/dir.js/file", "application/octet-stream"},
        {"/archive.HTML.gz", "application/octet-stream"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(content_type(c.path), c.type) << c.path;
    }
}

TEST(Assets, InflateChecksTheStreamAndItsLength) {
    const std::string text = "<p>页面</p>";
    std::string packed(BrotliEncoderMaxCompressedSize(text.size()), '\0');
    // Goes in as the buffer's capacity and comes back as the number of bytes written, so the span
    // below must use it and not packed.size().
    std::size_t size = packed.size();
    ASSERT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                                      reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                                      reinterpret_cast<std::uint8_t*>(packed.data())));
    const std::span bytes(reinterpret_cast<const unsigned char*>(packed.data()), size);
    // The stated length must match exactly. The text is 13 bytes in UTF-8, so 12 and 14 are both
    // refused although the stream itself is intact.
    EXPECT_EQ(inflate({"/a.html", bytes, text.size()}), text);
    EXPECT_FALSE(inflate({"/a.html", bytes, text.size() - 1}).has_value());
    EXPECT_FALSE(inflate({"/a.html", bytes, text.size() + 1}).has_value());
    // Half of the stream never reaches its end, which must give no value instead of a partial
    // page.
    EXPECT_FALSE(inflate({"/a.html", bytes.first(size / 2), text.size()}).has_value());
}

TEST(Assets, BuiltInPageIsTheBuildOutput) {
    const Context context = make_context();
    ASSERT_EQ(context.files.size(), 3u);
    for (const std::string& name :
         {std::string("index.html"), std::string(page_names::script), std::string("assets/uPlot.min.css")}) {
        // Table paths start with a slash, while the build's file names are relative to its output
        // folder.
        const EmbeddedFile* file = find_file(context.files, "/" + name);
        ASSERT_NE(file, nullptr) << name;
        EXPECT_LT(file->data.size(), file->size) << "stored compressed: " << name;
        EXPECT_EQ(inflate(*file), test::read_built_file(name)) << name;
    }
}

TEST(Assets, ContextCarriesTheConfiguration) {
    const Context context = make_context();
    EXPECT_EQ(context.identity.product_name, "Lorvane");
    EXPECT_EQ(context.identity.version, "0.1.0");
    EXPECT_EQ(context.identity.identifier, "com.lorvane.desktop");
    EXPECT_EQ(context.window.label, "main");
    EXPECT_EQ(context.window.title, "Lorvane");
    EXPECT_EQ(std::pair(context.window.width, context.window.height), std::pair(1100, 720));
    EXPECT_EQ(std::pair(context.window.min_width, context.window.min_height), std::pair(900, 600));
    EXPECT_TRUE(context.window.resizable && context.window.decorations && !context.window.centered);
    // 32 * 32 pixels at 4 bytes each make the 4096 bytes checked next.
    EXPECT_EQ(context.icon.width * context.icon.height, 32 * 32);
    EXPECT_EQ(context.icon.rgba.size(), 4096u);
    EXPECT_TRUE(context.shell_plugin.open);
}

} // namespace
} // namespace lorvane::shell
