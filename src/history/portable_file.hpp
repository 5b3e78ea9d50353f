// A capture as Lorvane's own capture file (docs/CAPTURE-FORMAT.md; read by
// frames/portable_capture), and writing a file at a path the user chose.
#pragma once

#include "history/export_csv.hpp"
#include "history/history.hpp"

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace lorvane::history {

// The whole file: the first line, the facts, the sensors, then the frames as
// capture_csv writes them. The same capture gives the same bytes.
std::string portable_capture_text(const Capture& capture);

// Writes `text` to `path`: never through a link at `path` (Kind::link), and over
// an existing file only when `replace` says so (then whole or not at all: the new
// text is written beside it and moved over it).
[[nodiscard]] std::expected<void, ExportError> write_file_at(const std::filesystem::path& path, std::string_view text,
                                                             bool replace);

} // namespace lorvane::history
