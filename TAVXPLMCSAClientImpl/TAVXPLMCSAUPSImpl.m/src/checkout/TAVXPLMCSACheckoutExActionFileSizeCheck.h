// The download size check of the download mode and the one-step check-out: warns before a
// download whose total size is above the integration's limit. Sizes, total and limit are
// 64-bit and compared exactly. As a command handler it serves "checkoutEx_filesizedownload",
// the user's answer to the warning.
#pragma once

#include "checkout/TAVXPLMCSACheckoutExActionFileSizeCheckBase.h"
#include "checkout/TAVXPLMCSAFileSizeCache.h"
#include "host/TAVPLMCSAHost.h"

#include <cstdint>

class TAVXPLMCSACheckoutExActionFileSizeCheck : public TAVPLMCSACmdHdlr,
                                                public TAVXPLMCSACheckoutExActionFileSizeCheckBase {
    KOR_DECLARE_COMPONENT(TAVXPLMCSACheckoutExActionFileSizeCheck)
public:
    TAVXPLMCSACheckoutExActionFileSizeCheck();

    HRESULT ExecuteCommand() override;
    // The follow-up: "OK" downloads the objects held back by the warning, "Cancel" completes
    // the check-out with every object skipped; answers through the owner's response.
    static HRESULT AnswerSizeWarning(TAVPLMCSACmdHdlr& owner, bool generic);
    // Every object of the conversation joins "userSkippedCadidList" (and leaves
    // "cadid_lrd_map").
    static HRESULT UpdateUserSkippedListInCache();
    HRESULT DetectAction(const KORIDOMElement& request, const TAVXPLMCSAIdToXmlNodeMap& table,
                         KORIDOMElement& answer, KORUnicodeString& problem) override;

    // An object's size is its entry in byCadid (the generic download's sizes) when it has
    // one, else the entry of its phid in sizes.
    static std::int64_t GetTotalFileSize(const TAVXPLMCSAIdToXmlNodeMap& table,
                                         const TAVXPLMCSAFileSizeMap& sizes,
                                         const TAVXPLMCSAFileSizeMap* byCadid = nullptr);
    static HRESULT CreateSizeWarningResponse(const KORIDOMElement& command, std::int64_t total,
                                             KORIDOMElement& answer);
    static HRESULT AddCommandNodeAttributes(const KORIDOMElement& command, KORIDOMElement& root);
};
