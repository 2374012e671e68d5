// The keep-alive thread of a check-in: sends "updateClientExistance" at once and then every
// five seconds until its owner stops it. The wait is interruptible and Stop cancels the
// keep-alive in flight (its request and a job it polls), so Stop ends the thread at once, with
// no further command; each keep-alive has a timeout shorter than the interval.
#pragma once

#include "host/KORThreads.h"
#include "session/TAVXPLMCSAClientExistanceCmdHdlr.h"

class TAVXPLMCSAClientExistanceThread : public KORThreads {
public:
    static constexpr std::chrono::milliseconds Interval{5000};
    static constexpr int RequestTimeoutSeconds = 4;

    TAVXPLMCSAClientExistanceThread(const KORUnicodeString& contextString,
                                    const TAVIPLMCSAClientContext_var& context,
                                    const TAVPLMCSARequest_var& request,
                                    const KORUnicodeString& name = "ClientExistanceThread",
                                    std::chrono::milliseconds interval = Interval);
    ~TAVXPLMCSAClientExistanceThread() override;

    // How many keep-alive commands the thread sent.
    int GetSentCount() const { return m_sent.load(); }

protected:
    int Begin() override;

private:
    TAVXPLMCSAClientExistanceCmdHdlr_var m_handler;
    std::chrono::milliseconds m_interval;
    std::atomic<int> m_sent{0};
};
