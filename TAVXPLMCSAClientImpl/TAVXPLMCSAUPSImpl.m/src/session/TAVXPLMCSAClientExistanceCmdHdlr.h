// Tells the server that the connector on the workstation is alive ("updateClientExistance").
// Only the keep-alive thread sends it; no integration command maps to it.
#pragma once

#include "host/TAVPLMCSAHost.h"

class TAVXPLMCSAClientExistanceCmdHdlr : public TAVPLMCSACmdHdlr {
    KOR_DECLARE_COMPONENT(TAVXPLMCSAClientExistanceCmdHdlr)
public:
    TAVXPLMCSAClientExistanceCmdHdlr();
    ~TAVXPLMCSAClientExistanceCmdHdlr() override = default;

    HRESULT SetClientContext(const TAVIPLMCSAClientContext_var& context) override;
    HRESULT SetRequestObject(const TAVPLMCSARequest_var& request) override;
    HRESULT ExecuteCommand() override;

    void SetContextString(const KORUnicodeString& context) { m_contextString = context; }

private:
    KORUnicodeString m_contextString;
};

using TAVXPLMCSAClientExistanceCmdHdlr_var = KORVar<TAVXPLMCSAClientExistanceCmdHdlr>;
