// "lockunlockEx": locks or unlocks CAD objects on the platform for the current user
// ("handleXLockUnlockExCommand"). With "checkconcurrenteng"="true" the objects are first
// recognised in the local repository data; when that fails, no lock request is sent. The
// platform's answer is the response; an answer that is not successful (an object locked by
// someone else) is a failure.
#pragma once

#include "recognition/TAVXPLMCSARecognitionCmdHdlr.h"

class TAVXPLMCSALockUnlockExCmdHdlr : public TAVXPLMCSARecognitionCmdHdlr {
    KOR_DECLARE_COMPONENT(TAVXPLMCSALockUnlockExCmdHdlr)
public:
    TAVXPLMCSALockUnlockExCmdHdlr();

    HRESULT InitServerRequest() override;
    HRESULT ExecuteCommand() override;

private:
    bool m_checkConcurrentEngineering = false;
};
