// lorvane.exe: the desktop program on Windows (WebView2). Reads no arguments;
// a windowed program with no console.
#include "common/log.hpp"
#include "main/desktop.hpp"

#include <windows.h>

#include <objbase.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    lorvane::log::install();
    // The web view's objects live in a single-threaded apartment on this thread.
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
        lorvane::desktop::fatal("COM could not be initialised");
    }
    const int code = lorvane::desktop::run(lorvane::shell::shell_plugin(), "Windows");
    CoUninitialize();
    return code;
}
