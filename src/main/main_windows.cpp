// lorvane.exe: the desktop program on Windows (WebView2). Reads no arguments;
// a windowed program with no console.
#include "common/log.hpp"
#include "common/win32/com.hpp"
#include "main/desktop.hpp"

#include <windows.h>

#include <objbase.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    lorvane::log::install();
    // The web view's objects live in a single-threaded apartment on this
    // thread (another kind already there would be no use: it is a failure).
    const lorvane::win32::ComApartment apartment(COINIT_APARTMENTTHREADED);
    if (FAILED(apartment.result())) {
        lorvane::desktop::fatal("COM could not be initialised");
    }
    return lorvane::desktop::run(lorvane::shell::shell_plugin(), "Windows");
}
