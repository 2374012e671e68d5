// Hands a URL to the desktop's browser: the BROWSER variable's program, else xdg-open, started
// with an argument vector (never through a shell) and detached at once: the launch never waits
// for the program, and the program is never left a zombie of this process. Tests replace the
// launcher with a recorder.
#pragma once

#include "core/KORResult.h"
#include "core/KORUnicodeString.h"

#include <functional>

class TAVPLMCSABrowserLauncher {
public:
    using Launcher = std::function<HRESULT(const KORUnicodeString& url)>;

    // E_INVALIDARG for anything but an http(s) URL; E_FAIL when the program cannot be found or
    // started. Returns as soon as the program runs.
    static HRESULT Launch(const KORUnicodeString& url);
    // Replaces the launcher (an empty function restores the real one).
    static void SetLauncher(Launcher launcher);
};
