// One FCS upload: POST {url} multipart/form-data with the part "__fcs__jobTicket" (the ticket
// text) and one part "file" per file (filename = its stored name, content streamed from the
// local path), or, given a zip of the files, the one part "zip" holding it; then the receipt
// page read back. Shared by the upload jobs of the FCS client and its wrapper.
#pragma once

#include "core/KORStringList.h"
#include "fcs/TAVPLMCSAFCSReceipt.h"
#include "net/KORHttpClient.h"

#include <cstdint>
#include <functional>
#include <vector>

class TAVPLMCSAFCSUpload {
public:
    // No overall limit that would cut a large upload: a stalled one ends by the low-speed
    // limit of the client's settings.
    static constexpr long RequestTimeoutMs = 24L * 60L * 60L * 1000L;
    static constexpr std::size_t MaxAnswerBytes = 8u * 1024u * 1024u;

    // Checks that the lists agree, that no stored name is empty or holds a separator or "..",
    // and that every local file is a readable regular file; fills the file sizes. cause names
    // the first problem (file names only).
    static HRESULT CheckFiles(const KORStringList& paths, const KORStringList& names,
                              std::vector<std::int64_t>& sizes, KORUnicodeString& cause);

    // Sends the files (or zipPath, when not empty, as the part "zip") and reads the receipt.
    // progress gets the bytes sent so far (bounded by the files' total); cancel is asked several
    // times a second. Fails (E_FAIL, or E_PLMCSA_CANCELLED when cancelled) on a transport failure,
    // a dropped connection, an HTTP status other than 2xx, or a page without a receipt; answer then
    // stays empty.
    static HRESULT Send(const KORHttpClient& client, const KORUnicodeString& url,
                        const KORUnicodeString& ticket, const KORStringList& paths,
                        const KORStringList& names, const KORUnicodeString& zipPath,
                        const std::function<bool()>& cancel,
                        const std::function<void(std::int64_t)>& progress, KORUnicodeString& answer,
                        TAVPLMCSAFCSReceipt& receipt, KORUnicodeString& cause);
};
