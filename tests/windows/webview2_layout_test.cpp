// Our WebView2 declarations against the published interface definitions: for
// every declared interface, the methods in declaration order must be the
// published methods in their published order (a prefix of them, since an
// interface is declared only up to the last method the program uses), and the
// compiler must give each one the vtable slot that order implies.
#include "shell/webview2/webview2_api.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace lorvane {
namespace {

using namespace webview2_api;

// Methods of each interface in vtable order, after IUnknown's three, as
// Microsoft publishes them.
const std::map<std::string, std::vector<std::string>> published = {
    {"ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler", {"Invoke"}},
    {"ICoreWebView2CreateCoreWebView2ControllerCompletedHandler", {"Invoke"}},
    {"ICoreWebView2Environment",
     {"CreateCoreWebView2Controller", "CreateWebResourceResponse", "get_BrowserVersionString",
      "add_NewBrowserVersionAvailable", "remove_NewBrowserVersionAvailable"}},
    {"ICoreWebView2Controller",
     {"get_IsVisible",
      "put_IsVisible",
      "get_Bounds",
      "put_Bounds",
      "get_ZoomFactor",
      "put_ZoomFactor",
      "add_ZoomFactorChanged",
      "remove_ZoomFactorChanged",
      "SetBoundsAndZoomFactor",
      "MoveFocus",
      "add_MoveFocusRequested",
      "remove_MoveFocusRequested",
      "add_GotFocus",
      "remove_GotFocus",
      "add_LostFocus",
      "remove_LostFocus",
      "add_AcceleratorKeyPressed",
      "remove_AcceleratorKeyPressed",
      "get_ParentWindow",
      "put_ParentWindow",
      "NotifyParentWindowPositionChanged",
      "Close",
      "get_CoreWebView2"}},
    {"ICoreWebView2Settings",
     {"get_IsScriptEnabled", "put_IsScriptEnabled", "get_IsWebMessageEnabled", "put_IsWebMessageEnabled",
      "get_AreDefaultScriptDialogsEnabled", "put_AreDefaultScriptDialogsEnabled", "get_IsStatusBarEnabled",
      "put_IsStatusBarEnabled", "get_AreDevToolsEnabled", "put_AreDevToolsEnabled", "get_AreDefaultContextMenusEnabled",
      "put_AreDefaultContextMenusEnabled", "get_AreHostObjectsAllowed", "put_AreHostObjectsAllowed",
      "get_IsZoomControlEnabled", "put_IsZoomControlEnabled", "get_IsBuiltInErrorPageEnabled",
      "put_IsBuiltInErrorPageEnabled"}},
    {"ICoreWebView2NavigationStartingEventArgs",
     {"get_Uri", "get_IsUserInitiated", "get_IsRedirected", "get_RequestHeaders", "get_Cancel", "put_Cancel",
      "get_NavigationId"}},
    {"ICoreWebView2NavigationStartingEventHandler", {"Invoke"}},
    {"ICoreWebView2WebMessageReceivedEventArgs", {"get_Source", "get_WebMessageAsJson", "TryGetWebMessageAsString"}},
    {"ICoreWebView2WebMessageReceivedEventArgs2",
     {"get_Source", "get_WebMessageAsJson", "TryGetWebMessageAsString", "get_AdditionalObjects"}},
    {"ICoreWebView2ObjectCollectionView", {"get_Count", "GetValueAtIndex"}},
    {"ICoreWebView2File", {"get_Path"}},
    {"ICoreWebView2WebMessageReceivedEventHandler", {"Invoke"}},
    {"ICoreWebView2NewWindowRequestedEventArgs",
     {"get_Uri", "put_NewWindow", "get_NewWindow", "put_Handled", "get_Handled", "get_IsUserInitiated", "GetDeferral",
      "get_WindowFeatures"}},
    {"ICoreWebView2NewWindowRequestedEventHandler", {"Invoke"}},
    {"ICoreWebView2WebResourceRequest",
     {"get_Uri", "put_Uri", "get_Method", "put_Method", "get_Content", "put_Content", "get_Headers"}},
    {"ICoreWebView2WebResourceResponse",
     {"get_Content", "put_Content", "get_Headers", "get_StatusCode", "put_StatusCode", "get_ReasonPhrase",
      "put_ReasonPhrase"}},
    {"ICoreWebView2WebResourceRequestedEventArgs",
     {"get_Request", "get_Response", "put_Response", "GetDeferral", "get_ResourceContext"}},
    {"ICoreWebView2WebResourceRequestedEventHandler", {"Invoke"}},
    {"ICoreWebView2",
     {"get_Settings",
      "get_Source",
      "Navigate",
      "NavigateToString",
      "add_NavigationStarting",
      "remove_NavigationStarting",
      "add_ContentLoading",
      "remove_ContentLoading",
      "add_SourceChanged",
      "remove_SourceChanged",
      "add_HistoryChanged",
      "remove_HistoryChanged",
      "add_NavigationCompleted",
      "remove_NavigationCompleted",
      "add_FrameNavigationStarting",
      "remove_FrameNavigationStarting",
      "add_FrameNavigationCompleted",
      "remove_FrameNavigationCompleted",
      "add_ScriptDialogOpening",
      "remove_ScriptDialogOpening",
      "add_PermissionRequested",
      "remove_PermissionRequested",
      "add_ProcessFailed",
      "remove_ProcessFailed",
      "AddScriptToExecuteOnDocumentCreated",
      "RemoveScriptToExecuteOnDocumentCreated",
      "ExecuteScript",
      "CapturePreview",
      "Reload",
      "PostWebMessageAsJson",
      "PostWebMessageAsString",
      "add_WebMessageReceived",
      "remove_WebMessageReceived",
      "CallDevToolsProtocolMethod",
      "get_BrowserProcessId",
      "get_CanGoBack",
      "get_CanGoForward",
      "GoBack",
      "GoForward",
      "GetDevToolsProtocolEventReceiver",
      "Stop",
      "add_NewWindowRequested",
      "remove_NewWindowRequested",
      "add_DocumentTitleChanged",
      "remove_DocumentTitleChanged",
      "get_DocumentTitle",
      "AddHostObjectToScript",
      "RemoveHostObjectFromScript",
      "OpenDevToolsWindow",
      "add_ContainsFullScreenElementChanged",
      "remove_ContainsFullScreenElementChanged",
      "get_ContainsFullScreenElement",
      "add_WebResourceRequested",
      "remove_WebResourceRequested",
      "AddWebResourceRequestedFilter",
      "RemoveWebResourceRequestedFilter",
      "add_WindowCloseRequested",
      "remove_WindowCloseRequested"}},
};

// One method as our header declares it: the name is compared with the published table, and the
// slot with the position that the name holds there.
struct Declared {
    std::string name;
    // Counted from the start of the whole vtable, so IUnknown's three methods are included and an
    // interface's own first method has slot 3.
    long slot; // vtable index the compiler gave it
};

// A pointer to a virtual member function holds 1 + its vtable offset in bytes
// (the Itanium C++ ABI that mingw-w64's g++ uses).
template <typename Member> long slot_of(Member member) {
    // In this ABI a member pointer is two words, the function part and an adjustment to the object
    // pointer. Another layout stops the build here instead of giving meaningless slots.
    static_assert(sizeof(Member) == 2 * sizeof(std::uintptr_t));
    std::uintptr_t raw[2] = {};
    // Copying the bytes is the defined way to look inside, since a member pointer cannot be cast
    // to an integer.
    std::memcpy(raw, &member, sizeof member);
    // Taking off the 1 leaves the byte offset, and dividing by the pointer size gives the index.
    // With 8-byte pointers, slot 6 lies at offset 48 and is stored as 49: (49 - 1) / 8 = 6. This
    // holds for virtual methods only, because for a non-virtual one the first word is the
    // function's address.
    return static_cast<long>((raw[0] - 1) / sizeof(void*));
}

// The name text and the member pointer come from the same macro argument, so they cannot drift
// apart. A method that the header does not declare fails to compile, and so does an overloaded
// one, because its address would be ambiguous.
#define LORVANE_SLOT(Interface, Method)                                                                                \
    Declared {                                                                                                         \
#Method, slot_of(&Interface::Method)                                                                           \
    }

// The name is the key looked up in the published table, so it must be spelled exactly as there.
// The order of the methods matters, since each one is compared by its position.
struct DeclaredInterface {
    std::string name;
    std::vector<Declared> methods;
};

// The included text is pasted between these braces, so it has to expand to a comma-separated list
// of DeclaredInterface initialisers. The slots are worked out when this object is initialised,
// before the test body runs.
const std::vector<DeclaredInterface> declared = {
#include "declared_methods.inc"
};

// A COM call goes through a slot number, not a name, so a method declared out of order would
// compile and then call a different function at run time. The test catches this by tying each name
// to its published position and each position to its slot.
TEST(WebView2Declarations, MethodOrderMatchesThePublishedDefinitions) {
    // Equal counts, together with the lookup of each declared name below, make the two sets of
    // interfaces match as long as no name is listed twice. An interface present only in the
    // published table is noticed through this count.
    ASSERT_EQ(declared.size(), published.size()) << "an interface is declared but has no published table, or back";
    for (const auto& entry : declared) {
        // The failure messages below give only a method's index or name, and names such as Invoke
        // occur in several interfaces, so the trace adds which one was being checked.
        SCOPED_TRACE(entry.name);
        const auto table = published.find(entry.name);
        // This must stop the test, because the lines below dereference the iterator.
        ASSERT_NE(table, published.end());
        // With an empty list the loop would check nothing and the interface would pass unnoticed.
        ASSERT_FALSE(entry.methods.empty());
        // This bound keeps the index into the published list valid in the loop. It allows fewer
        // methods than published, but not more.
        ASSERT_LE(entry.methods.size(), table->second.size());
        for (std::size_t i = 0; i < entry.methods.size(); ++i) {
            // This compares the order of our list with the published one. If the header and the
            // list had the same two methods swapped, the slots would still rise in step and only
            // this check would fail.
            EXPECT_EQ(entry.methods[i].name, table->second[i]) << "method " << i;
            // QueryInterface, AddRef and Release take slots 0 to 2, so method i belongs in slot 3
            // + i: put_Bounds, at index 3 of the controller's table, belongs in slot 6. If only
            // the header had two methods swapped, the names would still agree and this check would
            // fail.
            EXPECT_EQ(entry.methods[i].slot, static_cast<long>(3 + i)) << entry.methods[i].name;
        }
    }
}

} // namespace
} // namespace lorvane
