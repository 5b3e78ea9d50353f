// Data generated at build time: the page's build output and the window icon.
#pragma once

#include "shell/assets.hpp"

#include <span>
#include <string_view>

namespace lorvane::shell {

FileTable page_files() noexcept;
// The HTML files' inline <script> and <style> elements.
std::span<const std::string_view> page_inline_script_hashes() noexcept;
std::span<const std::string_view> page_inline_style_hashes() noexcept;
std::span<const unsigned char> window_icon_rgba() noexcept; // 32 x 32 RGBA

} // namespace lorvane::shell
