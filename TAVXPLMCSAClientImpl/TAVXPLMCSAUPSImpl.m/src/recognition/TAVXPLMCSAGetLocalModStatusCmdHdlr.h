// "getlocalmodificationstatus": the local modification status of the listed objects, from the
// local repository data and the files alone; no server exchange. Per object the answer gives
// its cadid and its status ("new", "unchanged", "modified", "missing", "nofile", "invalid").
// A failed recognition is a failure, never statuses left over in the request.
#pragma once

#include "frame/TAVXPLMCSAAdapterCmdHdlr.h"

class TAVXPLMCSAGetLocalModStatusCmdHdlr : public TAVXPLMCSAAdapterCmdHdlr {
    KOR_DECLARE_COMPONENT(TAVXPLMCSAGetLocalModStatusCmdHdlr)
public:
    TAVXPLMCSAGetLocalModStatusCmdHdlr() = default;

    HRESULT ExecuteCommand() override;

private:
    HRESULT CreateResponseContent(const KORIDOMElement& list, bool success,
                                  const KORUnicodeString& message);
};
