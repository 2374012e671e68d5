// Checks an installation's compatibility statement on its own.
#pragma once

#include "host/TAVPLMCSAHost.h"

class __attribute__((visibility("default"))) TAVXPLMCSAClientTestHelper {
public:
    TAVXPLMCSAClientTestHelper() = default;
    virtual ~TAVXPLMCSAClientTestHelper() = default;

    HRESULT ExecuteCompatibilityInfoTest(KORUnicodeString& installFolder);
};
