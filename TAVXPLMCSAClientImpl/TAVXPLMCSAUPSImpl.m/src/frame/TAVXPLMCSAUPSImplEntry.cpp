// The library's entry points. Registration happens in the static initialisation of each
// source file; loading does nothing else. (On Windows the entry point only turns off thread
// attach and detach notifications; there is no equivalent to do here.)
#include "host/TAVPLMCSAHost.h"

extern "C" __attribute__((visibility("default"))) int TAVXPLMCSAUPSImplInterfaceVersion() {
    return TAVPLMCSA_PLUGIN_INTERFACE_VERSION;
}
