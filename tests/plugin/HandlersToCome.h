// The handler classes the registry's table names that are still being written: the only ones
// the tests let be missing. A registered class is checked in full whether listed or not; take
// it off the list once it is registered, and the list ends empty.
#pragma once

#include <set>
#include <string>

inline const std::set<std::string>& HandlersToCome() {
    static const std::set<std::string> classes = {
        "TAVXPLMCSACheckoutExActionFileSizeCheckForGD",
        "TAVXPLMCSACheckoutExActionOverwriteForGD",
        "TAVXPLMCSACheckoutExModeGenericDownload",
    };
    return classes;
}
