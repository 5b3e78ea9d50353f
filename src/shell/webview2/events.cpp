// Events from any thread to the page: the delivery is posted to the window,
// whose thread runs the event script in the web view.
#include "shell/events.hpp"
#include "common/log.hpp"
#include "shell/webview2/state.hpp"

#include <memory>

namespace lorvane::shell {

bool EventHub::emit(std::string_view event, const Json& payload) noexcept {
    try {
        auto script = event_script(event, payload);
        if (!script) {
            log::get(log::root).debug("event {} not sent: {}", event, script.error());
            return false;
        }
        return post(deliver_event_message, std::make_unique<std::string>(std::move(*script)));
    } catch (...) {
        return false;
    }
}

bool EventHub::post(UINT message, std::unique_ptr<std::string> text) noexcept {
    const std::scoped_lock lock(m_lock);
    if (m_window == nullptr) {
        return false;
    }
    // The window's procedure owns the text once the message is posted.
    std::string* const handed = text.release();
    if (!PostMessageW(m_window, message, 0, reinterpret_cast<LPARAM>(handed))) {
        text.reset(handed);
        return false;
    }
    // NOLINTNEXTLINE(clang-analyzer-cplusplus.NewDeleteLeaks): the window procedure frees it
    return true;
}

void EventHub::attach(HWND window) noexcept {
    const std::scoped_lock lock(m_lock);
    m_window = window;
}

void run_script(AppState& state, const std::string& script) {
    if (state.view) {
        state.view->ExecuteScript(widen(script).c_str(), nullptr);
    }
}

} // namespace lorvane::shell
