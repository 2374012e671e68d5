// The overwrite check of the download mode and the one-step check-out: caches the objects
// whose files are missing ("fileNotPresentTable") and, when local files would be overwritten
// although they changed, those objects ("overwriteDataTable") and the overwrite warning. As
// a command handler it serves "checkoutEx_overridedownload", the user's answer.
#pragma once

#include "host/TAVPLMCSAHost.h"
#include "overwrite/TAVXPLMCSACheckoutExActionOverwriteBase.h"

class TAVXPLMCSACheckoutExActionOverwrite : public TAVPLMCSACmdHdlr,
                                            public TAVXPLMCSACheckoutExActionOverwriteBase {
    KOR_DECLARE_COMPONENT(TAVXPLMCSACheckoutExActionOverwrite)
public:
    TAVXPLMCSACheckoutExActionOverwrite() = default;

    HRESULT ExecuteCommand() override;
    // The follow-up: applies the user's answer (cancel, or the files unticked) and goes on
    // with the size check and the download, answering through the owner's response.
    static HRESULT AnswerOverwriteWarning(TAVPLMCSACmdHdlr& owner, bool generic);
    HRESULT DetectAction(const KORIDOMElement& request, const TAVXPLMCSAIdToXmlNodeMap& objects,
                         KORIDOMElement& answer, KORUnicodeString& problem) override;
    HRESULT CreateOverwriteResponse(const KORIDOMElement& request,
                                    const TAVXPLMCSAIdToXmlNodeMap& overwrite,
                                    KORIDOMElement& answer) override;
};
