// The ticket component (class name "TAVXPLMCSATicket"); create it through
// TAVPLMCSATicketFactory or the component runtime.
#pragma once

#include "fcs/TAVXIPLMCSATicket.h"

#include <mutex>

// A ticket has no states or order of calls: its fields are set independently of each other, and a
// field that was not set yet reads as empty, or 0 for the size.
class TAVXPLMCSATicket : public TAVXIPLMCSATicket {
    KOR_DECLARE_COMPONENT(TAVXPLMCSATicket)
public:
    HRESULT SetLocationQvFilesList(const KORStringList& names) override;
    KORStringList GetLocationQvFilesList() const override;
    HRESULT SetStoreName(const KORUnicodeString& name) override;
    KORUnicodeString GetStoreName() const override;
    HRESULT SetLocationName(const KORUnicodeString& name) override;
    KORUnicodeString GetLocationName() const override;
    HRESULT SetLocationURL(const KORUnicodeString& url) override;
    KORUnicodeString GetLocationURL() const override;
    HRESULT SetLocationFilesList(const KORStringList& paths) override;
    KORStringList GetLocationFilesList() const override;
    HRESULT SetCadIdList(const KORStringList& cadids) override;
    KORStringList GetCadIdList() const override;
    HRESULT SetFileFormatList(const KORStringList& formats) override;
    KORStringList GetFileFormatList() const override;
    HRESULT SetLocationTicketInfo(const KORUnicodeString& ticket) override;
    KORUnicodeString GetLocationTicketInfo() const override;
    HRESULT SetTotalSize(std::int64_t bytes) override;
    std::int64_t GetTotalSize() const override;
    HRESULT SetLocationCadIdList(const KORStringList& cadids) override;
    KORStringList GetLocationCadIdList() const override;
    HRESULT SetUploadText(KORUnicodeString text) override;
    KORUnicodeString GetUploadText() const override;
    HRESULT SetReceipt(const KORUnicodeString& receipt) override;
    KORUnicodeString GetReceipt() const override;
    HRESULT SetCadIdTextMap(KORStringDictionary texts) override;
    KORStringDictionary GetCadIdTextMap() const override;

private:
    // Mutable because the const getters lock it too. It is not recursive, so a method that holds
    // it must not call another getter or setter of the same ticket.
    mutable std::mutex m_lock;
    // Entry i is the stored name of the file at entry i of m_files.
    KORStringList m_qvFiles;
    KORUnicodeString m_storeName;
    KORUnicodeString m_locationName;
    KORUnicodeString m_locationUrl;
    KORStringList m_files;
    // Separate from m_locationCadids below: setting one list leaves the other as it was.
    KORStringList m_cadids;
    KORStringList m_formats;
    KORUnicodeString m_ticket;
    // Bytes. 0 stands both for a size that was not set and for a ticket whose files are all empty.
    std::int64_t m_totalSize = 0;
    KORStringList m_locationCadids;
    KORUnicodeString m_uploadText;
    KORUnicodeString m_receipt;
    // Filled after an upload, so an empty map does not tell a failed upload from one that has not
    // run.
    KORStringDictionary m_cadidTexts;
};

using TAVXPLMCSATicket_var = KORVar<TAVXPLMCSATicket>;
