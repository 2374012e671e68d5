// "checkinEx": saves CAD objects to the platform. Parse and hash, recognise, get upload
// tickets, upload on a worker thread while the server creates the metadata, commit, update
// the local repository data. Any failure commits nothing and leaves the local repository
// data and the CAD files as they were; both threads are stopped and joined on every path.
#pragma once

#include "checkin/TAVPLMCSAFileUploadThread.h"
#include "checkin/TAVXPLMCSACheckinRequest.h"
#include "frame/TAVXPLMCSAAdapterCmdHdlr.h"
#include "host/KORHttpBodySource.h"
#include "host/TAVXIPLMCSARecognitionHandler.h"
#include "session/TAVXPLMCSAClientExistanceThread.h"

#include <memory>

class TAVXPLMCSACheckinExCmdHdlr : public TAVXPLMCSAAdapterCmdHdlr {
    KOR_DECLARE_COMPONENT(TAVXPLMCSACheckinExCmdHdlr)
public:
    TAVXPLMCSACheckinExCmdHdlr();
    ~TAVXPLMCSACheckinExCmdHdlr() override;

    HRESULT InitServerRequest() override;
    HRESULT ExecuteCommand() override;
    HRESULT ExecuteAsynchronousCommand() override;

private:
    HRESULT DoCheckin();
    HRESULT GetTicketFromServer(TAVXPLMCSACheckinRequest& model, bool zip,
                                const TAVXPLMCSATicketInfo_var& ticketInfo);
    // objectCount: the request's objects (about as many as the answer gives details of).
    HRESULT HandleMetadata(TAVXPLMCSAServerObjectMap& serverDetails, std::size_t objectCount);
    HRESULT ProcessJSONForCheckinResponse(KORUnicodeString json,
                                          TAVXPLMCSAServerObjectMap& serverDetails);
    // The commit's body (TAVXPLMCSACommitBody: what the tickets and records say), written once
    // and held deflated (KORDeflatedBodySource).
    HRESULT WriteCommitBody(const TAVXPLMCSATicketInfo_var& ticketInfo,
                            const TAVXPLMCSARecordMap& commitRecords,
                            std::shared_ptr<KORHttpBodySource>& body);
    // Sends the commit of that body and waits for its job; its final answer (which the records
    // are written from) into answer, not published yet.
    HRESULT CommitCheckin(const std::shared_ptr<KORHttpBodySource>& body, KORIDOMDocument& answer);
    // Publishes the commit's answer as the response; fails when the server refused the commit.
    HRESULT PublishCommitAnswer(const KORIDOMDocument& answer);
    // Asks again after the commit's answer was lost: the job's status, else the same commit
    // once more. A failure whose outcome stays open says so in its cause.
    TAVPLMCSAServerCallResult AskCommitOutcome(const TAVPLMCSAServerCall& commit,
                                               const TAVPLMCSAServerCallResult& lost);
    // Writes the records of the committed objects from the published answer, letting go of
    // each object once its record is written (the map keeps its keys only).
    HRESULT ManageLRDFile(const TAVXIPLMCSARecognitionHandler_var& handler,
                          TAVXPLMCSALRDObjectDictionary& lrdObjects);
    HRESULT HandleCheckinExFailure();
    HRESULT GetDOServiceResponseContent(KORUnicodeString& answer);
    HRESULT ParseCommandData(const KORUnicodeString& json, bool& jobCreated);
    HRESULT CreateDOServiceResponseContent(const KORUnicodeString& info, bool success,
                                           KORUnicodeString& answer);
    HRESULT CancellationCheck();
    void SetCatalogError(const KORUnicodeString& code, const KORUnicodeString& defaultText);
    // Sets the stop flags of both threads, then joins them: no path leaves a thread running.
    void StopThreads();

    std::unique_ptr<TAVPLMCSAFileUploadThread> m_uploadThread;
    std::unique_ptr<TAVXPLMCSAClientExistanceThread> m_keepAliveThread;
    KORBaseUnknown_var m_uploadError;
};
