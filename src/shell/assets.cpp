/*
 * Turns a request path into page bytes in separate steps: resolve_request picks a table entry
 * through find_file, inflate unpacks it and content_type names its type. Nothing is cached, so
 * each inflate call decompresses again into a string the caller owns.
 */
#include "shell/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <utility>

namespace lorvane::shell {

const EmbeddedFile* find_file(FileTable table, std::string_view path) noexcept {
    // The binary search relies on the table being sorted by path; it returns the first entry not
    // below `path`, which still has to be compared.
    const auto it = std::ranges::lower_bound(table, path, {}, &EmbeddedFile::path);
    return it != table.end() && it->path == path ? &*it : nullptr;
}

const EmbeddedFile* resolve_request(FileTable table, std::string_view request_path) noexcept {
    static constexpr std::string_view index = "/index.html";
    if (request_path.empty() || request_path == "/") {
        return find_file(table, index);
    }
    std::string path(request_path);
    if (path.front() != '/') {
        path.insert(path.begin(), '/');
    }
    // A request for "settings" tries "/settings", "/settings.html" and "/settings/index.html", in
    // that order.
    for (const std::string_view suffix : {"", ".html", "/index.html"}) {
        if (const auto* file = find_file(table, path + std::string(suffix))) {
            return file;
        }
    }
    return find_file(table, index);
}

std::string_view content_type(std::string_view path) noexcept {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 11> types = {{
        {".html", "text/html"},
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".css", "text/css"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".ico", "image/vnd.microsoft.icon"},
        {".woff2", "font/woff2"},
        {".wasm", "application/wasm"},
        {".txt", "text/plain"},
    }};
    const auto slash = path.rfind('/');
    const auto dot = path.rfind('.');
    // A dot counts only after the last slash, so "/v1.2/readme" has no extension. The comparison
    // below is case-sensitive.
    if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
        const auto extension = path.substr(dot);
        for (const auto& [ext, type] : types) {
            if (extension == ext) {
                return type;
            }
        }
    }
    return "application/octet-stream";
}

std::expected<std::string, std::string> inflate(const EmbeddedFile& file) {
    std::string out(file.size, '\0');
    const std::size_t out_size = out.size();
    // One spare byte lets a stream longer than recorded show up as an error.
    out.push_back('\0');
    std::size_t capacity = out.size();
    // `capacity` goes in as the buffer size and comes back as the bytes written, so a stream
    // shorter than recorded is caught by the same check.
    const auto result = BrotliDecoderDecompress(file.data.size(), file.data.data(), &capacity,
                                                reinterpret_cast<std::uint8_t*>(out.data()));
    if (result != BROTLI_DECODER_RESULT_SUCCESS || capacity != out_size) {
        return std::unexpected("damaged built-in file " + std::string(file.path));
    }
    out.resize(out_size);
    return out;
}

} // namespace lorvane::shell
