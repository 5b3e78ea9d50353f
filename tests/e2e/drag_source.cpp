// A small window to drag files from, as a file manager offers them
// (text/uri-list), for the test of dropping files on the real window.
// usage: drag_source X Y FILE...  (a 160x160 window at X,Y; "ready" once shown)
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<std::string> uris;

void on_drag_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer) {
    std::vector<gchar*> list;
    for (auto& uri : uris) {
        list.push_back(uri.data());
    }
    list.push_back(nullptr);
    gtk_selection_data_set_uris(data, list.data());
}

gboolean on_shown(GtkWidget*, GdkEvent*, gpointer) {
    std::puts("ready");
    std::fflush(stdout);
    return FALSE;
}

} // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    if (argc < 4) {
        std::fputs("usage: drag_source X Y FILE...\n", stderr);
        return 2;
    }
    for (int i = 3; i < argc; ++i) {
        g_autofree char* uri = g_filename_to_uri(argv[i], nullptr, nullptr);
        if (uri == nullptr) {
            std::fprintf(stderr, "drag_source: %s is not an absolute path\n", argv[i]);
            return 2;
        }
        uris.emplace_back(uri);
    }
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(window), 160, 160);
    gtk_window_move(GTK_WINDOW(window), std::atoi(argv[1]), std::atoi(argv[2]));
    GtkWidget* box = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(box), gtk_label_new("files"));
    gtk_container_add(GTK_CONTAINER(window), box);
    GtkTargetEntry target{const_cast<gchar*>("text/uri-list"), 0, 0};
    gtk_drag_source_set(box, GDK_BUTTON1_MASK, &target, 1, GDK_ACTION_COPY);
    g_signal_connect(box, "drag-data-get", G_CALLBACK(on_drag_data_get), nullptr);
    g_signal_connect(window, "map-event", G_CALLBACK(on_shown), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
