// Built-in page files: Brotli-compressed bytes compiled into the program,
// found by the serving rule and inflated per request. Pure; any thread.
#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace lorvane::shell {

struct EmbeddedFile {
    std::string_view path;               // from the page root, with a leading '/'
    std::span<const unsigned char> data; // Brotli stream
    std::size_t size = 0;                // bytes once inflated
};

// The table is sorted by path (the build tool writes it so).
using FileTable = std::span<const EmbeddedFile>;

// The file exactly at `path`, or nullptr.
const EmbeddedFile* find_file(FileTable table, std::string_view path) noexcept;

// The file served for a request path: empty or "/" means "/index.html"; then
// the path as it is, the path + ".html", the path + "/index.html", and at last
// "/index.html". nullptr only when the table has no "/index.html".
const EmbeddedFile* resolve_request(FileTable table, std::string_view request_path) noexcept;

// The content type by extension ("text/html" for .html, "text/javascript" for .js, ...).
std::string_view content_type(std::string_view path) noexcept;

// The inflated bytes of `file`; an error when the stream is damaged or its
// length differs from the recorded size.
[[nodiscard]] std::expected<std::string, std::string> inflate(const EmbeddedFile& file);

} // namespace lorvane::shell
