// Tells the host which handler class serves a command name. Read-only after construction, so
// lookups need no lock.
#pragma once

#include "host/TAVPLMCSAHost.h"

class TAVXPLMCSAClientRegistry : public TAVIPLMCSARegistry {
    KOR_DECLARE_COMPONENT(TAVXPLMCSAClientRegistry)
public:
    TAVXPLMCSAClientRegistry();

    HRESULT GetHandlerClassName(const KORUnicodeString& commandName,
                                KORUnicodeString& className) const override;

    // The command table in insertion order (command name, handler class).
    const KORStringDictionary& GetCommandTable() const { return m_commands; }

private:
    KORStringDictionary m_commands;
    KORStringDictionary m_classAliases;
    KORStringDictionary m_secondaryCommands;
};
