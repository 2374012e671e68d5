// HTTP client over libcurl. Connections are pooled process-wide, so consecutive requests to one
// server reuse the connection, whichever client object and thread make them; a connection
// serves one request at a time, and no request's header fields, cookies or credentials stay
// with it. A client holds only its settings: any number of threads may use one client, or
// their own, at the same time.
//
// Results: S_OK when an answer arrived, whatever its status (see KORHttpResponse::CheckStatus);
// E_INVALIDARG for a malformed request (nothing is sent); E_PLMCSA_TIMEOUT when a timeout or
// the low-speed limit ended it; E_PLMCSA_CANCELLED when the cancel check asked to stop;
// E_FAIL for every other transport failure. On failure the response's error_text names the
// cause. No exception leaves these functions.
#pragma once

#include "core/KORResult.h"
#include "net/KORHttpFormPart.h"
#include "net/KORHttpHeaders.h"
#include "net/KORHttpRequest.h"
#include "net/KORHttpResponse.h"
#include "net/KORHttpSettings.h"
#include "net/KORHttpStatistics.h"

#include <string>
#include <vector>

class KORHttpClient {
public:
    // Uses the process-wide default settings as they are now.
    KORHttpClient();
    explicit KORHttpClient(const KORHttpSettings& settings);

    const KORHttpSettings& GetSettings() const { return m_settings; }

    HRESULT Perform(const KORHttpRequest& request, KORHttpResponse& response) const noexcept;
    HRESULT Get(const KORUnicodeString& url, KORHttpResponse& response,
                const KORHttpHeaders& headers = KORHttpHeaders()) const noexcept;
    // A multipart/form-data POST of the parts, in their order.
    HRESULT Post(const KORUnicodeString& url, const std::vector<KORHttpFormPart>& parts,
                 KORHttpResponse& response,
                 const KORHttpHeaders& headers = KORHttpHeaders()) const noexcept;
    // A POST of a raw body.
    HRESULT PostBody(const KORUnicodeString& url, const std::string& body,
                     const KORUnicodeString& contentType, KORHttpResponse& response,
                     const KORHttpHeaders& headers = KORHttpHeaders()) const noexcept;

    // The settings a default-constructed client takes (thread-safe).
    static void SetDefaultSettings(const KORHttpSettings& settings);
    static KORHttpSettings GetDefaultSettings();
    // Initialises libcurl once for the process; called by every request, thread-safe.
    static HRESULT GlobalInit();
    // Requests and new connections of every client of the process so far.
    static KORHttpStatistics GetStatistics();
    // Closes the connections no request uses now (requests running keep theirs); the next
    // request to a server opens a new one. For a process that stops a server it talks to.
    static void CloseIdleConnections();

private:
    KORHttpSettings m_settings;
};
