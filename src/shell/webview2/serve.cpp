// Serves the built-in page files to the web view under the program's origin.
#include "common/log.hpp"
#include "shell/assets.hpp"
#include "shell/origin.hpp"
#include "shell/webview2/state.hpp"

#include <shlwapi.h>

namespace lorvane::shell {
namespace {

using ResourceRequested = Handler<api::ICoreWebView2WebResourceRequestedEventHandler, api::ICoreWebView2*,
                                  api::ICoreWebView2WebResourceRequestedEventArgs*>;

// The path of an address of the program's origin, without query or fragment.
std::string_view request_path(std::string_view uri) {
    const auto authority = uri.find("//");
    const auto path_start = uri.find('/', authority == std::string_view::npos ? 0 : authority + 2);
    if (path_start == std::string_view::npos) {
        return {};
    }
    const auto path = uri.substr(path_start);
    return path.substr(0, path.find_first_of("?#"));
}

ComPtr<api::ICoreWebView2WebResourceResponse> make_response(const AppState& state, const std::string& uri) {
    ComPtr<api::ICoreWebView2WebResourceResponse> response;
    const EmbeddedFile* file = resolve_request(state.context.files, request_path(uri));
    auto bytes = file != nullptr ? inflate(*file) : std::unexpected(std::string("the program has no page files"));
    if (!bytes) {
        log::get(log::root).error("cannot serve {}: {}", uri, bytes.error());
        state.environment->CreateWebResourceResponse(nullptr, 500, L"Internal Server Error", L"", response.out());
        return response;
    }
    ComPtr<IStream> stream;
    *stream.out() = SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes->data()), static_cast<UINT>(bytes->size()));
    const std::wstring headers = L"Content-Type: " + widen(content_type(file->path));
    state.environment->CreateWebResourceResponse(stream.get(), 200, L"OK", headers.c_str(), response.out());
    return response;
}

HRESULT on_resource_requested(const AppState& state, api::ICoreWebView2WebResourceRequestedEventArgs* args) {
    ComPtr<api::ICoreWebView2WebResourceRequest> request;
    if (FAILED(args->get_Request(request.out())) || !request) {
        return S_OK;
    }
    LPWSTR raw = nullptr;
    request->get_Uri(&raw);
    const std::string uri = take_string(raw);
    if (!is_own_origin(uri)) {
        return S_OK; // not ours: the filter should not have sent it
    }
    if (auto response = make_response(state, uri)) {
        args->put_Response(response.get());
    }
    return S_OK;
}

} // namespace

void serve_page_files(AppState& state) {
    const std::wstring filter = widen(std::string(start_address) + "*");
    state.view->AddWebResourceRequestedFilter(filter.c_str(), api::COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    api::EventRegistrationToken token{};
    state.view->add_WebResourceRequested(
        ResourceRequested::make([&state](api::ICoreWebView2*, api::ICoreWebView2WebResourceRequestedEventArgs* args) {
            return on_resource_requested(state, args);
        }).get(),
        &token);
}

} // namespace lorvane::shell
