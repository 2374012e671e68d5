// One FCS ticket: where a set of files goes (location URL, store and location names), the
// ticket text that authorises it, the files (local paths and their stored names, with their
// cadids and formats, index for index) and, once uploaded, what the server answered.
// Setters and getters are safe to call from several threads; getters hand out copies.
#pragma once

#include "core/KORComponent.h"
#include "core/KORDictionary.h"
#include "core/KORResult.h"
#include "core/KORStringList.h"
#include "core/KORVar.h"

#include <cstdint>

class TAVXIPLMCSATicket : public virtual KORBaseUnknown {
    KOR_DECLARE_INTERFACE(TAVXIPLMCSATicket)
public:
    // Stored file names on the server, one per local file.
    virtual HRESULT SetLocationQvFilesList(const KORStringList& names) = 0;
    virtual KORStringList GetLocationQvFilesList() const = 0;
    virtual HRESULT SetStoreName(const KORUnicodeString& name) = 0;
    virtual KORUnicodeString GetStoreName() const = 0;
    virtual HRESULT SetLocationName(const KORUnicodeString& name) = 0;
    virtual KORUnicodeString GetLocationName() const = 0;
    // Upload (check-in) or download (check-out) URL of the location.
    virtual HRESULT SetLocationURL(const KORUnicodeString& url) = 0;
    virtual KORUnicodeString GetLocationURL() const = 0;
    // Local file paths: read for an upload, written for a download.
    virtual HRESULT SetLocationFilesList(const KORStringList& paths) = 0;
    virtual KORStringList GetLocationFilesList() const = 0;
    virtual HRESULT SetCadIdList(const KORStringList& cadids) = 0;
    virtual KORStringList GetCadIdList() const = 0;
    virtual HRESULT SetFileFormatList(const KORStringList& formats) = 0;
    virtual KORStringList GetFileFormatList() const = 0;
    // The ticket text (a credential: registered with the trace masker when set).
    virtual HRESULT SetLocationTicketInfo(const KORUnicodeString& ticket) = 0;
    virtual KORUnicodeString GetLocationTicketInfo() const = 0;
    // Bytes of the ticket's files.
    virtual HRESULT SetTotalSize(std::int64_t bytes) = 0;
    virtual std::int64_t GetTotalSize() const = 0;
    // Check-out: the cadids whose files the location serves, index for index with the lists.
    virtual HRESULT SetLocationCadIdList(const KORStringList& cadids) = 0;
    virtual KORStringList GetLocationCadIdList() const = 0;

    // After an upload: the server's answer page as received (holds the receipt). Taken: a
    // caller that is done with its text moves it in.
    virtual HRESULT SetUploadText(KORUnicodeString text) = 0;
    virtual KORUnicodeString GetUploadText() const = 0;
    // After an upload: the receipt value taken from the answer page (a credential).
    virtual HRESULT SetReceipt(const KORUnicodeString& receipt) = 0;
    virtual KORUnicodeString GetReceipt() const = 0;
    // After an upload: cadid -> md5 hex the server reported for that cadid's file. Taken, as
    // the text above.
    virtual HRESULT SetCadIdTextMap(KORStringDictionary texts) = 0;
    virtual KORStringDictionary GetCadIdTextMap() const = 0;
};

using TAVXIPLMCSATicket_var = KORVar<TAVXIPLMCSATicket>;
