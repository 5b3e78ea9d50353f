// The program's own origin and the navigation lock: only pages served by the
// program may load in the window or call commands. Pure; any thread.
#pragma once

#include <string_view>

namespace lorvane::shell {

#ifdef _WIN32
// WebView2 hands the program requests of http(s) origins only; a host under
// .localhost never reaches the network.
inline constexpr std::string_view scheme = "https";
inline constexpr std::string_view own_host = "lorvane.localhost";
inline constexpr std::string_view start_address = "https://lorvane.localhost/";
#else
inline constexpr std::string_view scheme = "lorvane";
inline constexpr std::string_view own_host = "localhost";
// The address the window opens with.
inline constexpr std::string_view start_address = "lorvane://localhost/";
#endif

// True when `uri` is the program's origin ("lorvane://localhost"; on Windows
// "https://lorvane.localhost") followed by nothing, '/', '?' or '#'
// (scheme and host compared without regard to letter case).
bool is_own_origin(std::string_view uri) noexcept;

enum class NavigationVerdict {
    allow,           // the program's own page
    open_externally, // a link the user followed to an openable address: the system browser shows it
    refuse,          // anything else stays out of the window
};

// `user_link` is true when the navigation comes from the user following a link.
NavigationVerdict decide_navigation(std::string_view uri, bool user_link);

} // namespace lorvane::shell
