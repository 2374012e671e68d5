/*
 * Opens the platform's dashboard in the user's browser through a re-authentication URL, on a given
 * app with given content when the request names both. ExecuteCommand fixes the order: log in to
 * the server, find the Atrium URL, log in there, read appid and content, obtain the launch URL,
 * check its host, start the browser. A step that fails up to and including the launch goes through
 * FailLaunch, so the integration gets one uniform message while the trace names the step. The
 * helpers return their results through reference parameters, and an empty URL or empty transient
 * information counts as a failure.
 */
#include "session/TAVPLMCSALaunchURLCmdHdlr.h"

#include "host/KOROmxJson.h"
#include "host/TAVPLMCSABrowserLauncher.h"
#include "host/TAVPLMCSAClientUtils.h"
#include "host/TAVPLMCSAUrl.h"

TAVPLMCSA_TRACE_CHANNELS()

KOR_IMPLEMENT_COMPONENT(TAVPLMCSALaunchURLCmdHdlr, TAVPLMCSACmdHdlr, TAVXPLMCSA_FRAMEWORK)
KOR_REGISTER_COMPONENT(TAVPLMCSALaunchURLCmdHdlr, TAVIPLMCSACmdHdlr)

namespace {

// Part of the message catalogue key built in Message, so changing this text changes which entries
// are looked up.
const char* const kClassName = "TAVPLMCSALaunchURLCmdHdlr";
const char* const kLaunchedCode = "OMRA0011210646";
const char* const kLaunchedText = "Atrium launched successfully.";
const char* const kNotLaunchedCode = "OMRA0011210647";
const char* const kNotLaunchedText = "Failed to launch the Atrium.";

// Looks a text up by class name and code, handing the English default along with the key.
KORUnicodeString Message(const char* code, const char* defaultText) {
    return KORMessageCatalog::GetMessage(
        TAVXPLMCSA_CATALOG, KORMessageCatalog::MakeKey(kClassName, false, code), defaultText);
}

// Accepts ASCII letters, digits, '_', '.' and '-' only. The appid goes into the URL fragment
// without encoding, so a '/', ':' or '#' in it would change how the fragment divides. An empty
// appid passes and means that no app was asked for.
bool IsSafeAppId(const KORUnicodeString& appId) {
    for (const char ch : appId.view()) {
        const bool safe = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') ||
                          (ch >= '0' && ch <= '9') || ch == '_' || ch == '.' || ch == '-';
        if (!safe) {
            return false;
        }
    }
    return true;
}

// Removes every slash at the end, so that a path starting with "/" can be appended without
// doubling it. A text made only of slashes ends up empty, which also ends the loop.
KORUnicodeString WithoutTrailingSlashes(KORUnicodeString url) {
    while (url.EndsWith("/")) {
        url = url.SubString(0, url.Length() - 1);
    }
    return url;
}

} // namespace

// Returns the launcher's own success code when the browser was started and the response written. A
// missing client context takes the same way out as an empty server URL.
HRESULT TAVPLMCSALaunchURLCmdHdlr::ExecuteCommand() {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "TAVPLMCSALaunchURLCmdHdlr::ExecuteCommand");
    KORUnicodeString serverUrl;
    if (m_clientContext) {
        serverUrl = m_clientContext->GetURL();
    } else {
        step.Trace(" Failed: Client context is NULL");
    }
    if (serverUrl.IsEmpty()) {
        step.Trace("  Failed: strGranaryURL is empty!!.");
        return step.Return(FailLaunch(E_INVALIDARG));
    }
    // Comes before GetAtriumURL, which may itself have to send a request to find the address.
    if (FAILED(CheckServerConnectionAndPerformLogin(serverUrl))) {
        step.Trace(" Failed in CheckServerConnectionAndPerformLogin");
        return step.Return(FailLaunch(E_FAIL));
    }

    KORUnicodeString atriumUrl;
    if (FAILED(GetAtriumURL(atriumUrl)) || atriumUrl.IsEmpty()) {
        step.Trace(" Failed in GetAtriumURL");
        return step.Return(FailLaunch(E_FAIL));
    }
    if (FAILED(CheckServerConnectionAndPerformLogin(atriumUrl))) {
        step.Trace(" Failed in CheckServerConnectionAndPerformLogin");
        return step.Return(FailLaunch(E_FAIL));
    }
    // From here on the URL ends in a slash, which is the form GetCASTransientInfo receives; one
    // that already ends so is left alone.
    if (!atriumUrl.EndsWith("/")) {
        atriumUrl += "/";
    }

    KORUnicodeString appId;
    if (FAILED(GetAppId(appId))) {
        step.Trace(" Failed in GetAppId");
        return step.Return(FailLaunch(E_FAIL));
    }

    KORUnicodeString content;
    if (FAILED(GetContent(content))) {
        step.Trace(" Failed in GetContent");
        return step.Return(FailLaunch(E_FAIL));
    }
    KORUnicodeString finalContent;
    if (content.IsEmpty()) {
        step.Trace("No Content in the request. ");
    } else {
        // Splits at the first '=' only: "  id=A=B" gives the key "id" and the value "A=B". Leading
        // white space is cut from the key, not from the value. Without any '=' the value is empty.
        const std::size_t separator = content.Find("=");
        KORUnicodeString key = content.SubString(0, separator);
        const std::size_t first = key.str().find_first_not_of(" \t\r\n");
        key = first == std::string::npos ? KORUnicodeString() : key.SubString(first);
        const KORUnicodeString value =
            separator == std::string::npos ? KORUnicodeString() : content.SubString(separator + 1);
        // A missing key or value leaves finalContent empty, and the launch goes on without
        // content. The halves are encoded separately, so the '=' that joins them stays a plain
        // separator.
        if (!key.IsEmpty() && !value.IsEmpty()) {
            finalContent = TAVPLMCSAClientUtils::EncodeString(key) + "=" +
                           TAVPLMCSAClientUtils::EncodeString(value);
        }
    }

    // The transient information and the re-authentication URL are credentials: never traced.
    KORUnicodeString transientInfo;
    if (FAILED(GetCASTransientInfo(atriumUrl, transientInfo)) || transientInfo.IsEmpty()) {
        step.Trace(" Failed in GetCASTransientInfo ");
        return step.Return(FailLaunch(E_FAIL));
    }
    KORUnicodeString launchUrl;
    if (FAILED(GetReAuthURL(transientInfo, launchUrl)) || launchUrl.IsEmpty()) {
        step.Trace(" Failed in GetReAuthURL ");
        return step.Return(FailLaunch(E_FAIL));
    }
    // Both parts are required: an appid without content, or content without an appid, opens the
    // dashboard with no fragment. With the appid "APP_1" and the content "id=7" the fragment reads
    // "#app:APP_1/content:id=7".
    if (!appId.IsEmpty() && !finalContent.IsEmpty()) {
        launchUrl += "#app:" + appId + "/content:" + finalContent;
    }

    // Done on the finished string, the very one passed to LaunchURL, so nothing is appended after
    // the check.
    if (!IsPlatformURL(launchUrl, atriumUrl)) {
        step.Trace(" Failed: the URL to launch is not on a host of the platform's services");
        step.Trace(" Failed in LaunchURL ");
        return step.Return(FailLaunch(E_FAIL));
    }
    const HRESULT launched = LaunchURL(launchUrl);
    if (FAILED(launched)) {
        step.Trace(" Failed in LaunchURL ");
        return step.Return(FailLaunch(E_FAIL));
    }
    // The browser has been started by now. If the response cannot be written, the command returns
    // that failure although the launch itself succeeded.
    const HRESULT hr = CreateResponseContent(Message(kLaunchedCode, kLaunchedText), true);
    return step.Return(FAILED(hr) ? hr : launched);
}

HRESULT TAVPLMCSALaunchURLCmdHdlr::LaunchURL(const KORUnicodeString& url) {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "TAVPLMCSALaunchURLCmdHdlr::LaunchURL");
    // Scheme, host and path only: the query carries the service ticket, the fragment the
    // content.
    step.Trace("Url to be launched: %s", TAVPLMCSAUrl::WithoutQuery(url).c_str());
    return step.Return(LaunchURLInBrowser(url));
}

// A URL with a scheme other than http or https is refused here and never reaches the launcher.
HRESULT TAVPLMCSALaunchURLCmdHdlr::LaunchURLInBrowser(const KORUnicodeString& url) {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "TAVPLMCSALaunchURLCmdHdlr::LaunchURLInBrowser");
    if (!TAVPLMCSAUrl::IsHttpUrl(url)) {
        step.Trace(" Failed: no http(s) URL");
        return step.Return(E_INVALIDARG);
    }
    const HRESULT hr = TAVPLMCSABrowserLauncher::Launch(url);
    if (FAILED(hr)) {
        step.Trace(" Failed: the browser did not take the URL");
    }
    return step.Return(hr);
}

// Finds the address in one of two ways: from the services information when a registry URL is set,
// otherwise from the environment list requested from the Concourse URL. There is no fallback from
// the first to the second. The result of either way must be an http(s) URL, and atriumUrl is
// assigned only on success.
HRESULT TAVPLMCSALaunchURLCmdHdlr::GetAtriumURL(KORUnicodeString& atriumUrl) {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "TAVPLMCSALaunchURLCmdHdlr::GetAtriumURL");
    if (!m_clientContext) {
        step.Trace(" Invalid Arguments!!");
        return step.Return(E_INVALIDARG);
    }
    KORUnicodeString url;
    if (!m_clientContext->GetRegistryUrl().IsEmpty()) {
        step.Trace(" Using registry URL, generate Atrium URL");
        const TAVPLMCSAServiceInfo_var services = m_clientContext->GetServicesInfo();
        if (!services) {
            step.Trace(" Failed: no services information");
            return step.Return(E_FAIL);
        }
        url = services->GetServiceBaseURL("ATRIUM", m_clientContext->GetTenant());
        if (url.IsEmpty()) {
            step.Trace(" Failed: the services information has no ATRIUM service");
            return step.Return(E_FAIL);
        }
    } else {
        const KORUnicodeString concourseUrl = m_clientContext->GetConcourseURL();
        if (concourseUrl.IsEmpty()) {
            step.Trace("  Failed: ConcourseURL is empty!!.");
            return step.Return(E_INVALIDARG);
        }
        KORUnicodeString body;
        const HRESULT hr = SendGetRequestToServer(
            WithoutTrailingSlashes(concourseUrl) + "/environment/list", body);
        if (FAILED(hr)) {
            step.Trace("Failed in protected _SendGetRequestToServer.");
            return step.Return(hr);
        }
        const HRESULT parsed = GetAtriumURLFromJsonResponse(body, url);
        if (FAILED(parsed)) {
            return step.Return(parsed);
        }
    }
    if (!TAVPLMCSAUrl::IsHttpUrl(url)) {
        step.Trace(" Failed: the Atrium URL is no http(s) URL");
        return step.Return(E_FAIL);
    }
    step.Trace(" Atrium URL : %s", TAVPLMCSAUrl::WithoutQuery(url).c_str());
    atriumUrl = url;
    return step.Return(S_OK);
}

// Takes the "dashboard" text of the first entry in "environments" that has this key. With three
// entries of which the second and third have it, the second is used. If that text is empty the
// result is E_FAIL, and the third entry is not tried.
HRESULT TAVPLMCSALaunchURLCmdHdlr::GetAtriumURLFromJsonResponse(const KORUnicodeString& json,
                                                                KORUnicodeString& atriumUrl) {
    TAVPLMCSAClientTraceStep step(g_traceDetails,
                                  "TAVPLMCSALaunchURLCmdHdlr::GetAtriumURLFromJsonResponse");
    if (json.IsEmpty()) {
        step.Trace("Invalid input argument!!!");
        return step.Return(E_INVALIDARG);
    }
    KOROmxJsonValue root;
    const HRESULT hr = KOROmxJson::Parse(json, root);
    if (FAILED(hr)) {
        step.Trace(" Failed in KOROmxJson::parse. 0x%08X", static_cast<unsigned>(hr));
        return step.Return(hr);
    }
    KORUnicodeString url;
    bool found = false;
    const KOROmxJsonArray environments = root.ToObject().Get("environments").ToArray();
    // Positions in this array run from 1 to Size(), both included; an empty array skips the loop
    // and leaves url empty.
    for (std::size_t position = 1; position <= environments.Size() && !found; ++position) {
        const KOROmxJsonObject environment = environments.Get(position).ToObject();
        if (environment.IsValid() && environment.Has("dashboard")) {
            url = environment.GetString("dashboard");
            found = true;
        }
    }
    if (url.IsEmpty()) {
        step.Trace(" Failed in KOROmxKeyValueBlock::GetValue. ");
        return step.Return(E_FAIL);
    }
    atriumUrl = url;
    return step.Return(S_OK);
}

// The appid is optional: without a request, a root or the attribute, the result is S_OK and an
// empty text. Only a value with characters outside the permitted set fails and stops the launch.
HRESULT TAVPLMCSALaunchURLCmdHdlr::GetAppId(KORUnicodeString& appId) {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "TAVPLMCSALaunchURLCmdHdlr::GetAppId");
    appId.Clear();
    if (!m_request || m_request->GetDocument().IsNull()) {
        step.Trace("Getting root DOM object for the request failed!!!.");
        return step.Return(S_OK);
    }
    const KORIDOMElement root = m_request->GetRootElement();
    if (root.IsNull() || !root.HasAttribute("appid")) {
        step.Trace("No appid attribute found.");
        return step.Return(S_OK);
    }
    const KORUnicodeString value = root.GetAttribute("appid");
    if (!IsSafeAppId(value)) {
        step.Trace(" Failed: the appid holds characters other than letters, digits, '_', '.', '-'");
        return step.Return(E_INVALIDARG);
    }
    step.Trace("appid attribute value: %s", value.c_str());
    appId = value;
    return step.Return(S_OK);
}

// Content is optional, but a request document is not: without one this returns E_INVALIDARG,
// whereas GetAppId lets the same case pass. A missing element or empty data gives S_OK and an
// empty text.
HRESULT TAVPLMCSALaunchURLCmdHdlr::GetContent(KORUnicodeString& content) {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "TAVPLMCSALaunchURLCmdHdlr::GetContent");
    content.Clear();
    if (!m_request || m_request->GetDocument().IsNull()) {
        step.Trace("Failed in KORIDOMDocument::GetElementsByTagName : content");
        return step.Return(E_INVALIDARG);
    }
    const KORIDOMElement root = m_request->GetRootElement();
    // The search below the root would not find the root itself, so a request whose root is
    // "content" is tested for first.
    const KORIDOMElement element =
        root.GetTagName() == "content" ? root : root.FindFirstDescendant("content");
    if (element.IsNull()) {
        step.Trace("Failed in KORIDOMNodeList::GetLength");
        return step.Return(S_OK);
    }
    const KORIDOMNode child = element.GetFirstChild();
    // Only the first child is looked at, and it must be a CDATA section. Plain text, or white
    // space ahead of the section, counts as no content.
    if (child.GetNodeType() != KORDOMNodeType::CData) {
        return step.Return(S_OK);
    }
    const KORUnicodeString data = child.GetNodeValue();
    if (data.IsEmpty()) {
        step.Trace(" Failed in KORIDOMCDATASection::GetData or EMPTY Content");
        return step.Return(S_OK);
    }
    content = data;
    return step.Return(S_OK);
}

// Builds the response in memory and then writes it. A success gets an "info" element with the
// message as its TEXT attribute; a failure carries the message in the failure content. Needs
// context, request and response, otherwise nothing is built.
HRESULT TAVPLMCSALaunchURLCmdHdlr::CreateResponseContent(const KORUnicodeString& message,
                                                         bool success) {
    TAVPLMCSAClientTraceStep step(g_traceDetails,
                                  "TAVPLMCSALaunchURLCmdHdlr::CreateResponseContent");
    if (!m_clientContext || !m_request || !m_response) {
        step.Trace(" Invalid Arguments!!");
        return step.Return(E_INVALIDARG);
    }
    HRESULT hr = S_OK;
    if (success) {
        hr = CreateSuccessResponseContent(false, "");
        if (FAILED(hr)) {
            step.Trace(" Failed in TAVPLMCSACmdHdlr::CreateSuccessResponseContent.");
            return step.Return(hr);
        }
        KORIDOMElement info;
        hr = AddTagToResponseContent("info", info, "", "TEXT", message);
        if (FAILED(hr)) {
            step.Trace(" Failed in TAVPLMCSACmdHdlr::AddTagToResponseContent.");
            // The success content has already been created at this point, so the state is set to
            // failed to keep it from standing for a successful launch.
            m_response->SetState(TAVPLMCSA_STATE_FAILED);
            return step.Return(hr);
        }
    } else {
        hr = CreateFailureResponseContent(message, "", false);
        if (FAILED(hr)) {
            step.Trace(" Failed in TAVPLMCSACmdHdlr::CreateFailureResponseContent.");
            return step.Return(hr);
        }
    }
    KORUnicodeString text;
    hr = WriteResponseContent(text);
    if (FAILED(hr)) {
        step.Trace(" Failed in TAVPLMCSACmdHdlr::WriteResponseContent.");
        m_response->SetState(TAVPLMCSA_STATE_FAILED);
        return step.Return(hr);
    }
    return step.Return(hr);
}

// Accepts a URL on a host the services information knows, or one with the same origin as the
// Atrium URL. The second test also serves when there is no services information at all.
bool TAVPLMCSALaunchURLCmdHdlr::IsPlatformURL(const KORUnicodeString& url,
                                              const KORUnicodeString& atriumUrl) const {
    const KORUnicodeString origin = TAVPLMCSAUrl::Origin(url);
    // An empty origin is refused first; otherwise it would equal the origin of an Atrium URL that
    // has none either.
    if (origin.IsEmpty()) {
        return false;
    }
    const TAVPLMCSAServiceInfo_var services =
        m_clientContext ? m_clientContext->GetServicesInfo() : TAVPLMCSAServiceInfo_var();
    if (services && services->IsServiceHost(url)) {
        return true;
    }
    return origin == TAVPLMCSAUrl::Origin(atriumUrl);
}

HRESULT TAVPLMCSALaunchURLCmdHdlr::FailLaunch(HRESULT result) {
    // Whatever stopped the launch, the integration hears the same: the dashboard was not
    // opened. Without a response object the result alone tells it.
    if (m_clientContext && m_request && m_response) {
        // The result of writing the response is ignored, so the caller gets the code of the step
        // that stopped the launch.
        CreateResponseContent(Message(kNotLaunchedCode, kNotLaunchedText), false);
    }
    return result;
}
