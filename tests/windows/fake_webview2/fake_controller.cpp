// The controller and the settings: what the program sets is recorded.
#include "fake.hpp"

namespace lorvane::fake {
namespace {

using Token = api::EventRegistrationToken;
// Fills in an interface method that the tests do not need: without a definition for each pure
// virtual method the class would stay abstract and could not be created. Calls are neither
// recorded nor given an out value. The variadic part carries the parameter types and may be empty,
// as for NotifyParentWindowPositionChanged.
#define LORVANE_FAKE_UNUSED(name, ...)                                                                                 \
    HRESULT STDMETHODCALLTYPE name(__VA_ARGS__) override {                                                             \
        return E_NOTIMPL;                                                                                              \
    }

// Keeps no visibility or bounds of its own: a setter that matters writes a log line, and the
// matching getter is a stub. Its one piece of state is a counted reference to the view.
class Controller final : public Object<api::ICoreWebView2Controller> {
public:
    explicit Controller(api::ICoreWebView2* view) : m_view(view) { m_view->AddRef(); }
    LORVANE_FAKE_UNUSED(get_IsVisible, BOOL*)
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
        record({{"what", "controller"}, {"visible", visible != FALSE}});
        return S_OK;
    }
    LORVANE_FAKE_UNUSED(get_Bounds, RECT*)
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
        // Only width and height are logged, not the position: a rectangle from (10, 20) to (810,
        // 620) gives the size [800, 600].
        record({{"what", "bounds"}, {"size", {bounds.right - bounds.left, bounds.bottom - bounds.top}}});
        return S_OK;
    }
    LORVANE_FAKE_UNUSED(get_ZoomFactor, double*)
    LORVANE_FAKE_UNUSED(put_ZoomFactor, double)
    LORVANE_FAKE_UNUSED(add_ZoomFactorChanged, api::ICoreWebView2ZoomFactorChangedEventHandler*, Token*)
    LORVANE_FAKE_UNUSED(remove_ZoomFactorChanged, Token)
    LORVANE_FAKE_UNUSED(SetBoundsAndZoomFactor, RECT, double)
    LORVANE_FAKE_UNUSED(MoveFocus, api::COREWEBVIEW2_MOVE_FOCUS_REASON)
    LORVANE_FAKE_UNUSED(add_MoveFocusRequested, api::ICoreWebView2MoveFocusRequestedEventHandler*, Token*)
    LORVANE_FAKE_UNUSED(remove_MoveFocusRequested, Token)
    LORVANE_FAKE_UNUSED(add_GotFocus, api::ICoreWebView2FocusChangedEventHandler*, Token*)
    LORVANE_FAKE_UNUSED(remove_GotFocus, Token)
    LORVANE_FAKE_UNUSED(add_LostFocus, api::ICoreWebView2FocusChangedEventHandler*, Token*)
    LORVANE_FAKE_UNUSED(remove_LostFocus, Token)
    LORVANE_FAKE_UNUSED(add_AcceleratorKeyPressed, api::ICoreWebView2AcceleratorKeyPressedEventHandler*, Token*)
    LORVANE_FAKE_UNUSED(remove_AcceleratorKeyPressed, Token)
    LORVANE_FAKE_UNUSED(get_ParentWindow, HWND*)
    LORVANE_FAKE_UNUSED(put_ParentWindow, HWND)
    LORVANE_FAKE_UNUSED(NotifyParentWindowPositionChanged)
    HRESULT STDMETHODCALLTYPE Close() override {
        // Closing is only noted. The view reference stays until the destructor, so
        // get_CoreWebView2 still works afterwards, and the log shows a close only if the program
        // called it.
        record({{"what", "close"}});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_CoreWebView2(api::ICoreWebView2** view) override {
        // The reference is for the caller, who must release it; the controller's own is separate.
        m_view->AddRef();
        *view = m_view;
        return S_OK;
    }

private:
    ~Controller() override { m_view->Release(); }
    api::ICoreWebView2* m_view;
};

// Makes the getter and setter pair of one setting. #name turns the macro argument into the logged
// name, so put_IsScriptEnabled(FALSE) records the name "IsScriptEnabled" with the value false. The
// getter fails and leaves its out value alone.
#define LORVANE_FAKE_SETTING(name)                                                                                     \
    HRESULT STDMETHODCALLTYPE get_##name(BOOL*) override {                                                             \
        return E_NOTIMPL;                                                                                              \
    }                                                                                                                  \
    HRESULT STDMETHODCALLTYPE put_##name(BOOL value) override {                                                        \
        record({{"what", "setting"}, {"name", #name}, {"value", value != FALSE}});                                     \
        return S_OK;                                                                                                   \
    }

// Holds no values: a setting exists only as the log line its setter wrote, and setting it twice
// writes two lines.
class Settings final : public Object<api::ICoreWebView2Settings> {
public:
    LORVANE_FAKE_SETTING(IsScriptEnabled)
    LORVANE_FAKE_SETTING(IsWebMessageEnabled)
    LORVANE_FAKE_SETTING(AreDefaultScriptDialogsEnabled)
    LORVANE_FAKE_SETTING(IsStatusBarEnabled)
    LORVANE_FAKE_SETTING(AreDevToolsEnabled)
    LORVANE_FAKE_SETTING(AreDefaultContextMenusEnabled)
    LORVANE_FAKE_SETTING(AreHostObjectsAllowed)
    LORVANE_FAKE_SETTING(IsZoomControlEnabled)
    LORVANE_FAKE_SETTING(IsBuiltInErrorPageEnabled)
};

} // namespace

// The caller owns the single starting reference and has to release it; make_controller follows the
// same rule.
api::ICoreWebView2Settings* make_settings() {
    return new Settings();
}
api::ICoreWebView2Controller* make_controller(api::ICoreWebView2* view) {
    return new Controller(view);
}

} // namespace lorvane::fake
