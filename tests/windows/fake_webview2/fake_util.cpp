/*
 * Gives the fake its log, its string conversions and its delayed steps. record appends one JSON
 * line per call to the file named by an environment variable, and does nothing while that is
 * unset. later and on_timer share one map from timer id to step, so a step runs once, on the
 * thread that scheduled it, and only while that thread dispatches messages.
 */
#include "fake.hpp"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

namespace lorvane::fake {
namespace {

std::map<UINT_PTR, std::function<void()>>& pending() {
    static std::map<UINT_PTR, std::function<void()>> steps;
    return steps;
}

void CALLBACK on_timer(HWND, UINT, UINT_PTR id, DWORD) {
    // A Win32 timer repeats until killed, so it ends here before a step that pumps messages could
    // see it fire again.
    KillTimer(nullptr, id);
    // Taken out of the map before it runs, so the step may call later itself.
    auto node = pending().extract(id);
    if (!node.empty()) {
        node.mapped()();
    }
}

} // namespace

void record(const json& line) {
    const char* path = std::getenv("LORVANE_FAKE_WEBVIEW2_LOG");
    if (path == nullptr) {
        return;
    }
    if (FILE* out = std::fopen(path, "ab")) {
        const std::string text = line.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
        std::fwrite(text.data(), 1, text.size(), out);
        std::fclose(out);
    }
}

std::string narrow(const wchar_t* text) {
    if (text == nullptr) {
        return {};
    }
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    // With -1 the size counts the terminator: "abc" gives 4, and the string holds 3.
    std::string out(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    return out;
}

std::wstring widen(std::string_view text) {
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

LPWSTR co_string(std::string_view text) {
    const std::wstring wide = widen(text);
    auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((wide.size() + 1) * sizeof(wchar_t)));
    std::copy(wide.begin(), wide.end(), out);
    out[wide.size()] = L'\0';
    return out;
}

void later(unsigned milliseconds, std::function<void()> step) {
    const UINT_PTR id = SetTimer(nullptr, 0, milliseconds, on_timer);
    pending().emplace(id, std::move(step));
}

} // namespace lorvane::fake
