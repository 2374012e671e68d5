/*
 * Reads the state from the envelope at each call, so it follows the envelope held.
 */
#include "framework/TAVPLMCSAServerCallResult.h"

#include "xml/KORIDOMElement.h"

KORUnicodeString TAVPLMCSAServerCallResult::GetState() const {
    const KORIDOMElement root = envelope.GetDocumentElement();
    return root.IsNull() ? KORUnicodeString() : root.GetAttribute("state");
}
