/*
 * Translates one transport request into a call of the HTTP client and copies the outcome back into
 * the caller's answer. Each Send uses a fresh client object; what lasts between calls is the
 * cookie store, which ForgetSession empties.
 */
#include "ConnectorHttpTransport.h"

#include "net/KORHttpClient.h"
#include "net/KORSysSetCookie.h"

HRESULT ConnectorHttpTransport::Send(const TAVPLMCSATransportRequest& request,
                                     TAVPLMCSATransportAnswer& answer) {
    KORHttpRequest http;
    http.method = request.method;
    http.url = request.url;
    // The request counts in seconds and the client in milliseconds: 30 becomes 30000. Widening to
    // long comes before the multiplication.
    http.connect_timeout_ms = static_cast<long>(request.connectTimeoutSeconds) * 1000;
    http.timeout_ms = static_cast<long>(request.timeoutSeconds) * 1000;
    http.cancel = request.cancelled;
    for (const auto& [name, value] : request.headers) {
        // A refused header ends the call before anything is sent; only the error text of the
        // answer is set then.
        if (FAILED(http.headers.Add(name, value))) {
            answer.errorText = "a request header holds characters that are not allowed";
            return E_INVALIDARG;
        }
    }
    if (!request.parts.empty()) {
        http.parts.reserve(request.parts.size());
        for (const auto& part : request.parts) {
            // The request outlives the exchange: its values are sent from where they are.
            KORHttpFormPart form =
                KORHttpFormPart::Text(part.name, std::string(), part.contentType, part.fileName);
            form.borrowed_value = part.Value().view();
            form.source = part.source;
            http.parts.push_back(std::move(form));
        }
    } else if (request.method == "POST") {
        // An empty POST still says so (Content-Length: 0).
        http.content_type = "text/plain";
    }
    KORHttpResponse response;
    const HRESULT hr = KORHttpClient().Perform(http, response);
    // Copied whether or not the exchange succeeded, so a caller that gets a failure code still
    // finds the status and error text.
    answer.status = response.status;
    answer.body = std::move(response.body);
    // Cleared first, so an answer object used again does not keep headers of an earlier exchange.
    answer.headers.clear();
    for (const auto& [name, value] : response.headers) {
        answer.headers.emplace_back(name.str(), value.str());
    }
    answer.errorText = response.error_text;
    return hr;
}

void ConnectorHttpTransport::ForgetSession() {
    KORSysSetCookie::Clear();
}
