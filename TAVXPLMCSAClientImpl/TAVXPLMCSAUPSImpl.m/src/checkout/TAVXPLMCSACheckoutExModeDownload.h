// "checkoutEx_download", and the worker of the one-step "checkoutEx": finds out which files
// are missing, changed or up to date, answers with the overwrite or the size warning when one
// is due (the conversation's tables stay cached for the user's answer), else fetches the
// missing and changed files, answers with a "download" flag per object ("true" only for a
// file written) and writes the records of the files written.
#pragma once

#include "checkout/TAVXPLMCSACheckoutExDownload.h"

class TAVXPLMCSACheckoutExModeDownload : public TAVXPLMCSACheckoutExDownload {
    KOR_DECLARE_COMPONENT(TAVXPLMCSACheckoutExModeDownload)
public:
    TAVXPLMCSACheckoutExModeDownload();

    HRESULT ExecuteCommand() override;
    HRESULT DownloadOperation(const KORUnicodeString& integration, const KORIDOMElement& request,
                              const TAVXPLMCSAIdToXmlNodeMap& table,
                              KORIDOMElement& answer) override;

    // Set by the one-step check-out: the objects come from the cached expand answer.
    void SetOneStep(bool oneStep) { m_oneStep = oneStep; }
    // Set by the generic download: its sizes by cadid, cached just before, belong to this
    // conversation.
    void SetGeneric(bool generic) { m_generic = generic; }
    // Set by the generic download when the caller wants the files only: no overwrite check,
    // every object is fetched.
    void SetDownloadFileOnly(bool fileOnly) { m_downloadFileOnly = fileOnly; }

    // The objects of a node by cadid, each with its folder resolved into "dirname"; objects
    // whose location is refused go to refused (cadid -> reason) instead.
    static HRESULT CollectObjects(const KORIDOMElement& node,
                                  const KORUnicodeString& workingDirectory, bool outside,
                                  TAVXPLMCSAIdToXmlNodeMap& table, KORStringDictionary& refused);

protected:
    void SizesRead() override;

private:
    HRESULT Answer(const KORIDOMElement& answer);
    // The end of a download: the check-out keys go, except that a generic download of
    // protocol version 2.0 or higher with "keepcache" "true" keeps its object data (download
    // command, records and sizes); the tables an answer needs go in every case, so a
    // repeated answer finds no check-out in progress.
    static void EndConversation();
    // Whether the end of the conversation keeps the object data of this download command.
    static bool KeepsObjectData(const KORIDOMElement& command);
    HRESULT Failure(const KORUnicodeString& message, HRESULT hr);
    // Publishes the failure that names the objects not fetched: those refused by name and
    // the failed ids of the ticket answer (these also in a "failurelist" element).
    HRESULT NotFetched(const TAVXPLMCSAIdToXmlNodeMap& table, const KORStringDictionary& refused,
                       std::size_t fetched);
    HRESULT CheckRecordsWritable(const KORUnicodeString& integration, const KORIDOMElement& request,
                                 const TAVXPLMCSAIdToXmlNodeMap& table, KORUnicodeString& problem);
    HRESULT WriteRecords(const KORUnicodeString& integration, const KORIDOMElement& request,
                         const KORIDOMElement& answer, const KORStringDictionary& written);

    bool m_oneStep = false;
    bool m_generic = false;
    bool m_downloadFileOnly = false;
    KORStringDictionary m_refused;
};

using TAVXPLMCSACheckoutExModeDownload_var = KORVar<TAVXPLMCSACheckoutExModeDownload>;
