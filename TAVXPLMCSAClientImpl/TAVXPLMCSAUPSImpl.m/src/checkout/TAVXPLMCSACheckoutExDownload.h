// The download engine, base of the download modes. Asks the server for download tickets
// ("getTicketForCheckout") for a table of objects, has the file collaboration client fetch
// the files in parallel to temporary names beside their targets, each checked against the
// size and MD5 the server reported, and only when every file arrived whole renames them all
// into place. A
// failure leaves every old file as it was and no temporary file behind.
#pragma once

#include "checkout/TAVXPLMCSACheckoutExMode.h"
#include "checkout/TAVXPLMCSAIdToXmlNodeCache.h"
#include "host/KOROmxJson.h"
#include "host/TAVPLMCSAHost.h"
#include "host/TAVXPLMCSATicketInfo.h"

#include <cstdint>
#include <functional>
#include <vector>

class TAVXPLMCSACheckoutExDownload : public TAVPLMCSACmdHdlr, public TAVXPLMCSACheckoutExMode {
public:
    // One file to fetch: where from (its ticket and its place in the ticket's lists), where to
    // (a folder of the plan's list of folders, and a name) and what it must be. Kept small:
    // there is one per file of the check-out.
    struct PlannedFile {
        KORUnicodeString cadid;
        KORUnicodeString fileName;
        std::int64_t expectedSize = -1;
        std::uint32_t folder = 0;
        std::uint32_t ticketIndex = 0;
        std::uint32_t position = 0;
        // Its staging file may exist (it is removed when the download does not finish).
        bool staged = false;
        // The MD5 it must have (empty: not known) until its transfer is over, then the MD5 of
        // the bytes written.
        KORUnicodeString md5;
    };

    HRESULT InitServerRequest() override;
    virtual HRESULT DownloadOperation(const KORUnicodeString& integration,
                                      const KORIDOMElement& request,
                                      const TAVXPLMCSAIdToXmlNodeMap& table,
                                      KORIDOMElement& answer) = 0;

    // Tickets for the table's objects into the handler's ticket information.
    HRESULT GetTicket(const TAVXPLMCSAIdToXmlNodeMap& table);
    HRESULT GetFileDetailsForCheckoutDownload(const TAVXPLMCSAIdToXmlNodeMap& table,
                                              KORDictionary<KORStringDictionary>& details);
    static HRESULT BuildJSONStringForCommandInfo(const KORDictionary<KORStringDictionary>& details,
                                                 KORUnicodeString& json);
    // The ticket request for the table's objects, the same text as the two above give,
    // written as it goes (no dictionary and no JSON value of every object first).
    static HRESULT BuildTicketRequestBody(const TAVXPLMCSAIdToXmlNodeMap& table,
                                          KORUnicodeString& json);
    // Reads a ticket answer; every ticket must be whole (lists of equal length, URL and
    // ticket text present) and name only cadids of the table, each once. The cadids of a
    // response entry's "failedids" (objects the server cannot issue a ticket for) must be
    // cadids of the table that no ticket names; they become the failed ids.
    HRESULT ProcessFCSTicketResponse(const KORUnicodeString& json,
                                     const TAVXPLMCSAIdToXmlNodeMap& table);
    // The same for an answer parsed already (parsed: the result of the parse). The lists of
    // its tickets are taken out of it as they are read.
    HRESULT ProcessFCSTicketResponse(HRESULT parsed, const KOROmxJsonValue& value,
                                     const TAVXPLMCSAIdToXmlNodeMap& table);
    bool IsOverwriteEnabledForInteg(const KORIDOMElement& request) const;
    // Fetches the files of the tickets for the table's objects; the tickets are used up. written
    // receives the cadid -> MD5 of every file written; refused the cadid -> reason of every object
    // not fetched because of its name. The failed ids need no ticket: they are not fetched. Nothing
    // is renamed into place unless every file arrived whole. beforeFetch (may be empty) runs once
    // the target folders exist and before any byte moves; its failure (with a reason) stops the
    // download.
    HRESULT downloadFiles(const TAVXPLMCSAIdToXmlNodeMap& table, KORStringDictionary& written,
                          KORStringDictionary& refused,
                          const std::function<HRESULT(KORUnicodeString&)>& beforeFetch = {});

    const TAVXPLMCSATicketInfo_var& GetTicketInfo() const { return m_ticketInfo; }
    // cadid -> file name the ticket answer gave, for the objects of the table whose file name
    // is blank.
    const KORStringDictionary& GetTicketFileNames() const { return m_ticketFileNames; }
    // The cadids the last ticket answer reported as failed, in the answer's order, each once.
    const KORStringList& GetFailedIds() const { return m_failedIds; }
    const KORUnicodeString& GetProblem() const { return m_problem; }

protected:
    HRESULT Fail(const KORUnicodeString& problem, HRESULT hr = E_FAIL);
    // Called once the ticket request is sent and each object's expected size is read out of the
    // size map into the download (before the ticket answer is read): nothing of the download
    // reads the size map after that. A mode lets it go here when its conversation does not keep it.
    virtual void SizesRead() {}
    TAVXPLMCSATicketInfo_var m_ticketInfo;
    KORStringDictionary m_ticketFileNames;
    KORStringList m_failedIds;
    KORUnicodeString m_problem;
    // The size each object of the table of the last GetTicket must have (-1: not known), by its
    // place in that table: read from the size map as the tickets are asked for, and read by the
    // download of the same table.
    std::vector<std::int64_t> m_expectedSizes;
};
