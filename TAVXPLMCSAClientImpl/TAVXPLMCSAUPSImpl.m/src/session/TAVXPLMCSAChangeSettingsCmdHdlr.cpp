/*
 * Forwards the settings request through the base class and then reads the server's answer, not the
 * request, to decide whether the client's locale follows. The base call has to come first, because
 * the answer document is taken from m_response afterwards.
 */
#include "session/TAVXPLMCSAChangeSettingsCmdHdlr.h"

TAVPLMCSA_TRACE_CHANNELS()

KOR_IMPLEMENT_COMPONENT(TAVXPLMCSAChangeSettingsCmdHdlr, TAVPLMCSACmdHdlr, TAVXPLMCSA_FRAMEWORK)
KOR_REGISTER_COMPONENT(TAVXPLMCSAChangeSettingsCmdHdlr, TAVIPLMCSACmdHdlr)

TAVXPLMCSAChangeSettingsCmdHdlr::TAVXPLMCSAChangeSettingsCmdHdlr() {
    SetServerCommandName("changeSettings");
}

HRESULT TAVXPLMCSAChangeSettingsCmdHdlr::ExecuteCommand() {
    TAVPLMCSAClientTraceStep step(g_traceDetails,
                                  "TAVXPLMCSAChangeSettingsCmdHdlr::ExecuteCommand");
    const HRESULT hr = TAVPLMCSACmdHdlr::ExecuteCommand();
    if (FAILED(hr)) {
        step.Trace(" Failed in TAVPLMCSACmdHdlr::ExecuteCommand");
        return step.Return(hr);
    }
    const KORIDOMElement root = m_response->GetDocument().GetDocumentElement();
    const KORIDOMElement setting = root.FindFirstDescendant("setting");
    // An answer without a "setting" element is no failure: the base class's result goes back and
    // the locale stays as it was.
    if (setting.IsNull()) {
        return step.Return(hr);
    }
    const KORUnicodeString action = setting.GetAttribute("action");
    const KORUnicodeString result = setting.GetAttribute("result");
    step.Trace(" action %s result %s", action.c_str(), result.c_str());
    // Both conditions count: "changelocale" with a result other than "success" leaves the client
    // locale untouched.
    if (action == "changelocale" && result == "success") {
        const KORUnicodeString language = setting.GetAttribute("language");
        step.Trace(" language %s", language.c_str());
        m_clientContext->SetClientLocale(language);
    }
    return step.Return(hr);
}
