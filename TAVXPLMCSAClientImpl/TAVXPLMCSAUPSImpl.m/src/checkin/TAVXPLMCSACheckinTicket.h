// Asks the server for the upload tickets of one check-in ("getMultipleTicketsForCheckin"),
// folds visualization files into the tickets of the objects they belong to, and checks the
// answer before any ticket is used: only files the request names are ever uploaded.
#pragma once

#include "host/KORDeflatedBodySource.h"
#include "host/KOROmxJson.h"
#include "host/TAVPLMCSAHost.h"
#include "host/TAVXPLMCSACADObjectList.h"
#include "host/TAVXPLMCSATicketInfo.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

class TAVXPLMCSACheckinTicket : public TAVPLMCSACmdHdlr {
    KOR_DECLARE_COMPONENT(TAVXPLMCSACheckinTicket)
public:
    TAVXPLMCSACheckinTicket();
    ~TAVXPLMCSACheckinTicket() override = default;

    HRESULT SetClientContext(const TAVIPLMCSAClientContext_var& context) override;
    HRESULT InitServerRequest() override;
    // The ticket exchange. Fails when the exchange fails, when the answer cannot be read or is
    // inconsistent, or when files were asked for and no ticket came back.
    HRESULT ExecuteCommand() override;

    // The request's objects, as the check-in read them (they must outlive this handler; their
    // cadids are distinct); the ticket step writes "hasVisualization" and "visuFileSize" into
    // the objects of the files they belong to.
    void SetObjects(TAVXPLMCSACADObjectList& objects) { m_objects = &objects; }
    void SetTicketInfo(const TAVXPLMCSATicketInfo_var& info) { m_ticketInfo = info; }
    void SetContextString(const KORUnicodeString& context) { m_contextString = context; }
    // The zip flag the FCS client will be given ("IsUseZipOn").
    void SetZipFlag(bool zip) { m_zip = zip; }
    // cadid -> local path of the files the request names; tickets may carry no other file.
    // Taken, not copied (a path per file of the request).
    void SetLocalPaths(KORStringDictionary paths) { m_localPaths = std::move(paths); }
    const KORUnicodeString& GetProblem() const { return m_problem; }
    std::size_t GetFileDetailsCount() const { return m_fileDetails.Size(); }

private:
    HRESULT GetFileDetailsObjListForTicket();
    HRESULT ProcessFCSTicketResponse(KORUnicodeString json);
    // The ticket of one location of the answer, checked against the request, added to the
    // ticket information.
    HRESULT AddTicket(const KOROmxJsonObject& location);
    HRESULT UpdateVisualization();
    std::int64_t FileSize(const TAVXPLMCSACADObject& object);

    TAVXPLMCSATicketInfo_var m_ticketInfo;
    KORUnicodeString m_contextString;
    TAVIPLMCSAGlobalConfigObject_var m_gco;
    KORDictionary<std::int64_t> m_sizes;
    std::int64_t m_totalSize = 0;
    std::int64_t m_fileCount = 0;
    bool m_zip = false;
    KORStringDictionary m_localPaths;
    KORDictionary<bool> m_fileDetails; // the cadids of the body's records
    // {"input":[record...]} until it is sent: held deflated as it is written (a hundred
    // thousand records are tens of MB of text), and its first part, for the trace.
    std::shared_ptr<KORDeflatedBodySource> m_body;
    std::string m_bodyHead;
    TAVXPLMCSACADObjectList* m_objects = nullptr;
    KORStringDictionary m_visualizations; // parent cadid -> visualization cadid
    KORUnicodeString m_problem;
};
