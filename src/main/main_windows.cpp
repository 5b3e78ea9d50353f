// lorvane.exe: the desktop program on Windows. Start-up only: logger, shell,
// the "shell" plug-in, the command handler, the start-up hook, the
// configuration, then the message loop on the main thread until the window
// closes. Reads no arguments; a windowed program with no console.
#include "commands/command_table.hpp"
#include "common/log.hpp"
#include "game_detect/watcher.hpp"
#include "shell/webview2/app.hpp"

#include <spdlog/spdlog.h>

#include <windows.h>

#include <objbase.h>

#include <cstdio>
#include <cstdlib>
#include <stop_token>
#include <system_error>
#include <thread>

namespace {

[[noreturn]] void fatal(const std::string& message) {
    std::fprintf(stderr, "lorvane: fatal: %s\n", message.c_str());
    std::fflush(stderr);
    std::exit(EXIT_FAILURE);
}

// The start-up hook: the game watcher on a thread of its own, then the start line.
void on_started(lorvane::shell::webview2::AppHandle app) {
    try {
        std::thread([app]() mutable { lorvane::game_detect::run_game_watcher(app, std::stop_token{}); }).detach();
    } catch (const std::system_error& e) {
        fatal(std::string("failed to spawn thread: ") + e.what());
    }
    lorvane::log::get(lorvane::log::root).info("Lorvane Desktop started (Windows)");
}

int run_application(const lorvane::Dispatcher& dispatcher) {
    namespace wv = lorvane::shell::webview2;
    wv::Builder builder;
    builder.plugin(wv::shell_plugin()).invoke_handler(dispatcher).setup(on_started);
    auto app = builder.build(lorvane::shell::make_context());
    if (!app) {
        fatal("error while running the application: " + app.error());
    }
    return app->run();
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    lorvane::log::install();
    // The web view's objects live in a single-threaded apartment on this thread.
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
        fatal("COM could not be initialised");
    }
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
