// The application origin, answered here from the asset table before any network: every request
// on it is answered, so none goes on to the network.

#include "webview2_backend.hpp"

#include "com_handler.hpp"
#include "navigation.hpp"

#include <shlwapi.h>

namespace shell::win {

// Registers the handler that turns a request on the application origin into a response from
// core.asset. Each request starts as 403, becomes 404 once its URL passes the origin check, and
// 200 when the path has an asset. The response is built and set before the handler returns, so no
// deferral is taken. The filter that makes WebView2 raise this event is added separately, in
// on_controller, and the environment must already be held because it creates the response.
bool WebView2Backend::add_asset_handler() {
    EventRegistrationToken token{};
    const HRESULT served = view->add_WebResourceRequested(
        make_handler<ICoreWebView2WebResourceRequestedEventHandler, IID_ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                ICoreWebView2WebResourceRequestedEventArgs*>(
            [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) -> HRESULT {
                // Every request is answered: one left unanswered goes on to the network.
                ComPtr<ICoreWebView2WebResourceRequest> request;
                CoText uri;
                std::string url;
                // If the URL cannot be read, `url` stays empty and goes through the same origin
                // check as the others.
                if (SUCCEEDED(args->get_Request(request.put())) && request && SUCCEEDED(request->get_Uri(uri.put())))
                    url = uri.utf8();
                int status = 403;
                const wchar_t* reason = L"Forbidden";
                ComPtr<IStream> body;
                std::wstring headers;
                if (is_origin_url(url, kHttpAppOrigin)) {
                    std::string path = url.substr(kHttpAppOrigin.size());
                    // Query and fragment play no part in the lookup: "/app.js?v=2#top" becomes
                    // "/app.js". With neither present, find_first_of gives npos and the whole path
                    // is kept.
                    path = path.substr(0, path.find_first_of("?#"));
                    auto asset = core.asset(path);
                    status = 404;
                    reason = L"Not Found";
                    if (asset) {
                        // SHCreateMemStream copies the bytes, so the stream does not depend on the
                        // asset after this handler ends.
                        status = 200;
                        reason = L"OK";
                        *body.put() = ::SHCreateMemStream(reinterpret_cast<const BYTE*>(asset->body.data()),
                                                          static_cast<UINT>(asset->body.size()));
                        const std::string& type = asset->content_type;
                        headers = L"Content-Type: " + std::wstring(type.begin(), type.end());
                        // Each further header is preceded by CRLF, so the block has none at its
                        // end. Widening byte by byte is right for ASCII text alone.
                        for (const auto& [name, value] : asset->headers)
                            headers += L"\r\n" + std::wstring(name.begin(), name.end()) + L": " +
                                       std::wstring(value.begin(), value.end());
                    }
                }
                ComPtr<ICoreWebView2WebResourceResponse> response;
                // For 403 and 404 the body is a null stream and the header text is empty.
                if (SUCCEEDED(environment->CreateWebResourceResponse(body.get(), status, reason, headers.c_str(),
                                                                     response.put())))
                    args->put_Response(response.get());
                return S_OK;
            })
            .get(),
        &token);
    return setup_ok(served, "the request handler");
}

}  // namespace shell::win
