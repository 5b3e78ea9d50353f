// Which addresses the link opener hands to the desktop's default handler,
// and when: once for each click of the user on a link to that address.
// is_openable_address is pure (any thread); a LinkClickGate belongs to the
// window's thread.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace lorvane::shell {

// The address matches ^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+ : mail,
// telephone and web addresses only, never a local file or a script address.
bool is_openable_address(std::string_view address);

// What lets an address be opened: the user's own click (from the display,
// never from a script) on a link to that address, used at most once and
// within a second. The page's script cannot fake either part. Each backend
// feeds it from what its engine vouches for: WebKitGTK the window's input
// events and the engine's hit test (pointer_over, clicked), WebView2 the
// engine's new-window request marked as the user's (followed). A script that
// asks after the user clicked something else, asks for another address, or
// asks twice, opens nothing.
class LinkClickGate {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr auto fresh = std::chrono::seconds(1);

    // The link under the pointer (its address), or none, as the engine reports it.
    void pointer_over(std::optional<std::string> link);
    // A click of the user's primary button in the window: on the link under the pointer, if any.
    void clicked(Clock::time_point at);
    // The engine's word that the user's own click followed a link to `address`.
    void followed(std::string address, Clock::time_point at);
    // Whether `address` may be opened now; a yes uses the click up.
    bool take(std::string_view address, Clock::time_point now);

private:
    std::optional<std::string> m_under_pointer;
    std::optional<std::string> m_clicked_link;
    Clock::time_point m_clicked_at;
};

} // namespace lorvane::shell
