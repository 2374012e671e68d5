/*
 * Keeps a ticket's values behind one mutex: a setter replaces one field and returns S_OK, a getter
 * copies one field out. Values are stored as given, so lists of unequal length, empty texts and
 * negative sizes are accepted, and matching the lists index for index is up to the caller. The
 * lock spans a single call, so a reader that fetches two lists while another thread replaces them
 * can get one new list beside one old one. The two credentials are also registered with the secret
 * masker on their way in.
 */
#include "fcs/TAVXPLMCSATicket.h"

#include "core/KORSecretMasker.h"
#include "core/TAVPLMCSAFramework.h"

#include <utility>

KOR_IMPLEMENT_COMPONENT(TAVXPLMCSATicket, TAVXIPLMCSATicket, TAVPLMCSA_HOST_FRAMEWORK)
KOR_REGISTER_COMPONENT(TAVXPLMCSATicket, TAVXIPLMCSATicket)

HRESULT TAVXPLMCSATicket::SetLocationQvFilesList(const KORStringList& names) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_qvFiles = names;
    return S_OK;
}

KORStringList TAVXPLMCSATicket::GetLocationQvFilesList() const {
    std::lock_guard<std::mutex> guard(m_lock);
    // The returned copy is made before guard is destroyed, so it is complete while the lock is
    // still held. Returning a reference instead would let the caller read the list after the
    // unlock, during another thread's assignment.
    return m_qvFiles;
}

HRESULT TAVXPLMCSATicket::SetStoreName(const KORUnicodeString& name) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_storeName = name;
    return S_OK;
}

KORUnicodeString TAVXPLMCSATicket::GetStoreName() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_storeName;
}

HRESULT TAVXPLMCSATicket::SetLocationName(const KORUnicodeString& name) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_locationName = name;
    return S_OK;
}

KORUnicodeString TAVXPLMCSATicket::GetLocationName() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_locationName;
}

HRESULT TAVXPLMCSATicket::SetLocationURL(const KORUnicodeString& url) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_locationUrl = url;
    return S_OK;
}

KORUnicodeString TAVXPLMCSATicket::GetLocationURL() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_locationUrl;
}

HRESULT TAVXPLMCSATicket::SetLocationFilesList(const KORStringList& paths) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_files = paths;
    return S_OK;
}

KORStringList TAVXPLMCSATicket::GetLocationFilesList() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_files;
}

HRESULT TAVXPLMCSATicket::SetCadIdList(const KORStringList& cadids) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_cadids = cadids;
    return S_OK;
}

KORStringList TAVXPLMCSATicket::GetCadIdList() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_cadids;
}

HRESULT TAVXPLMCSATicket::SetFileFormatList(const KORStringList& formats) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_formats = formats;
    return S_OK;
}

KORStringList TAVXPLMCSATicket::GetFileFormatList() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_formats;
}

HRESULT TAVXPLMCSATicket::SetLocationTicketInfo(const KORUnicodeString& ticket) {
    // Registered before the ticket text is stored, so no other thread can fetch it from here while
    // the masker does not know it yet. The call also stays outside m_lock, which then covers only
    // the assignment.
    KORSecretMasker::AddSecret(ticket.view());
    std::lock_guard<std::mutex> guard(m_lock);
    m_ticket = ticket;
    return S_OK;
}

KORUnicodeString TAVXPLMCSATicket::GetLocationTicketInfo() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_ticket;
}

HRESULT TAVXPLMCSATicket::SetTotalSize(std::int64_t bytes) {
    std::lock_guard<std::mutex> guard(m_lock);
    // Not derived from the file list: a caller that changes the files must set the matching size
    // too.
    m_totalSize = bytes;
    return S_OK;
}

std::int64_t TAVXPLMCSATicket::GetTotalSize() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_totalSize;
}

HRESULT TAVXPLMCSATicket::SetLocationCadIdList(const KORStringList& cadids) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_locationCadids = cadids;
    return S_OK;
}

KORStringList TAVXPLMCSATicket::GetLocationCadIdList() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_locationCadids;
}

HRESULT TAVXPLMCSATicket::SetUploadText(KORUnicodeString text) {
    std::lock_guard<std::mutex> guard(m_lock);
    // The parameter is the setter's own, so a caller that moves its text in pays for no copy, and
    // one that passes an lvalue pays for it before the lock is taken.
    m_uploadText = std::move(text);
    return S_OK;
}

KORUnicodeString TAVXPLMCSATicket::GetUploadText() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_uploadText;
}

HRESULT TAVXPLMCSATicket::SetReceipt(const KORUnicodeString& receipt) {
    KORSecretMasker::AddSecret(receipt.view());
    std::lock_guard<std::mutex> guard(m_lock);
    m_receipt = receipt;
    return S_OK;
}

KORUnicodeString TAVXPLMCSATicket::GetReceipt() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_receipt;
}

HRESULT TAVXPLMCSATicket::SetCadIdTextMap(KORStringDictionary texts) {
    std::lock_guard<std::mutex> guard(m_lock);
    // Replaces the whole map rather than merging, so no cadid of an earlier upload stays behind.
    m_cadidTexts = std::move(texts);
    return S_OK;
}

KORStringDictionary TAVXPLMCSATicket::GetCadIdTextMap() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_cadidTexts;
}
