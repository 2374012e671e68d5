// The upload of one ticket's files in one request (TAVPLMCSAFCSUpload): plain "file" parts, or
// with the zip flag one "zip" part holding them (built in the system's temporary folder,
// stored entries named by the stored names, removed after the request). The answer's md5 of
// every file must be there and equal the expected md5 given for its cadid (a cadid without
// one is not compared). On success the ticket receives the answer page (SetUploadText), the
// receipt and the cadid -> md5 map, each handed over rather than copied; on failure it is not
// touched.
#pragma once

#include "core/KORDictionary.h"
#include "core/KORStringList.h"
#include "core/TAVPLMCSAMD5Hash.h"
#include "fcs/TAVPLMCSAFCSFileResult.h"
#include "fcs/TAVPLMCSAFCSJob.h"
#include "fcs/TAVXIPLMCSATicket.h"

#include <vector>

class TAVPLMCSAFCSUploadJob : public TAVPLMCSAFCSJob {
public:
    // label names the ticket in causes ("ticket 2"). The lists run index for index and were
    // checked (TAVPLMCSAFCSUpload::CheckFiles) before; they share their strings with the
    // caller's (KORStringList). expectedHashes is read in place and must outlive the job (the
    // ticket information's, which its jobs never outlive); null compares nothing.
    TAVPLMCSAFCSUploadJob(const KORUnicodeString& label, const TAVXIPLMCSATicket_var& ticket,
                          const KORUnicodeString& url, const KORUnicodeString& ticketText,
                          const KORStringList& paths, const KORStringList& names,
                          const KORStringList& cadids, std::vector<std::int64_t> sizes,
                          const TAVPLMCSAMD5Dictionary* expectedHashes, bool zip);

    std::int64_t GetBytes() const override { return m_bytes; }
    std::int64_t GetFileCount() const override { return m_fileCount; }
    KORUnicodeString GetLabel() const override { return m_label; }
    HRESULT Run(const KORHttpClient& client, const CancelCheck& cancel, const Progress& progress,
                KORUnicodeString& cause) noexcept override;

    // Whether the job keeps what GetFileResults reads once it ran (it does unless told not to).
    // A job that is not to keep them lets its file lists go when its upload ended, and hands
    // its md5s to the ticket instead of keeping a copy: a ticket's files are many.
    void SetKeepFileResults(bool keep) { m_keepResults = keep; }

    // Per file, after Run (status and cause follow the job's; md5 as the FCS reported it).
    // Empty when the job was told not to keep them.
    std::vector<TAVPLMCSAFCSFileResult> GetFileResults() const;
    // The answer page (holds the receipt; a credential), after a successful Run of a job
    // without a ticket; a job with a ticket hands it to the ticket (GetUploadText) instead.
    const KORUnicodeString& GetAnswer() const { return m_answer; }

private:
    HRESULT RunChecked(const KORHttpClient& client, const CancelCheck& cancel,
                       const Progress& progress, KORUnicodeString& cause);
    // The file lists go once nothing reads them any more.
    void ReleaseFiles();

    KORUnicodeString m_label;
    TAVXIPLMCSATicket_var m_ticket;
    KORUnicodeString m_url;
    KORUnicodeString m_text;
    KORStringList m_paths;
    KORStringList m_names;
    KORStringList m_cadids;
    std::vector<std::int64_t> m_sizes;
    std::int64_t m_bytes = 0;
    std::int64_t m_fileCount = 0;
    const TAVPLMCSAMD5Dictionary* m_expected;
    bool m_zip;
    bool m_keepResults = true;
    KORUnicodeString m_answer;
    KORStringDictionary m_md5s;
};
