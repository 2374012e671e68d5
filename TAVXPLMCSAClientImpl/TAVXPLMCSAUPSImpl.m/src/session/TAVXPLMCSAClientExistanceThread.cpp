/*
 * Repeats one prepared keep-alive command on a thread of its own until a stop is requested. The
 * constructor gives the handler all it needs, so Begin only executes it and waits.
 */
#include "session/TAVXPLMCSAClientExistanceThread.h"

TAVPLMCSA_TRACE_CHANNELS()

TAVXPLMCSAClientExistanceThread::TAVXPLMCSAClientExistanceThread(
    const KORUnicodeString& contextString, const TAVIPLMCSAClientContext_var& context,
    const TAVPLMCSARequest_var& request, const KORUnicodeString& name,
    std::chrono::milliseconds interval)
    : KORThreads(name), m_handler(new TAVXPLMCSAClientExistanceCmdHdlr()), m_interval(interval) {
    m_handler->SetContextString(contextString);
    m_handler->SetClientContext(context);
    m_handler->SetRequestObject(request);
    // A response of its own keeps the keep-alive's answer apart from the one the owner's command
    // fills.
    m_handler->SetResponseObject(TAVPLMCSAResponse_var(new TAVPLMCSAResponse()));
    m_handler->SetRequestTimeoutSeconds(RequestTimeoutSeconds);
    // Stopping the thread also ends the keep-alive in flight, a job it waits for included.
    m_handler->SetCancelCheck([this] { return IsStopRequested(); });
}

// Joining has to happen here: once this destructor has ended, m_handler and m_sent are destroyed,
// and Begin uses both.
TAVXPLMCSAClientExistanceThread::~TAVXPLMCSAClientExistanceThread() {
    Stop();
    Join();
}

int TAVXPLMCSAClientExistanceThread::Begin() {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "TAVXPLMCSAClientExistanceThread::Begin");
    while (!IsStopRequested()) {
        m_handler->ExecuteCommand(); // a failed keep-alive does not end the loop
        ++m_sent;
        // The interval counts from the end of a keep-alive: one that takes 1 second puts about 6
        // seconds between two starts.
        if (WaitFor(m_interval)) {
            break;
        }
    }
    return 0;
}
