// The part every answer to a check-out warning shares: once the user's answer is applied to
// the conversation's tables, files that changed on disk since the warning bring a new
// overwrite warning, then the size check may warn, else the conversation's download mode
// fetches the table and answers through the answering command's own response.
#pragma once

#include "checkout/TAVXPLMCSAIdToXmlNodeCache.h"
#include "host/TAVPLMCSAHost.h"

class TAVXPLMCSACheckoutExFollowUp {
public:
    // Publishes the new warning or the download's answer; returns the download's result.
    static HRESULT Continue(TAVPLMCSACmdHdlr& owner, const KORIDOMElement& request,
                            const TAVXPLMCSAIdToXmlNodeMap& table, bool sizeCheck);
    // Publishes a failure with the message; returns hr (E_FAIL when hr is a success).
    static HRESULT Fail(TAVPLMCSACmdHdlr& owner, const KORUnicodeString& message,
                        HRESULT hr = E_FAIL);
    // Checks that a conversation that the answer belongs to is in progress: key cached and,
    // for generic set or not, a conversation of the same kind. Publishes the failure.
    static HRESULT CheckConversation(TAVPLMCSACmdHdlr& owner, const KORUnicodeString& key,
                                     bool generic);
    static HRESULT Publish(TAVPLMCSACmdHdlr& owner, const KORIDOMElement& answer);
};
