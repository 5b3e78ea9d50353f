// lorvane: the desktop program. Start-up only: logger, shell, the "shell"
// plug-in, the command handler, the start-up hook, the configuration, then the
// GTK loop on the main thread until the window closes. Reads one argument,
// --version, answered before anything starts.
#include "commands/command_table.hpp"
#include "common/log.hpp"
#include "game_detect/watcher.hpp"
#include "lorvane/version.hpp"
#include "shell/webkitgtk/app.hpp"

#include <spdlog/spdlog.h>

#include <cstdio>
#include <cstdlib>
#include <stop_token>
#include <string_view>
#include <system_error>
#include <thread>

namespace {

[[noreturn]] void fatal(const std::string& message) {
    std::fprintf(stderr, "lorvane: fatal: %s\n", message.c_str());
    std::exit(EXIT_FAILURE);
}

// The start-up hook: the game watcher on a thread of its own, then the start line.
void on_started(lorvane::shell::webkitgtk::AppHandle app) {
    try {
        std::thread([app]() mutable { lorvane::game_detect::run_game_watcher(app, std::stop_token{}); }).detach();
    } catch (const std::system_error& e) {
        fatal(std::string("failed to spawn thread: ") + e.what());
    }
    lorvane::log::get(lorvane::log::root).info("Lorvane Desktop started (Linux)");
}

int run_application(const lorvane::Dispatcher& dispatcher) {
    namespace gtk = lorvane::shell::webkitgtk;
    gtk::Builder builder;
    builder.plugin(gtk::shell_plugin()).invoke_handler(dispatcher).setup(on_started);
    auto app = builder.build(lorvane::shell::make_context());
    if (!app) {
        fatal("error while running the application: " + app.error());
    }
    return app->run();
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string_view(argv[1]) == "--version") {
        std::puts("lorvane " LORVANE_VERSION_TEXT);
        return EXIT_SUCCESS;
    }
    lorvane::log::install();
    int code = 0;
    {
        // Held for the program's life; destroying it ends a running capture.
        const lorvane::Dispatcher dispatcher = lorvane::make_dispatcher();
        code = run_application(dispatcher);
    }
    // The detached watcher may still be scanning or logging: leave without
    // running static destructors under it.
    spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& logger) { logger->flush(); });
    std::fflush(nullptr);
    std::_Exit(code);
}
