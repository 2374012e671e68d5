// Loads the plug-in, creates its registry and client context by class name and drives
// commands through them. The plug-in stays loaded for the life of the process.
#pragma once

#include "ConnectorSettings.h"
#include "framework/TAVPLMCSACommandDriver.h"

#include <memory>
#include <string>

class PluginHost {
public:
    // Fails with one line naming the path when the plug-in is missing, is no plug-in, or was
    // built for other host interfaces.
    bool Load(const std::string& pluginPath, std::string& problem);
    bool Start(const ConnectorSettings& settings, std::string& problem);

    TAVPLMCSACommandDriver& Driver() { return *m_driver; }
    TAVIPLMCSAClientContext_var Context() const { return m_context; }

private:
    void* m_library = nullptr;
    TAVIPLMCSARegistry_var m_registry;
    TAVIPLMCSAClientContext_var m_context;
    std::unique_ptr<TAVPLMCSACommandDriver> m_driver;
};
