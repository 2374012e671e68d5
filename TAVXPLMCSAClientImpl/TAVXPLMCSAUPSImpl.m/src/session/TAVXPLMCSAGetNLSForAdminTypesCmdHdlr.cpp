/*
 * Supplies only the server command name "getNLSForUPSAdminType"; the inherited code prepares the
 * request, sends it and takes the answer.
 */
#include "session/TAVXPLMCSAGetNLSForAdminTypesCmdHdlr.h"

TAVPLMCSA_TRACE_CHANNELS()

KOR_IMPLEMENT_COMPONENT(TAVXPLMCSAGetNLSForAdminTypesCmdHdlr, TAVPLMCSACmdHdlr,
                        TAVXPLMCSA_FRAMEWORK)
KOR_REGISTER_COMPONENT(TAVXPLMCSAGetNLSForAdminTypesCmdHdlr, TAVIPLMCSACmdHdlr)

TAVXPLMCSAGetNLSForAdminTypesCmdHdlr::TAVXPLMCSAGetNLSForAdminTypesCmdHdlr() {
    SetServerCommandName("getNLSForUPSAdminType");
}
