// Where trace lines go: nowhere ("off", the default), standard error ("stderr"), or a file
// (any other setting is a path, appended to). Every line passes the secret masker first.
// Never standard output: that carries responses.
#pragma once

#include "core/KORResult.h"

#include <string>
#include <string_view>

class KORTraceSink {
public:
    static HRESULT Configure(std::string_view setting);
    static bool IsEnabled();
    // Writes one line: time, thread, channel, text. The text is masked first and then cut at
    // maxBytes, so a secret across the cut never shows its first part.
    static void Write(std::string_view channel, std::string_view text, std::size_t maxBytes = 1023);
    // Tests capture the masked lines instead of writing them anywhere.
    static void CaptureForTest(bool on);
    static std::string TakeCaptured();
};
