// Release builds: nothing outside the program can drive the window.
#include "shell/webkitgtk/state.hpp"

namespace lorvane::shell {

bool automation_controls_views() noexcept {
    return false;
}

void enable_automation(WebKitWebContext*, AppState&) {}

void answer_file_dialog_for_tests(GtkWidget*) {}

} // namespace lorvane::shell
