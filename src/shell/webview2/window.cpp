// The window `main`: a top-level window sized from the configuration whose
// client area the web view fills.
#include "common/log.hpp"
#include "shell/webview2/state.hpp"

#include <memory>
#include <vector>

namespace lorvane::shell {
namespace {

// Opens the top-level window and routes its messages to the AppState whose address is kept in the
// window's user data. open_main_window creates the window, stores that address, and only then
// hands the window to the hub and registers the capture hotkey. Scripts and answers come in as
// heap strings in a message's lparam, which the procedure takes over and frees. WM_DESTROY takes
// the set-up apart and ends the message loop; fail_start leaves by the same way when a window
// exists.
constexpr const wchar_t* window_class = L"LorvaneMainWindow";
constexpr DWORD window_style = WS_OVERLAPPEDWINDOW;

// The outer size that gives `width` x `height` of client area.
SIZE outer_size(int width, int height) {
    // The rectangle starts at the origin and grows outwards by the frame, so left and top turn
    // negative and only the differences give the full size. FALSE: the window has no menu bar.
    RECT rect{0, 0, width, height};
    AdjustWindowRectEx(&rect, window_style, FALSE, 0);
    return {rect.right - rect.left, rect.bottom - rect.top};
}

// The configuration's straight RGBA pixels as an icon (BGRA with its own alpha).
HICON make_icon(const WindowIcon& icon) {
    const auto pixels = static_cast<std::size_t>(icon.width) * static_cast<std::size_t>(icon.height);
    // Four bytes a pixel or no icon: 16 x 16 needs exactly 1024. A null icon is no error, as the
    // class then shows the system's default one.
    if (icon.width <= 0 || icon.rgba.size() != pixels * 4) {
        return nullptr;
    }
    std::vector<unsigned char> bgra(icon.rgba.begin(), icon.rgba.end());
    for (std::size_t i = 0; i < pixels; ++i) {
        // Swaps red and blue; green and alpha keep their places.
        std::swap(bgra[i * 4], bgra[i * 4 + 2]);
    }
    HBITMAP color = CreateBitmap(icon.width, icon.height, 1, 32, bgra.data());
    // Zero bits mask nothing out, so the alpha of the colour bitmap decides what shows.
    const std::vector<unsigned char> mask_bits(pixels / 8 + 64, 0);
    HBITMAP mask = CreateBitmap(icon.width, icon.height, 1, 1, mask_bits.data());
    ICONINFO info{TRUE, 0, 0, mask, color};
    HICON result = CreateIconIndirect(&info);
    // CreateIconIndirect copies both bitmaps, so ours are deleted whether or not it succeeded.
    DeleteObject(color);
    DeleteObject(mask);
    return result;
}

void fit_view(const AppState& state) {
    // WM_SIZE can come before the web view has been made; there is nothing to fit then.
    if (state.controller) {
        RECT client{};
        GetClientRect(state.window, &client);
        state.controller->put_Bounds(client);
    }
}

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // Null for the messages sent from within CreateWindowExW, since open_main_window stores the
    // address only after that returns.
    auto* state = reinterpret_cast<AppState*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (state == nullptr) {
        return DefWindowProcW(window, message, wparam, lparam);
    }
    switch (message) {
    case WM_SIZE:
        fit_view(*state);
        return 0;
    case WM_GETMINMAXINFO: {
        // The configured minimum is a client size, but ptMinTrackSize counts the frame too.
        const SIZE minimum = outer_size(state->context.window.min_width, state->context.window.min_height);
        reinterpret_cast<MINMAXINFO*>(lparam)->ptMinTrackSize = {minimum.cx, minimum.cy};
        return 0;
    }
    case deliver_event_message: {
        // Takes ownership of the string: whoever sent the message must neither use nor free it
        // once it is delivered.
        const std::unique_ptr<std::string> script(reinterpret_cast<std::string*>(lparam));
        run_script(*state, *script);
        return 0;
    }
    case deliver_answer_message: {
        // Owned before the view is looked at, so the answer is freed even when the view is gone
        // and nothing is posted.
        const std::unique_ptr<std::string> answer(reinterpret_cast<std::string*>(lparam));
        if (state->view) {
            state->view->PostWebMessageAsJson(widen(*answer).c_str());
        }
        return 0;
    }
    case WM_HOTKEY:
        on_capture_hotkey(*state);
        return 0;
    case WM_DESTROY:
        unregister_capture_hotkey(*state);
        state->hub->attach(nullptr);
        if (state->controller) {
            // Close comes before the references are dropped, as it needs the controller.
            state->controller->Close();
        }
        state->view.reset();
        state->controller.reset();
        // With this null, a later fail_start posts the quit itself instead of destroying a dead
        // window.
        state->window = nullptr;
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(window, message, wparam, lparam);
    }
}

} // namespace

std::expected<void, std::string> open_main_window(AppState& state) {
    const auto& config = state.context.window;
    if (config.label.empty()) {
        return std::unexpected("the configuration has no window");
    }
    HINSTANCE instance = GetModuleHandleW(nullptr);
    state.icon = make_icon(state.context.icon);
    WNDCLASSEXW klass{};
    klass.cbSize = sizeof(klass);
    klass.lpfnWndProc = window_procedure;
    klass.hInstance = instance;
    klass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    klass.hIcon = state.icon;
    klass.hIconSm = state.icon;
    klass.lpszClassName = window_class;
    // A class registered earlier in this process is used again; any other failure ends the start.
    if (RegisterClassExW(&klass) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        return std::unexpected("cannot register the window class (error " + std::to_string(GetLastError()) + ")");
    }
    const SIZE size = outer_size(config.width, config.height);
    const std::wstring title = widen(config.title);
    // CW_USEDEFAULT: the system places the window, it is not centred.
    state.window = CreateWindowExW(0, window_class, title.c_str(), window_style, CW_USEDEFAULT, CW_USEDEFAULT, size.cx,
                                   size.cy, nullptr, nullptr, instance, nullptr);
    if (state.window == nullptr) {
        return std::unexpected("cannot create the window (error " + std::to_string(GetLastError()) + ")");
    }
    // Only the address is kept, so `state` must stay where it is for as long as the window lives.
    SetWindowLongPtrW(state.window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&state));
    state.hub->attach(state.window);
    register_capture_hotkey(state);
    if (config.visible) {
        ShowWindow(state.window, SW_SHOWNORMAL);
        UpdateWindow(state.window);
    }
    return {};
}

void fail_start(AppState& state, const std::string& message) {
    log::get(log::root).critical("failed to create the web view: {}", message);
    // WM_DESTROY posts a quit code of 0, so on that path this field alone records the failure.
    state.exit_code = 1;
    if (state.window != nullptr) {
        DestroyWindow(state.window); // its WM_DESTROY ends the loop
    } else {
        PostQuitMessage(1);
    }
}

} // namespace lorvane::shell
