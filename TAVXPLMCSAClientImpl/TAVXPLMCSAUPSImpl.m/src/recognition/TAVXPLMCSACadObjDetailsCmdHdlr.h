// "cadobjdetails": recognises the listed objects in the local repository data, then asks the
// platform for their details ("handleZUvuObjDetailsCommand") and waits for its job, within
// the job deadline. The platform's final answer is the response; a failed recognition sends
// nothing, and a final state other than successful is a failure.
#pragma once

#include "recognition/TAVXPLMCSARecognitionCmdHdlr.h"

class TAVXPLMCSACadObjDetailsCmdHdlr : public TAVXPLMCSARecognitionCmdHdlr {
    KOR_DECLARE_COMPONENT(TAVXPLMCSACadObjDetailsCmdHdlr)
public:
    TAVXPLMCSACadObjDetailsCmdHdlr();

    HRESULT ExecuteCommand() override;
};
