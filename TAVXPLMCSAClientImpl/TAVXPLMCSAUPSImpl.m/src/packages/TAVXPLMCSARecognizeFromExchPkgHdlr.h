// "recognizeFromExchangePackage": tells, for the local files of a package read before, which
// platform object each one is (see TAVXPLMCSARecognizeFromPkgHelper). The answer's "info" holds
// the request's cadobject list with "hashcode" and "phid" added, then the package's mapping in
// the CDATA section of "mappinginfo".
#pragma once

#include "packages/TAVXPLMCSAPackageCmdHdlr.h"

class TAVXPLMCSARecognizeFromExchPkgHdlr : public TAVXPLMCSAPackageCmdHdlr {
    KOR_DECLARE_COMPONENT(TAVXPLMCSARecognizeFromExchPkgHdlr)
public:
    TAVXPLMCSARecognizeFromExchPkgHdlr();
    ~TAVXPLMCSARecognizeFromExchPkgHdlr() override = default;

    HRESULT ExecuteCommand() override;

    HRESULT CreateResponseContent(bool success, const KORIDOMElement& result,
                                  const KORIDOMElement& requestRoot);
};
