// The table a check-out keeps of a request's objects, built for the tests of its pieces.
#pragma once

#include "checkout/TAVXPLMCSACheckoutExMode.h"
#include "checkout/TAVXPLMCSAIdToXmlNodeCache.h"

// Every object of the request's cadobjectlist, by its cadid.
inline void FillTableByCadid(const KORIDOMDocument& request, TAVXPLMCSAIdToXmlNodeMap& table) {
    const KORIDOMElement list =
        TAVXPLMCSACheckoutExMode::GetObjectList(request.GetDocumentElement());
    for (KORIDOMElement o = list.GetFirstChildElement(); !o.IsNull();
         o.MoveToNextSiblingElement()) {
        table.Insert(o.GetAttribute("cadid"), o);
    }
}
