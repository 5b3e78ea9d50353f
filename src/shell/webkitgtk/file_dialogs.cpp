// The file dialogs (shell/file_dialog.hpp) as GTK's file chooser, modal on the
// window: its own loop keeps the window painted and the page's other calls
// answered while the user chooses. And files dropped on the window: their
// paths reach the page as the event "files-dropped".
#include "common/log.hpp"
#include "shell/file_dialog.hpp"
#include "shell/webkitgtk/state.hpp"

#include <vector>

namespace lorvane::shell {
namespace {

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
    if (filters.empty()) {
        return;
    }
    for (const auto& wanted : filters) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, wanted.name.c_str());
        for (const auto& extension : wanted.extensions) {
            // GTK's patterns match case-sensitively; files from Windows are often upper case.
            std::string pattern = "*.";
            for (const char c : extension) {
                const char lower = g_ascii_tolower(c);
                const char upper = g_ascii_toupper(c);
                pattern += lower == upper ? std::string(1, c) : std::string{'[', lower, upper, ']'};
            }
            gtk_file_filter_add_pattern(filter, pattern.c_str());
        }
        gtk_file_chooser_add_filter(chooser, filter);
    }
    GtkFileFilter* all = gtk_file_filter_new();
    gtk_file_filter_set_name(all, "所有文件");
    gtk_file_filter_add_pattern(all, "*");
    gtk_file_chooser_add_filter(chooser, all);
}

std::expected<Json, std::string> run_file_dialog(AppState& state, const FileDialogRequest& request) {
    const auto action = request.save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN;
    const char* fallback_title = request.save ? "保存文件" : "打开文件";
    const char* title = request.title.empty() ? fallback_title : request.title.c_str();
    GtkWidget* dialog =
        gtk_file_chooser_dialog_new(title, state.window != nullptr ? GTK_WINDOW(state.window) : nullptr, action, "取消",
                                    GTK_RESPONSE_CANCEL, request.save ? "保存" : "打开", GTK_RESPONSE_ACCEPT, nullptr);
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    if (request.save) {
        // The user is asked before a file is replaced; the page then replaces it.
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        gtk_file_chooser_set_current_name(chooser, request.file_name.c_str());
        if (const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD); downloads != nullptr) {
            gtk_file_chooser_set_current_folder(chooser, downloads);
        }
    }
    add_filters(chooser, request.filters);
    answer_file_dialog_for_tests(dialog);
    const int response = gtk_dialog_run(GTK_DIALOG(dialog));
    g_autofree char* chosen = response == GTK_RESPONSE_ACCEPT ? gtk_file_chooser_get_filename(chooser) : nullptr;
    gtk_widget_destroy(dialog);
    if (chosen == nullptr) {
        return file_dialog_answer(nullptr);
    }
    const std::string path(chosen);
    return file_dialog_answer(&path);
}

// GTK offers a drop's data while the pointer moves over the view (the engine
// asks for it to tell the page what is dragged), and again on the drop; the
// paths are taken only once the user lets go.
void emit_dropped(AppState& state, const std::vector<std::string>& paths) {
    Json list = Json::array();
    for (const auto& path : paths) {
        if (auto answer = file_dialog_answer(&path); answer) {
            list.push_back(std::move(*answer));
        } else {
            log::get(log::root).info("a dropped file was not passed on: {}", answer.error());
        }
    }
    if (!list.empty()) {
        state.hub->emit("files-dropped", Json{{"paths", std::move(list)}});
    }
}

FileDrop drag_of(GdkDragContext* context, bool dropped) {
    return {.context = GObjectPtr<GdkDragContext>(GDK_DRAG_CONTEXT(g_object_ref(context))),
            .paths = {},
            .dropped = dropped};
}

void on_drag_data_received(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint,
                           gpointer user) {
    auto& state = *static_cast<AppState*>(user);
    if (state.drop.context.get() != context) {
        state.drop = drag_of(context, false);
    }
    g_auto(GStrv) uris = gtk_selection_data_get_uris(data);
    if (uris == nullptr) {
        return;
    }
    state.drop.paths.clear();
    for (const char* const* uri = uris; *uri != nullptr; ++uri) {
        g_autofree char* path = g_filename_from_uri(*uri, nullptr, nullptr);
        if (path != nullptr) {
            state.drop.paths.emplace_back(path);
        }
    }
    if (state.drop.dropped) {
        emit_dropped(state, state.drop.paths);
        state.drop = {};
    }
}

gboolean on_drag_drop(GtkWidget*, GdkDragContext* context, gint, gint, guint, gpointer user) {
    auto& state = *static_cast<AppState*>(user);
    if (state.drop.context.get() == context && !state.drop.paths.empty()) {
        emit_dropped(state, state.drop.paths);
        state.drop = {};
    } else {
        // The data comes after the drop: take it when it does.
        state.drop = drag_of(context, true);
    }
    return FALSE; // the engine goes on with its own handling (the page ignores file drops)
}

} // namespace

ShellOperations file_dialog_operations(AppState& state) {
    return make_file_dialog_operations(
        [&state](const FileDialogRequest& request) { return run_file_dialog(state, request); });
}

void connect_file_drop(WebKitWebView* view, AppState& state) {
    g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data_received), &state);
    g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), &state);
}

} // namespace lorvane::shell
