// "getcastransientinfo": hands the integration the CAS transient information of a platform
// service (named by the request's "serviceurl"), so that it can authenticate itself there with
// the user's single-sign-on session. The information is a credential: it is never traced and
// reaches the integration only inside the response's "cas_transient" CDATA section.
#pragma once

#include "host/TAVPLMCSAHost.h"

class TAVXPLMCSAGetCASTransInfoCmdHdlr : public TAVPLMCSACmdHdlr {
    KOR_DECLARE_COMPONENT(TAVXPLMCSAGetCASTransInfoCmdHdlr)
public:
    TAVXPLMCSAGetCASTransInfoCmdHdlr();
    ~TAVXPLMCSAGetCASTransInfoCmdHdlr() override = default;

    HRESULT InitServerRequest() override;
    HRESULT ExecuteCommand() override;

    // The service URL of the request: the text and CDATA content of the first "serviceurl"
    // element, trimmed; it must be an absolute http(s) URL.
    HRESULT ParseRequestToGetServiceURL(KORUnicodeString& serviceUrl);
    // Publishes <info><cas_transient><![CDATA[info]]></cas_transient></info>; the command state
    // becomes successful only once the response is written.
    HRESULT CreateResponseContent(const KORUnicodeString& transientInfo);
};
