/*
 * Runs a check-in's file transfer in the background: the constructor keeps the tickets, and Begin
 * hands them to an FCS client it creates for this one run.
 */
#include "checkin/TAVPLMCSAFileUploadThread.h"

#include "host/TAVPLMCSAClientTraceStep.h"
#include "host/TAVPLMCSAFCSClientFactory.h"
#include "host/TAVPLMCSAFCSError.h"

#include <thread>

TAVPLMCSA_TRACE_CHANNELS()

TAVPLMCSAFileUploadThread::TAVPLMCSAFileUploadThread(bool zip, const KORUnicodeString& name,
                                                     const TAVXPLMCSATicketInfo_var& ticketInfo)
    : KORThreads(name) {
    g_traceDetails.Trace(" CurrentThreadName = %s", name.c_str());
    // Under another name the tickets stay unset, and Begin ends with E_FAIL.
    if (name.EqualsIgnoreCase("FileUpload")) {
        m_ticketInfo = ticketInfo;
        m_zip = zip;
    }
}

TAVPLMCSAFileUploadThread::~TAVPLMCSAFileUploadThread() {
    // Begin uses the members, so the thread must end before they are destroyed.
    Stop();
    Join();
}

int TAVPLMCSAFileUploadThread::Begin() {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "TAVPLMCSAFileUploadThread::Begin");
    if (!m_ticketInfo) {
        // The check-in reads this record, not the return code; without it, the commit would go
        // ahead.
        TAVPLMCSAFCSError::Record(TAVPLMCSAFCSError::CheckinKey, "no tickets to upload", E_FAIL);
        return step.Return(E_FAIL);
    }
    TAVIPLMCSAFCSClient_var client;
    if (FAILED(TAVPLMCSAFCSClientFactory::CreateFCSClientObject("TAVPLMCSAFCSClient", client)) ||
        !client) {
        // Nothing was uploaded: the check-in must not commit.
        TAVPLMCSAFCSError::Record(TAVPLMCSAFCSError::CheckinKey, "no file transfer client", E_FAIL);
        return step.Return(E_FAIL);
    }
    // Must match the flag sent with the ticket request.
    client->SetZipFlag(m_zip);
    const HRESULT hr = client->Transfer(m_ticketInfo);
    step.Trace(" Exiting the applicationE ...");
    return step.Return(hr);
}
