// "createExchangePackage": makes a data-exchange package of the listed CAD files in the target
// folder and, when asked, uploads it to the cloud drive (see TAVXPLMCSACreatePackageHelper).
// The answer's "info" holds the package's path, with "modifiedpkgname"="true" when the first
// choice of name was taken and a numbered one was used.
#pragma once

#include "packages/TAVXPLMCSAPackageCmdHdlr.h"

class TAVXPLMCSACreatePackageCmdHdlr : public TAVXPLMCSAPackageCmdHdlr {
    KOR_DECLARE_COMPONENT(TAVXPLMCSACreatePackageCmdHdlr)
public:
    TAVXPLMCSACreatePackageCmdHdlr();
    ~TAVXPLMCSACreatePackageCmdHdlr() override = default;

    HRESULT ExecuteCommand() override;

    HRESULT CreateResponseContent(bool success, const KORUnicodeString& text, bool nameModified,
                                  const KORUnicodeString& warning = KORUnicodeString());
};
