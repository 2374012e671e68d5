/*
 * Performs HTTP requests to the cloud drive with cookies that the object holds itself. Get and
 * PostJson build a request and hand it to Send, which checks the host, sets cookies and headers
 * and performs it with the settings read in the constructor. Login has to come before requests
 * that need the drive session: it fills m_sessionCookie, which Send then adds after the sign-on
 * ticket. TakeCsrfToken keeps a token from an answer, but Send does not add it, so a caller passes
 * it as a header itself.
 */
#include "packages/TAVXPLMCSACellarSession.h"

#include "host/KORSecretMasker.h"
#include "host/TAVPLMCSAClientUtils.h"
#include "host/TAVPLMCSAUrl.h"

TAVPLMCSA_TRACE_CHANNELS()

namespace {

// The name=value part of a Set-Cookie field value.
KORUnicodeString CookiePair(const KORUnicodeString& setCookie) {
    // "SID=abc; Path=/" gives "SID=abc". Without a ";" the whole value is kept.
    const std::size_t end = setCookie.Find(";");
    return setCookie.SubString(0, end).Trim();
}

} // namespace

TAVXPLMCSACellarSession::TAVXPLMCSACellarSession(const TAVIPLMCSAClientContext_var& context)
    : m_context(context), m_settings(KORHttpClient::GetDefaultSettings()) {
    if (m_context) {
        // At least one second: a context value of 0 or less becomes 1000 ms. Without a context the
        // client's default settings stay.
        m_settings.connect_timeout_ms =
            static_cast<long>(std::max(1, m_context->GetConnectTimeoutSeconds())) * 1000;
        m_settings.timeout_ms =
            static_cast<long>(std::max(1, m_context->GetRequestTimeoutSeconds())) * 1000;
        m_casTicket = m_context->GetCASTicket();
        KORSecretMasker::AddSecret(m_casTicket.view());
    }
}

KORUnicodeString TAVXPLMCSACellarSession::JoinUrl(const KORUnicodeString& base,
                                                  const KORUnicodeString& path) {
    std::size_t end = base.Length();
    while (end > 0 && base.view()[end - 1] == '/') {
        --end;
    }
    std::size_t start = 0;
    while (start < path.Length() && path.view()[start] == '/') {
        ++start;
    }
    return base.SubString(0, end) + "/" + path.SubString(start);
}

bool TAVXPLMCSACellarSession::IsPlatformUrl(const KORUnicodeString& url) const {
    if (!m_context || !TAVPLMCSAUrl::IsHttpUrl(url)) {
        return false;
    }
    const KORUnicodeString origin = TAVPLMCSAUrl::Origin(url);
    const TAVPLMCSAServiceInfo_var services = m_context->GetServicesInfo();
    if (services && services->IsServiceHost(url)) {
        return true;
    }
    // The registry and Concourse URLs count by origin, without regard to letter case. One that is
    // empty or not http(s) is skipped.
    for (const KORUnicodeString& own :
         {m_context->GetRegistryUrl(), m_context->GetConcourseURL()}) {
        if (!own.IsEmpty() && TAVPLMCSAUrl::IsHttpUrl(own) &&
            TAVPLMCSAUrl::Origin(own).EqualsIgnoreCase(origin.view())) {
            return true;
        }
    }
    return false;
}

HRESULT TAVXPLMCSACellarSession::Send(KORHttpRequest& request, const Headers& headers,
                                      KORHttpResponse& response) {
    // Cleared before the checks, so that a refusal below leaves no status or body of an earlier
    // answer in a response object the caller uses again.
    response.Reset();
    if (!IsPlatformUrl(request.url)) {
        response.error_text = "the URL is not one of the platform's hosts";
        return E_ACCESSDENIED;
    }
    request.use_cookies = false;
    KORUnicodeString cookies = m_casTicket;
    // Ticket "A=1" and session cookie "B=2" give "A=1; B=2"; a single one goes out without a
    // separator. Before Login has succeeded only the ticket is sent.
    if (!m_sessionCookie.IsEmpty()) {
        cookies += cookies.IsEmpty() ? "" : "; ";
        cookies += m_sessionCookie;
    }
    if (!cookies.IsEmpty() && FAILED(request.headers.Add("Cookie", cookies))) {
        response.error_text = "a cookie holds characters that are not allowed";
        return E_INVALIDARG;
    }
    for (const auto& [name, value] : headers) {
        if (FAILED(request.headers.Add(name, value))) {
            response.error_text = "a request header holds characters that are not allowed";
            return E_INVALIDARG;
        }
    }
    return KORHttpClient(m_settings).Perform(request, response);
}

HRESULT TAVXPLMCSACellarSession::Get(const KORUnicodeString& url, const Headers& headers,
                                     KORHttpResponse& response) {
    KORHttpRequest request;
    request.method = "GET";
    request.url = url;
    return Send(request, headers, response);
}

HRESULT TAVXPLMCSACellarSession::PostJson(const KORUnicodeString& url, const std::string& body,
                                          const Headers& headers, KORHttpResponse& response) {
    KORHttpRequest request;
    request.method = "POST";
    request.url = url;
    request.body = body;
    // The Content-Type comes with the caller's headers.
    request.content_type = "application/json; charset=UTF-8";
    // The caller's Content-Type is dropped in any letter case, because request.content_type
    // already gives it and the header would otherwise be set twice.
    Headers others;
    for (const auto& header : headers) {
        if (!header.first.EqualsIgnoreCase("Content-Type")) {
            others.push_back(header);
        }
    }
    return Send(request, others, response);
}

HRESULT TAVXPLMCSACellarSession::Login(const KORUnicodeString& loginUrl,
                                       const KORUnicodeString& driveUrl,
                                       const KORUnicodeString& tenant) {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "TAVXPLMCSACellarSession::Login");
    if (m_casTicket.IsEmpty()) {
        step.Trace(" Failed: no single-sign-on ticket; log in first");
        return step.Return(E_PLMCSA_SESSION);
    }
    // The tenant is put in as it comes, so the caller passes it URL-encoded. The whole service URL
    // is then encoded once more as one parameter, so that its own "?" and "&" do not split the
    // query of the log-in URL.
    const KORUnicodeString service =
        driveUrl + "?tenant=" + tenant + "&xrequestedwith=xmlhttprequest";
    const KORUnicodeString url =
        JoinUrl(loginUrl, "login") + "?service=" + TAVPLMCSAClientUtils::EncodeString(service);
    step.Trace(" Drive log-in at %s", TAVPLMCSAUrl::WithoutQuery(url).c_str());
    KORHttpResponse response;
    const HRESULT hr = Get(url, {}, response);
    if (FAILED(hr)) {
        step.Trace(" Failed: %s", response.error_text.c_str());
        return step.Return(hr);
    }
    step.Trace(" Status : %ld", response.status);
    // If several cookies qualify, the last one is kept as the session cookie.
    for (const KORUnicodeString& field : response.headers.GetAll("Set-Cookie")) {
        const KORUnicodeString pair = CookiePair(field);
        const std::size_t eq = pair.Find("=");
        // Passes over a field without "=", with an empty name or with an empty value, such as
        // "SID=", and over a CASTGC cookie, which must not be taken for the drive session.
        if (eq == std::string::npos || eq == 0 || eq + 1 >= pair.Length() ||
            pair.StartsWith("CASTGC=")) {
            continue;
        }
        KORSecretMasker::AddSecret(pair.SubString(eq + 1).view());
        m_sessionCookie = pair;
    }
    if (m_sessionCookie.IsEmpty()) {
        step.Trace(" Failed: the drive log-in set no session cookie (HTTP %ld)", response.status);
        return step.Return(E_FAIL);
    }
    return step.Return(S_OK);
}

HRESULT TAVXPLMCSACellarSession::TakeCsrfToken(const KORHttpResponse& response) {
    // On a missing or blank header the token taken earlier stays as it was.
    const KORUnicodeString token = response.headers.Get("x-zyk-csrftoken").Trim();
    if (token.IsEmpty()) {
        return E_FAIL;
    }
    KORSecretMasker::AddSecret(token.view());
    m_csrfToken = token;
    return S_OK;
}
