// Single FCS exchanges outside a ticket transfer.
//
// WrapperCheckin: one upload to actionUrl (see TAVPLMCSAFCSUpload) of paths[i] under the stored
// name names[i]; receiptText receives the answer page as received (it holds the receipt).
// On failure an entry under "FCS_CHECKIN_ERROR" names the cause.
//
// WrapperCheckout: GET {fcsUrl}?__fcs__jobTicket={enc} for each file of files (with
// "&file={enc stored name}" when there are several) into folder/{stored name}. The bytes go to a
// temporary file beside the target; its size is checked against the announced length and it is
// renamed into place only when complete, so a failed download never leaves a partial file under
// the target name and never touches an older file there. On failure an entry under
// "FCS_CHECKOUT_ERROR" names the cause.
#pragma once

#include "core/KORResult.h"
#include "core/KORStringList.h"
#include "net/KORHttpSettings.h"

#include <functional>

class TAVPLMCSAFCSClientWrapper {
public:
    static HRESULT WrapperCheckin(const KORUnicodeString& actionUrl, const KORUnicodeString& ticket,
                                  const KORStringList& paths, const KORStringList& names,
                                  KORUnicodeString& receiptText);
    static HRESULT WrapperCheckout(const KORUnicodeString& jobTicket,
                                   const KORUnicodeString& fcsUrl, const KORUnicodeString& folder,
                                   const KORStringList& files);

    // Transport settings and cancel check used by both (default: the process-wide defaults,
    // no cancel check).
    static void SetHttpSettings(const KORHttpSettings& settings);
    static void SetCancelCheck(std::function<bool()> check);
};
