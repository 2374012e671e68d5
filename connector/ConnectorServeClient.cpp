/*
 * Talks HTTP to a serve on the loopback address with the port and token given at construction.
 * Base builds the part common to the requests, and Prove, Command, Progress and Cancel add their
 * own headers and bodies. Prove sends a nonce and no token; the other three send the token without
 * a check of their own, so a caller needs a Proven result first.
 */
#include "ConnectorServeClient.h"

#include "ConnectorTokenProof.h"

namespace {

// The whole wait of a command: its own timeouts end it first (a server request has
// --timeout, a job --job-timeout), and a serve that goes away closes the connection.
constexpr long kCommandWaitMs = 30L * 24 * 3600 * 1000;

} // namespace

ConnectorServeClient::ConnectorServeClient(int port, std::string token)
    : m_port(port), m_token(std::move(token)) {}

std::string ConnectorServeClient::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

KORHttpRequest ConnectorServeClient::Base(const std::string& method, const std::string& path,
                                          long timeoutMs) const {
    KORHttpRequest request;
    request.method = method;
    request.url = Url(path);
    request.use_cookies = false;
    request.no_proxy = true;
    request.connect_timeout_ms = 2000;
    request.timeout_ms = timeoutMs;
    return request;
}

ConnectorServeClient::Proof ConnectorServeClient::Prove(std::string& problem) const {
    const std::string nonce = ConnectorTokenProof::NewNonce();
    KORHttpRequest request = Base("GET", "/hello", 5000);
    request.headers.Add("X-PLMCSA-Nonce", nonce);
    KORHttpResponse response;
    const HRESULT hr = KORHttpClient().Perform(request, response);
    // Any failure of Perform counts as NoListener, whatever its cause; NotProven is kept for a
    // listener that answered.
    if (FAILED(hr)) {
        problem = "nothing answers on 127.0.0.1:" + std::to_string(m_port) + " (" +
                  response.error_text.str() + ")";
        return Proof::NoListener;
    }
    const std::string offered = response.headers.Get("X-PLMCSA-Proof").str();
    // An empty nonce is refused even if a proof came back, because without a fresh challenge the
    // answer shows nothing.
    if (nonce.empty() || response.status != 200 ||
        !ConnectorTokenProof::Matches(m_token, nonce, offered)) {
        problem = "the listener on 127.0.0.1:" + std::to_string(m_port) +
                  " does not prove that it holds the token; nothing was sent to it";
        return Proof::NotProven;
    }
    return Proof::Proven;
}

HRESULT ConnectorServeClient::Command(const std::string& name, const std::string& body,
                                      const std::string& folder,
                                      const KORHttpRequest::CancelCheck& stop,
                                      KORHttpResponse& response) const {
    // The limit is 30 days, 2,592,000,000 ms, which needs a 64-bit long.
    KORHttpRequest request = Base("POST", "/command/" + name, kCommandWaitMs);
    request.body = body;
    request.content_type = "application/xml";
    request.cancel = stop;
    request.headers.Add("X-PLMCSA-Token", m_token);
    if (!folder.empty()) {
        request.headers.Add("X-PLMCSA-Request-Folder", folder);
    }
    // The answer comes when the command ends, however long the server takes.
    KORHttpSettings settings = KORHttpClient::GetDefaultSettings();
    // A connection on which nothing moves is normal while a command runs, so the low-speed check
    // must be off or it would end long commands.
    settings.low_speed_limit_bytes = 0;
    settings.low_speed_time_s = 0;
    settings.timeout_ms = kCommandWaitMs;
    return KORHttpClient(settings).Perform(request, response);
}

bool ConnectorServeClient::Progress(std::string& text) const {
    KORHttpRequest request = Base("POST", "/command/progressstatus", 2000);
    request.body = "<request cname=\"progressstatus\"/>";
    request.content_type = "application/xml";
    request.headers.Add("X-PLMCSA-Token", m_token);
    KORHttpResponse answer;
    if (FAILED(KORHttpClient().Perform(request, answer)) || answer.status != 200) {
        return false;
    }
    // With the opening mark at 20 and the closing one at 32, the text is the 32 - 20 - 9 = 3
    // characters from 29 on. An answer without a complete section gives an empty text and still
    // true, because the serve did answer.
    const auto start = answer.body.find("<![CDATA[");
    const auto end = start == std::string::npos ? start : answer.body.find("]]>", start);
    text = start == std::string::npos || end == std::string::npos
               ? std::string()
               : answer.body.substr(start + 9, end - start - 9);
    return true;
}

bool ConnectorServeClient::Cancel() const {
    KORHttpRequest request = Base("POST", "/cancel", 5000);
    request.content_type = "text/plain";
    request.headers.Add("X-PLMCSA-Token", m_token);
    KORHttpResponse answer;
    // True means the serve took the cancel, not that the running command has ended.
    return SUCCEEDED(KORHttpClient().Perform(request, answer)) && answer.status == 200;
}
