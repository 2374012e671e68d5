// "readExchangePackage": opens a data-exchange package (a local zip, a zip on the cloud drive
// or a folder extracted earlier; see TAVXPLMCSAReadPackageHelper) and answers, per export
// entry, its "expandinput", its root file and the package files no node refers to. The
// response root carries "exportpkgdir", the package folder for "recognizeFromExchangePackage".
#pragma once

#include "packages/TAVXPLMCSAPackageCmdHdlr.h"

class TAVXPLMCSAReadPackageCmdHdlr : public TAVXPLMCSAPackageCmdHdlr {
    KOR_DECLARE_COMPONENT(TAVXPLMCSAReadPackageCmdHdlr)
public:
    TAVXPLMCSAReadPackageCmdHdlr();
    ~TAVXPLMCSAReadPackageCmdHdlr() override = default;

    HRESULT ExecuteCommand() override;

    HRESULT CreateResponseContent(bool success, const KORIDOMElement& packageInfo);
};
