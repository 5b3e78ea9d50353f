// embed_assets: compresses the page's build output with Brotli into a C++
// source holding a table sorted by path, plus the 'sha256-…' hash of every
// script (the text with leading and trailing white space removed), and, for
// the content-security policy, the hashes of what the HTML files hold inline:
// <script> elements (script-src) and <style> elements (style-src), each of
// its exact text. An event-handler or style attribute stops the build: the
// policy allows none (a hash covers one only with 'unsafe-hashes').
// usage: embed_assets OUTPUT.cpp ROOT FILE... (FILE relative to ROOT)
#include <brotli/encode.h>
#include <glib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Entry {
    std::string key;
    std::string raw;
    std::string packed;
};

std::string read_all(const std::filesystem::path& path) {
    const std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path.string());
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

std::string compress(const std::string& raw) {
    std::string out(BrotliEncoderMaxCompressedSize(raw.size()) + 16, '\0');
    std::size_t size = out.size();
    const bool ok = BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, raw.size(),
                                          reinterpret_cast<const std::uint8_t*>(raw.data()), &size,
                                          reinterpret_cast<std::uint8_t*>(out.data()));
    if (!ok) {
        throw std::runtime_error("Brotli compression failed");
    }
    out.resize(size);
    return out;
}

std::string sha256_source(std::string_view text) {
    GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
    g_checksum_update(checksum, reinterpret_cast<const guchar*>(text.data()), static_cast<gssize>(text.size()));
    std::array<guint8, 32> digest{};
    gsize length = digest.size();
    g_checksum_get_digest(checksum, digest.data(), &length);
    g_checksum_free(checksum);
    gchar* encoded = g_base64_encode(digest.data(), length);
    std::string hash = std::string("sha256-") + encoded;
    g_free(encoded);
    return hash;
}

struct InlineHashes {
    std::set<std::string> scripts; // <script> elements without src
    std::set<std::string> styles;  // <style> elements
};

// The policy hashes what the browser sees after parsing; a character
// reference would make that differ from the file's text.
void add_inline(std::set<std::string>& hashes, const std::string& text, const std::string& where) {
    if (text.contains('&')) {
        throw std::runtime_error(where + ": inline code with a character reference; move it to a file");
    }
    hashes.insert(sha256_source(text));
}

std::string lower(std::string text) {
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

void collect_inline(const std::string& key, const std::string& html, InlineHashes& out) {
    static const std::regex tag(R"(<[A-Za-z][^>]*>)");
    static const std::regex attribute(R"(\s(on[A-Za-z]+|style)\s*=)", std::regex::icase);
    for (std::sregex_iterator t(html.begin(), html.end(), tag), end; t != end; ++t) {
        const std::string text = t->str();
        if (std::smatch a; std::regex_search(text, a, attribute)) {
            throw std::runtime_error(key + ": inline " + lower(a[1].str()) +
                                     " attribute; attach handlers and styles from the scripts and the style sheet");
        }
    }
    // <script …>…</script> and <style …>…</style>, found by hand: a regex over
    // a long element recurses once per character and overflows the stack.
    const std::string folded = lower(html);
    for (const std::string name : {"script", "style"}) {
        const std::string open = "<" + name;
        const std::string close = "</" + name;
        for (auto at = folded.find(open); at != std::string::npos; at = folded.find(open, at + 1)) {
            const auto after = at + open.size();
            if (after >= folded.size() ||
                (folded[after] != '>' && std::isspace(static_cast<unsigned char>(folded[after])) == 0)) {
                continue; // another tag whose name starts the same
            }
            const auto tag_end = folded.find('>', after);
            const auto body_end = tag_end == std::string::npos ? tag_end : folded.find(close, tag_end + 1);
            if (body_end == std::string::npos) {
                throw std::runtime_error(
                    std::string(key).append(": a <").append(name).append("> element without its end"));
            }
            const std::string attributes = folded.substr(after, tag_end - after);
            if (name == "style" || !attributes.contains("src")) {
                add_inline(name == "style" ? out.styles : out.scripts, html.substr(tag_end + 1, body_end - tag_end - 1),
                           key);
            }
            at = body_end;
        }
    }
}

void write_hashes(std::ostream& out, const char* name, const std::vector<std::string>& hashes) {
    out << "\nconstexpr std::array<std::string_view, " << hashes.size() << "> " << name << " = {";
    if (!hashes.empty()) {
        out << "{\n";
        for (const auto& hash : hashes) {
            out << "    \"" << hash << "\",\n";
        }
        out << "}";
    }
    out << "};\n";
}

void write_bytes(std::ostream& out, const std::string& bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        out << (i % 16 == 0 ? "\n    " : " ") << static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << ',';
    }
}

void write_source(std::ostream& out, const std::vector<Entry>& entries) {
    out << "// Generated by embed_assets from the page's build output. Do not edit.\n"
           "#include \"shell/page_files.hpp\"\n\n#include <array>\n\nnamespace lorvane::shell {\nnamespace {\n";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        out << "\nconstexpr unsigned char file_" << i << "[] = {";
        write_bytes(out, entries[i].packed);
        out << "\n};\n";
    }
    out << "\nconstexpr std::array<EmbeddedFile, " << entries.size() << "> files = {{\n";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        out << "    {\"" << entries[i].key << "\", file_" << i << ", " << entries[i].raw.size() << "},\n";
    }
    InlineHashes inline_hashes;
    for (const auto& entry : entries) {
        if (entry.key.ends_with(".html")) {
            collect_inline(entry.key, entry.raw, inline_hashes);
        }
    }
    out << "}};\n";
    write_hashes(out, "inline_scripts", {inline_hashes.scripts.begin(), inline_hashes.scripts.end()});
    write_hashes(out, "inline_styles", {inline_hashes.styles.begin(), inline_hashes.styles.end()});
    out << "\n} // namespace\n\nFileTable page_files() noexcept { return files; }\n"
           "std::span<const std::string_view> page_inline_script_hashes() noexcept { return inline_scripts; }\n"
           "std::span<const std::string_view> page_inline_style_hashes() noexcept { return inline_styles; }\n\n"
           "} // namespace lorvane::shell\n";
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fputs("usage: embed_assets OUTPUT.cpp ROOT FILE...\n", stderr);
        return 2;
    }
    try {
        const std::filesystem::path root = argv[2];
        std::vector<Entry> entries;
        for (int i = 3; i < argc; ++i) {
            const std::string relative = std::filesystem::path(argv[i]).generic_string();
            std::string raw = read_all(root / relative);
            std::string packed = compress(raw);
            entries.push_back({"/" + relative, std::move(raw), std::move(packed)});
        }
        std::ranges::sort(entries, {}, &Entry::key);
        std::ostringstream source;
        write_source(source, entries);
        std::ofstream(argv[1], std::ios::binary) << source.str();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "embed_assets: %s\n", e.what());
        return 1;
    }
    return 0;
}
