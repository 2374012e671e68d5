// Where trace lines go: nowhere ("off", the default), standard error ("stderr"), or a file
// (any other setting is a path, appended to). Every line passes the secret masker first.
// Never standard output: that carries responses.
#pragma once

#include "KORResult.h"

#include <string>
#include <string_view>

class KORTraceSink {
public:
    static HRESULT Configure(std::string_view setting);
    static bool IsEnabled();
    // Writes one line: time, thread, channel, text (already bounded by the caller).
    static void Write(std::string_view channel, std::string_view text);
    // Tests capture the masked lines instead of writing them anywhere.
    static void CaptureForTest(bool on);
    static std::string TakeCaptured();
};
