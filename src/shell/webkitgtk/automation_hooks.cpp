// Test builds only: WebDriver (WebKitWebDriver) may drive the window `main`,
// and a test may answer the file dialogs, which WebDriver cannot reach.
#include "common/log.hpp"
#include "shell/webkitgtk/state.hpp"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

namespace lorvane::shell {
namespace {

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
    return static_cast<AppState*>(data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    const auto& state = *static_cast<AppState*>(data);
    g_autoptr(WebKitApplicationInfo) info = webkit_application_info_new();
    webkit_application_info_set_name(info, state.context.identity.product_name.c_str());
    webkit_application_info_set_version(info, 0, 1, 0);
    webkit_automation_session_set_application_info(session, info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), data);
}

// A dialog being answered: the path to choose, and how long to try.
struct DialogAnswer {
    GtkWidget* dialog; // a reference of ours
    std::string path;
    std::chrono::steady_clock::time_point deadline;
    bool chosen = false;
};

// Chooses the answer in the real dialog, then presses its button once the
// chooser holds it (it loads the folder in the background first).
gboolean answer_tick(gpointer data) {
    auto& answer = *static_cast<DialogAnswer*>(data);
    if (!gtk_widget_get_visible(answer.dialog)) {
        // Not shown yet, or gone after the answer.
        return !answer.chosen && std::chrono::steady_clock::now() < answer.deadline ? G_SOURCE_CONTINUE
                                                                                    : G_SOURCE_REMOVE;
    }
    auto* chooser = GTK_FILE_CHOOSER(answer.dialog);
    if (answer.path.empty()) {
        gtk_dialog_response(GTK_DIALOG(answer.dialog), GTK_RESPONSE_CANCEL);
        return G_SOURCE_REMOVE;
    }
    if (!answer.chosen) {
        answer.chosen = true;
        if (gtk_file_chooser_get_action(chooser) == GTK_FILE_CHOOSER_ACTION_SAVE) {
            g_autofree char* folder = g_path_get_dirname(answer.path.c_str());
            g_autofree char* name = g_path_get_basename(answer.path.c_str());
            gtk_file_chooser_set_current_folder(chooser, folder);
            gtk_file_chooser_set_current_name(chooser, name);
        } else {
            gtk_file_chooser_set_filename(chooser, answer.path.c_str());
        }
        return G_SOURCE_CONTINUE;
    }
    g_autofree char* now = gtk_file_chooser_get_filename(chooser);
    if (now != nullptr && answer.path == now) {
        gtk_dialog_response(GTK_DIALOG(answer.dialog), GTK_RESPONSE_ACCEPT);
        return G_SOURCE_REMOVE;
    }
    if (std::chrono::steady_clock::now() > answer.deadline) {
        log::get(log::root).warn("the test's answer {} could not be chosen in the file dialog", answer.path);
        gtk_dialog_response(GTK_DIALOG(answer.dialog), GTK_RESPONSE_CANCEL);
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

} // namespace

// LORVANE_TEST_FILE_DIALOG names a file whose first line is the path to choose
// (empty: cancel); read when each dialog opens, so a test can change it.
void answer_file_dialog_for_tests(GtkWidget* dialog) {
    const char* file = std::getenv("LORVANE_TEST_FILE_DIALOG");
    if (file == nullptr) {
        return;
    }
    std::string path;
    std::ifstream in(file);
    std::getline(in, path);
    constexpr auto patience = std::chrono::seconds(30);
    auto answer = std::make_unique<DialogAnswer>(DialogAnswer{.dialog = GTK_WIDGET(g_object_ref(dialog)),
                                                              .path = path,
                                                              .deadline = std::chrono::steady_clock::now() + patience});
    // GLib owns the answer until the source ends.
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, 50, answer_tick, answer.release(), +[](gpointer data) {
            const std::unique_ptr<DialogAnswer> done(static_cast<DialogAnswer*>(data));
            g_object_unref(done->dialog);
        });
}

bool automation_controls_views() noexcept {
    return true;
}

void enable_automation(WebKitWebContext* context, AppState& state) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), &state);
}

} // namespace lorvane::shell
