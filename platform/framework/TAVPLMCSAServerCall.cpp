/*
 * Builds a call and edits its parameters. The list is searched from the front and new names go to
 * its end, so parameters keep the order in which they were first set.
 */
#include "framework/TAVPLMCSAServerCall.h"

#include <algorithm>

TAVPLMCSAServerCall TAVPLMCSAServerCall::Command(const KORUnicodeString& name) {
    TAVPLMCSAServerCall call;
    call.method = Method::Post;
    call.command = name;
    return call;
}

TAVPLMCSAServerCall TAVPLMCSAServerCall::Get(const KORUnicodeString& url, int timeoutSeconds) {
    TAVPLMCSAServerCall call;
    call.method = Method::Get;
    call.url = url;
    call.timeoutSeconds = timeoutSeconds;
    call.followJob = false;
    return call;
}

void TAVPLMCSAServerCall::SetParameter(const KORUnicodeString& name,
                                       const KORUnicodeString& value) {
    for (auto& [key, held] : parameters) {
        // With A=1 and B=2 held, setting A to 3 gives A=3, B=2: the place stays.
        if (key == name) {
            held = value;
            return;
        }
    }
    parameters.emplace_back(name, value);
}

void TAVPLMCSAServerCall::RemoveParameter(const KORUnicodeString& name) {
    // Removes every entry of that name, also duplicates put into the public list directly.
    parameters.erase(std::remove_if(parameters.begin(), parameters.end(),
                                    [&](const auto& entry) { return entry.first == name; }),
                     parameters.end());
}

KORUnicodeString TAVPLMCSAServerCall::GetParameter(const KORUnicodeString& name) const {
    for (const auto& [key, value] : parameters) {
        if (key == name) {
            return value;
        }
    }
    // A missing parameter and one with an empty value look alike here.
    return KORUnicodeString();
}
