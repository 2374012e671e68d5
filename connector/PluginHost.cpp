/*
 * Brings the plug-in into the process and sets up what commands need. Load opens the library and
 * checks its interface version; Start then creates the registry and the context by class name,
 * sets the HTTP defaults and the transport, and builds the driver on top. Load has to succeed
 * before Start, and Driver() may be called only after Start has succeeded, since m_driver is null
 * until its last step.
 */
#include "PluginHost.h"

#include "ConnectorHttpTransport.h"
#include "core/KORTraceSink.h"
#include "core/TAVPLMCSAFramework.h"
#include "net/KORHttpClient.h"

#include <dlfcn.h>
#include <sys/stat.h>

bool PluginHost::Load(const std::string& pluginPath, std::string& problem) {
    struct stat info {};
    if (::stat(pluginPath.c_str(), &info) != 0) {
        problem = "the plug-in " + pluginPath + " does not exist";
        return false;
    }
    // RTLD_NOW resolves the functions at once, so an undefined one fails here with a reason
    // instead of in the middle of a command. RTLD_LOCAL keeps the plug-in's symbols out of the
    // lookup for libraries loaded later.
    m_library = ::dlopen(pluginPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_library) {
        problem = "the plug-in " + pluginPath + " cannot be loaded: " + ::dlerror();
        return false;
    }
    using VersionFunction = int (*)();
    auto version =
        reinterpret_cast<VersionFunction>(::dlsym(m_library, "TAVXPLMCSAUPSImplInterfaceVersion"));
    if (!version) {
        problem = "the file " + pluginPath + " is not a connector plug-in";
        return false;
    }
    // Checked before any object is created, as calls through interfaces of another layout would be
    // undefined.
    if (version() != TAVPLMCSA_PLUGIN_INTERFACE_VERSION) {
        problem = "the plug-in " + pluginPath + " was built for host interface version " +
                  std::to_string(version()) + ", this connector has version " +
                  std::to_string(TAVPLMCSA_PLUGIN_INTERFACE_VERSION);
        return false;
    }
    return true;
}

bool PluginHost::Start(const ConnectorSettings& settings, std::string& problem) {
    const std::string trace = settings.Get("--trace");
    if (FAILED(KORTraceSink::Configure(trace.empty() ? "off" : trace))) {
        problem = "the trace file " + trace + " cannot be opened";
        return false;
    }
    HRESULT hr = KORComponentRuntime::CreateInstance("TAVXPLMCSAClientRegistry", m_registry);
    if (FAILED(hr)) {
        problem = "the plug-in has no client registry";
        return false;
    }
    hr = KORComponentRuntime::CreateInstance("TAVXPLMCSAClientContext", m_context);
    if (FAILED(hr)) {
        problem = "the plug-in has no client context";
        return false;
    }
    const TAVPLMCSAClientSettings clientSettings = settings.ToClientSettings();
    m_context->Initialize(clientSettings);

    KORHttpSettings http = KORHttpClient::GetDefaultSettings();
    // Settings are in seconds, the HTTP client takes milliseconds: 30 becomes 30000.
    http.connect_timeout_ms = static_cast<long>(clientSettings.connectTimeoutSeconds) * 1000;
    http.timeout_ms = static_cast<long>(clientSettings.requestTimeoutSeconds) * 1000;
    http.ca_bundle = settings.Get("--ca-bundle");
    KORHttpClient::SetDefaultSettings(http);
    TAVPLMCSATransport::Install(std::make_shared<ConnectorHttpTransport>());
    m_driver = std::make_unique<TAVPLMCSACommandDriver>(m_registry, m_context);
    return true;
}
