// lorvane-snap: saves a PNG of the X display once it shows what is awaited.
// The wait looks at pixels only (at least N pixels of one exact colour), so
// the program under watch needs no hooks of its own.
// usage: lorvane-snap OUTPUT.png [--colour RRGGBB --min-pixels N] [--timeout SECONDS]
// Prints "shown_at_ms=<Unix time in ms>" when the wait ended; exit 1 on time-out
// (the picture is saved all the same), 2 on bad usage or no display.
#include <gdk/gdk.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

struct Options {
    std::string output;
    unsigned colour = 0;
    long min_pixels = 0;
    double timeout_s = 30;
};

long count_colour(GdkPixbuf* pixbuf, unsigned colour) {
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    long count = 0;
    for (int y = 0; y < gdk_pixbuf_get_height(pixbuf); ++y) {
        const guchar* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
        for (int x = 0; x < gdk_pixbuf_get_width(pixbuf); ++x) {
            const guchar* p = row + static_cast<std::ptrdiff_t>(x) * channels;
            count += (static_cast<unsigned>(p[0]) << 16 | static_cast<unsigned>(p[1]) << 8 | p[2]) == colour;
        }
    }
    return count;
}

GdkPixbuf* grab() {
    GdkWindow* root = gdk_get_default_root_window();
    return gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
}

bool parse(int argc, char** argv, Options& options) {
    if (argc < 2) {
        return false;
    }
    options.output = argv[1];
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        if (key == "--colour") {
            options.colour = static_cast<unsigned>(std::strtoul(argv[i + 1], nullptr, 16));
        } else if (key == "--min-pixels") {
            options.min_pixels = std::strtol(argv[i + 1], nullptr, 10);
        } else if (key == "--timeout") {
            options.timeout_s = std::strtod(argv[i + 1], nullptr);
        } else {
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse(argc, argv, options) || !gdk_init_check(nullptr, nullptr)) {
        std::fputs("usage: lorvane-snap OUTPUT.png [--colour RRGGBB --min-pixels N] [--timeout SECONDS]"
                   " (needs an X display)\n",
                   stderr);
        return 2;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(options.timeout_s);
    GdkPixbuf* shot = grab();
    bool shown =
        options.min_pixels == 0 || (shot != nullptr && count_colour(shot, options.colour) >= options.min_pixels);
    while (!shown && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        g_clear_object(&shot);
        shot = grab();
        shown = shot != nullptr && count_colour(shot, options.colour) >= options.min_pixels;
    }
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    if (shown) {
        std::printf("shown_at_ms=%lld\n",
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count()));
    }
    if (shot == nullptr || !gdk_pixbuf_save(shot, options.output.c_str(), "png", nullptr, nullptr)) {
        std::fprintf(stderr, "lorvane-snap: could not save %s\n", options.output.c_str());
        return 2;
    }
    g_object_unref(shot);
    return shown ? 0 : 1;
}
