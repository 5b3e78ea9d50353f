// Serves the built-in page files to the web view under the program's origin.
#include "common/log.hpp"
#include "shell/origin.hpp"
#include "shell/page_server.hpp"
#include "shell/webview2/state.hpp"

#include <shlwapi.h>

namespace lorvane::shell {
namespace {

using ResourceRequested = Handler<api::ICoreWebView2WebResourceRequestedEventHandler, api::ICoreWebView2*,
                                  api::ICoreWebView2WebResourceRequestedEventArgs*>;

// The portable response as the runtime's: headers one a line.
ComPtr<api::ICoreWebView2WebResourceResponse> make_response(const AppState& state, const std::string& uri) {
    const PageResponse page = serve_page(state.context.files, state.context.content_policy, uri);
    // A status other than 200 is logged but still answered, so the page receives that status and
    // body.
    if (page.status != 200) {
        log::get(log::root).error("cannot serve {}: {}", uri, page.body);
    }
    std::string headers;
    for (const auto& [name, value] : page.headers) {
        // The break goes before each header except the first: A: 1 and B: 2 become "A: 1\r\nB: 2",
        // with no trailing break.
        headers.append(headers.empty() ? "" : "\r\n").append(name).append(": ").append(value);
    }
    // SHCreateMemStream copies the body, so the stream stays valid after `page` is destroyed on
    // return.
    ComPtr<IStream> stream;
    *stream.out() =
        SHCreateMemStream(reinterpret_cast<const BYTE*>(page.body.data()), static_cast<UINT>(page.body.size()));
    ComPtr<api::ICoreWebView2WebResourceResponse> response;
    state.environment->CreateWebResourceResponse(stream.get(), page.status, widen(page.reason).c_str(),
                                                 widen(headers).c_str(), response.out());
    return response;
}

HRESULT on_resource_requested(const AppState& state, api::ICoreWebView2WebResourceRequestedEventArgs* args) {
    ComPtr<api::ICoreWebView2WebResourceRequest> request;
    if (FAILED(args->get_Request(request.out())) || !request) {
        return S_OK;
    }
    // Null at the start, so if get_Uri sets nothing, take_string returns an empty string instead
    // of freeing a stray pointer.
    LPWSTR raw = nullptr;
    request->get_Uri(&raw);
    const std::string uri = take_string(raw);
    if (!is_own_origin(uri)) {
        return S_OK; // not ours: the filter should not have sent it, and the runtime keeps its own answer
    }
    if (auto response = make_response(state, uri)) {
        args->put_Response(response.get());
    }
    return S_OK;
}

} // namespace

// Needs `state.view` already created. The handler holds `state` by reference and reads its
// environment at each request, so `state` must outlive the handler.
void serve_page_files(AppState& state) {
    const std::wstring filter = widen(std::string(start_address) + "*");
    // The event is raised only for addresses that match a filter; without this call the handler
    // would never run.
    state.view->AddWebResourceRequestedFilter(filter.c_str(), api::COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    api::EventRegistrationToken token{};
    // The view takes its own reference to the handler, so the temporary pointer may release its
    // one when the statement ends.
    state.view->add_WebResourceRequested(
        ResourceRequested::make([&state](api::ICoreWebView2*, api::ICoreWebView2WebResourceRequestedEventArgs* args) {
            return on_resource_requested(state, args);
        }).get(),
        &token);
}

} // namespace lorvane::shell
