// The handler interface: the slots the host calls, in this order: the setters, then
// InitServerRequest, then ExecuteCommand (or ExecuteAsynchronousCommand first for an
// asynchronous request).
#pragma once

#include "core/KORComponent.h"
#include "core/TAVPLMCSASharedMemory.h"
#include "framework/TAVIPLMCSAClientContext.h"
#include "framework/TAVPLMCSARequest.h"
#include "framework/TAVPLMCSAResponse.h"

class TAVIPLMCSACmdHdlr : public virtual KORBaseUnknown {
    KOR_DECLARE_INTERFACE(TAVIPLMCSACmdHdlr)
public:
    virtual HRESULT SetCommandName(const KORUnicodeString& name) = 0;
    virtual HRESULT SetClientContext(const TAVIPLMCSAClientContext_var& context) = 0;
    virtual HRESULT SetRequestObject(const TAVPLMCSARequest_var& request) = 0;
    virtual HRESULT SetResponseObject(const TAVPLMCSAResponse_var& response) = 0;
    virtual HRESULT SetFCSSharedMemoryObject(const TAVPLMCSASharedMemory_var& shm) = 0;
    virtual HRESULT SetMCSSharedMemoryObject(const TAVPLMCSASharedMemory_var& shm) = 0;
    virtual HRESULT InitServerRequest() = 0;
    virtual HRESULT ExecuteCommand() = 0;
    virtual HRESULT ExecuteAsynchronousCommand() = 0;
    virtual HRESULT PrepareServerRequest() = 0;
    virtual HRESULT ProcessServerResponse() = 0;
    virtual HRESULT SendFailureResponseForSecondaryMode() = 0;
    // Polls a server job until its state is final; the final answer replaces the response's.
    virtual HRESULT GetCommandStatus(const KORUnicodeString& jobId, KORUnicodeString& status,
                                     KORUnicodeString& format) = 0;
    // The progress text of the file-transfer shared memory, when it is well formed.
    virtual HRESULT GetValidatedShmValue(KORUnicodeString& value) = 0;
};

using TAVIPLMCSACmdHdlr_var = KORVar<TAVIPLMCSACmdHdlr>;
