/*
 * Supplies only the server command name "findObjects"; preparing, sending and answering are left
 * to the inherited code.
 */
#include "session/TAVXPLMCSAFindobjectsCmdHdlr.h"

TAVPLMCSA_TRACE_CHANNELS()

KOR_IMPLEMENT_COMPONENT(TAVXPLMCSAFindobjectsCmdHdlr, TAVPLMCSACmdHdlr, TAVXPLMCSA_FRAMEWORK)
KOR_REGISTER_COMPONENT(TAVXPLMCSAFindobjectsCmdHdlr, TAVIPLMCSACmdHdlr)

TAVXPLMCSAFindobjectsCmdHdlr::TAVXPLMCSAFindobjectsCmdHdlr() {
    SetServerCommandName("findObjects");
}
