#include "shell/events.hpp"
#include "common/log.hpp"
#include "shell/webkitgtk/state.hpp"

#include <memory>

namespace lorvane::shell {
namespace {

struct Delivery {
    std::shared_ptr<EventHub> hub;
    std::string script;
};

} // namespace

bool EventHub::emit(std::string_view event, const Json& payload) noexcept {
    if (!m_open.load()) {
        return false;
    }
    try {
        auto script = event_script(event, payload);
        if (!script) {
            log::get(log::root).debug("event {} not sent: {}", event, script.error());
            return false;
        }
        // The view lives on the main thread: an idle source always runs there,
        // whichever thread queues it.
        // The source owns the delivery; GLib hands it back to be freed.
        auto delivery = std::make_unique<Delivery>(shared_from_this(), std::move(*script));
        g_idle_add_full(G_PRIORITY_DEFAULT, &EventHub::deliver, delivery.release(),
                        [](gpointer data) { const std::unique_ptr<Delivery> owned(static_cast<Delivery*>(data)); });
        return true;
    } catch (...) {
        return false;
    }
}

void EventHub::attach(WebKitWebView* view) noexcept {
    m_view = view;
    m_open.store(view != nullptr);
}

gboolean EventHub::deliver(gpointer data) {
    const auto& delivery = *static_cast<Delivery*>(data);
    if (delivery.hub->m_view != nullptr) {
        webkit_web_view_evaluate_javascript(delivery.hub->m_view, delivery.script.c_str(),
                                            static_cast<gssize>(delivery.script.size()), nullptr, nullptr, nullptr,
                                            nullptr, nullptr);
    }
    return G_SOURCE_REMOVE;
}

} // namespace lorvane::shell
