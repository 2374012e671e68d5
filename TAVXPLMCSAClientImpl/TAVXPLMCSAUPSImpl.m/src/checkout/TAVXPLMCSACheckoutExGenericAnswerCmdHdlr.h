// The handler of the user's answer to a warning of a generic download: checks the request's
// objects, then hands the request to the warning's answer within the generic download's
// conversation; the answer publishes through this handler's response. A registered handler
// only names the answer it runs.
#pragma once

#include "host/TAVPLMCSAHost.h"

class TAVXPLMCSACheckoutExGenericAnswerCmdHdlr : public TAVPLMCSACmdHdlr {
public:
    // The answer to one warning, as TAVXPLMCSACheckoutExActionOverwrite::AnswerOverwriteWarning.
    using Answer = HRESULT (*)(TAVPLMCSACmdHdlr& owner, bool generic);

    HRESULT ExecuteCommand() override;

protected:
    explicit TAVXPLMCSACheckoutExGenericAnswerCmdHdlr(Answer answer);

private:
    Answer m_answer;
};
