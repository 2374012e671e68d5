#include "frame/TAVXPLMCSAAdapterCmdHdlr.h"

TAVPLMCSA_TRACE_CHANNELS()

// A meta-class, but no interface binding and no creation function.
KOR_IMPLEMENT_COMPONENT(TAVXPLMCSAAdapterCmdHdlr, TAVPLMCSACmdHdlr, TAVXPLMCSA_FRAMEWORK)
namespace {
const bool kAdapterMeta = (TAVXPLMCSAAdapterCmdHdlr::MetaObject(), true);
}
