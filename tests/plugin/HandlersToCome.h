// The handler classes the registry's table names that are still being written. Each one
// leaves this list in the change that registers it: the tests check both ways (a listed class
// is not registered, every other class of the table is).
#pragma once

#include <set>
#include <string>

inline const std::set<std::string>& HandlersToCome() {
    static const std::set<std::string> classes = {
        "TAVXPLMCSACadObjDetailsCmdHdlr",
        "TAVXPLMCSACheckoutExActionFileSizeCheck",
        "TAVXPLMCSACheckoutExActionFileSizeCheckForGD",
        "TAVXPLMCSACheckoutExActionOverwrite",
        "TAVXPLMCSACheckoutExActionOverwriteForGD",
        "TAVXPLMCSACheckoutExModeDownload",
        "TAVXPLMCSACheckoutExModeExpand",
        "TAVXPLMCSACheckoutExModeGenericDownload",
        "TAVXPLMCSACheckoutExModePath",
        "TAVXPLMCSACheckoutExOneStepDownload",
        "TAVXPLMCSACreatePackageCmdHdlr",
        "TAVXPLMCSAGetLocalModStatusCmdHdlr",
        "TAVXPLMCSALockUnlockExCmdHdlr",
        "TAVXPLMCSAReadPackageCmdHdlr",
        "TAVXPLMCSARecognizeFromExchPkgHdlr",
        "TAVXPLMCSASyncLocalRecognizationCmdHdlr",
    };
    return classes;
}
