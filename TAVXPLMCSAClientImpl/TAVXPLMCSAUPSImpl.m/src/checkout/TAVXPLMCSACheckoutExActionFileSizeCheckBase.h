// The size-check action as the download modes see it.
#pragma once

#include "checkout/TAVXPLMCSAIdToXmlNodeCache.h"

class TAVXPLMCSACheckoutExActionFileSizeCheckBase {
public:
    virtual ~TAVXPLMCSACheckoutExActionFileSizeCheckBase() = default;
    // Compares the total size of the table's objects with the conversation's limit. Above it:
    // caches the table as "checkoutDataTable" and sets answer to the size warning. Otherwise
    // answer stays null. A failure leaves a reason in problem.
    virtual HRESULT DetectAction(const KORIDOMElement& request,
                                 const TAVXPLMCSAIdToXmlNodeMap& table, KORIDOMElement& answer,
                                 KORUnicodeString& problem) = 0;

    // An element holding one text node.
    static HRESULT CreateTextNode(const KORUnicodeString& tag, const KORUnicodeString& text,
                                  KORIDOMElement& parent, KORIDOMElement& element);
};
