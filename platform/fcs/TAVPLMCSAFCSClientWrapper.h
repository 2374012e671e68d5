// Single FCS exchanges outside a ticket transfer, run by the transfer engine.
//
// WrapperCheckin: one upload to actionUrl (TAVPLMCSAFCSUploadJob) of paths[i] under the stored
// name names[i]; every file's md5 must be in the answer. receiptText receives the answer page as
// received (it holds the receipt). On failure an entry under "FCS_CHECKIN_ERROR" names the cause.
//
// WrapperCheckout: GET {fcsUrl}?__fcs__jobTicket={enc} for each file of files (with
// "&file={enc stored name}" when there are several) into folder/{stored name}, one download
// job per file (TAVPLMCSAFCSDownloadJob): a temporary file beside the target, the size checked
// against the announced length, a broken-off transfer resumed with Range, the file renamed into
// place only when complete; a failed download never leaves a partial file under the target name
// or a temporary file, and never touches an older file there. Names must be plain file names,
// each asked for once. On failure an entry under "FCS_CHECKOUT_ERROR" names the cause; files
// that completed before the failure stay in place.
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
