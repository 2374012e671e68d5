// The requests of one command to the platform's cloud drive. The cookies it needs (the
// single-sign-on ticket of the client context and the drive session cookie of the drive log-in)
// and the CSRF token live in this object only: they go out as request headers and never into
// the process-wide cookie store, so nothing of the drive session outlasts the command. They go
// only to the platform's own hosts (a service of the services information, the registry or the
// Concourse URL); a request to any other host is refused before it is sent. Every request has
// the client context's connect and overall timeouts. Secrets are registered with the trace's
// masker and never traced.
#pragma once

#include "host/KORHttpClient.h"
#include "host/TAVPLMCSAHost.h"

#include <string>
#include <utility>
#include <vector>

class TAVXPLMCSACellarSession {
public:
    using Headers = std::vector<std::pair<KORUnicodeString, KORUnicodeString>>;

    explicit TAVXPLMCSACellarSession(const TAVIPLMCSAClientContext_var& context);

    // The drive log-in: GET {login URL}login?service={encoded drive URL with tenant}, with the
    // single-sign-on ticket; the drive session cookie comes from the answer's Set-Cookie. Fails
    // when there is no ticket, the request fails or the answer sets no session cookie.
    HRESULT Login(const KORUnicodeString& loginUrl, const KORUnicodeString& driveUrl,
                  const KORUnicodeString& tenant);

    // GET with the session's cookies and the given headers. S_OK when an answer arrived.
    HRESULT Get(const KORUnicodeString& url, const Headers& headers, KORHttpResponse& response);
    // POST of a JSON body with the session's cookies and the given headers.
    HRESULT PostJson(const KORUnicodeString& url, const std::string& body, const Headers& headers,
                     KORHttpResponse& response);

    // The CSRF token the drive handed out (x-zyk-csrftoken of an answer); empty fails.
    HRESULT TakeCsrfToken(const KORHttpResponse& response);
    const KORUnicodeString& GetCsrfToken() const { return m_csrfToken; }
    bool HasSession() const { return !m_sessionCookie.IsEmpty(); }

    // True when the URL is http(s) on one of the platform's own hosts.
    bool IsPlatformUrl(const KORUnicodeString& url) const;

    // {base}/{path} with exactly one "/" between them.
    static KORUnicodeString JoinUrl(const KORUnicodeString& base, const KORUnicodeString& path);

private:
    HRESULT Send(KORHttpRequest& request, const Headers& headers, KORHttpResponse& response);

    TAVIPLMCSAClientContext_var m_context;
    KORHttpSettings m_settings;
    KORUnicodeString m_casTicket;
    KORUnicodeString m_sessionCookie;
    KORUnicodeString m_csrfToken;
};
