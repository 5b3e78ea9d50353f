// The content-security policy the scheme handler sends with every page file:
// scripts, styles, images and fonts from the program's own origin only; the
// page's inline <script> and <style> elements allowed one by one by their
// hashes (never 'unsafe-inline', and no inline handlers or style attributes,
// so never 'unsafe-hashes'); no connections, frames, objects or workers from
// elsewhere; no <base> and no form submissions. Pure; any thread.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace lorvane::shell {

// `inline_scripts` and `inline_styles`: the "sha256-…" hashes of the page's
// inline <script> and <style> elements (computed when the page is built).
std::string content_security_policy(std::span<const std::string_view> inline_scripts,
                                    std::span<const std::string_view> inline_styles);

} // namespace lorvane::shell
