/*
 * Holds the state of one client session for the command handlers: the settings given at start,
 * plus the ticket, service information and configuration objects that arrive later. Initialize
 * comes first, since the URL, tenant and timeout getters read straight from the settings it
 * stores. Getters copy a field out and setters copy one in under the same mutex, so threads share
 * no reference to a field. ForgetSession drops what belongs to a log-in and leaves the settings,
 * so the same object serves the next log-in.
 */
#include "framework/TAVPLMCSAClientContextAdapter.h"

#include "core/KORSecretMasker.h"
#include "core/TAVPLMCSAFramework.h"

#include <unistd.h>

KOR_IMPLEMENT_INTERFACE(TAVIPLMCSAClientContext, "{6B1C0D2E-3F4A-4B5C-9D6E-7F8091A2B3C4}",
                        TAVPLMCSA_HOST_FRAMEWORK)
KOR_IMPLEMENT_COMPONENT(TAVPLMCSAClientContextAdapter, TAVIPLMCSAClientContext,
                        TAVPLMCSA_HOST_FRAMEWORK)

HRESULT TAVPLMCSAClientContextAdapter::Initialize(const TAVPLMCSAClientSettings& settings) {
    std::lock_guard guard(m_lock);
    // Replaces the settings as a whole, including an install directory set through
    // SetInstallDirPath before; ticket, services and configuration objects keep their values.
    m_settings = settings;
    return S_OK;
}

// The adapter keeps no entries of its own; the plug-in's context does.
void TAVPLMCSAClientContextAdapter::AddContextEntry(const KORUnicodeString&) {}
KORUnicodeString TAVPLMCSAClientContextAdapter::GetContextEntry(const KORUnicodeString&) const {
    return {};
}
HRESULT TAVPLMCSAClientContextAdapter::PopulateClientContext() {
    return S_OK;
}

// Returns by value: the copy is made before the guard releases the lock, so the caller's result
// stays whole when another thread sets the field right after. Two getters called in a row take the
// lock twice and may see a change between them.
#define LOCKED_GET(Type, Name, Field)                                                              \
    Type TAVPLMCSAClientContextAdapter::Name() const {                                             \
        std::lock_guard guard(m_lock);                                                             \
        return Field;                                                                              \
    }
#define LOCKED_SET(Type, Name, Field)                                                              \
    void TAVPLMCSAClientContextAdapter::Name(const Type& value) {                                  \
        std::lock_guard guard(m_lock);                                                             \
        Field = value;                                                                             \
    }

LOCKED_GET(KORUnicodeString, GetInstallDirPath, m_settings.installDir)
LOCKED_SET(KORUnicodeString, SetInstallDirPath, m_settings.installDir)
LOCKED_GET(KORUnicodeString, GetURL, m_settings.serverUrl)
LOCKED_GET(KORUnicodeString, GetRegistryUrl, m_settings.registryUrl)
LOCKED_GET(KORUnicodeString, GetConcourseURL, m_settings.concourseUrl)
LOCKED_GET(KORUnicodeString, GetTenant, m_settings.tenant)
LOCKED_GET(TAVPLMCSAServiceInfo_var, GetServicesInfo, m_servicesInfo)
LOCKED_SET(TAVPLMCSAServiceInfo_var, SetServicesInfo, m_servicesInfo)
LOCKED_GET(KORUnicodeString, GetOMRAUPSClientCompatInfo, m_compatInfo)
LOCKED_SET(KORUnicodeString, SetOMRAUPSClientCompatInfo, m_compatInfo)
LOCKED_GET(KORUnicodeString, GetIntegrationName, m_settings.integrationName)
LOCKED_GET(TAVIPLMCSALocalConfigObject_var, GetLCODetails, m_lco)
LOCKED_SET(TAVIPLMCSALocalConfigObject_var, SetLCODetails, m_lco)
LOCKED_GET(KORStringList, getLRDDisabledIntegrations, m_lrdDisabled)
LOCKED_SET(KORStringList, SetLRDDisabledIntegrations, m_lrdDisabled)
LOCKED_GET(KORUnicodeString, GetLanguage, m_settings.language)
LOCKED_GET(KORUnicodeString, GetClientLocale, m_clientLocale)
LOCKED_SET(KORUnicodeString, SetClientLocale, m_clientLocale)
LOCKED_GET(KORUnicodeString, GetCASTicket, m_casTicket)
LOCKED_GET(int, GetRequestTimeoutSeconds, m_settings.requestTimeoutSeconds)
LOCKED_GET(int, GetJobTimeoutSeconds, m_settings.jobTimeoutSeconds)
LOCKED_GET(int, GetConnectTimeoutSeconds, m_settings.connectTimeoutSeconds)
LOCKED_GET(KORUnicodeString, GetFinalAsynchronousResponse, m_finalAsyncResponse)
LOCKED_SET(KORUnicodeString, SetFinalAsynchronousResponse, m_finalAsyncResponse)

void TAVPLMCSAClientContextAdapter::SetCASTicket(const KORUnicodeString& ticket) {
    // Registered with the masker before the ticket is stored, so no reader can get a ticket from
    // here that the masker does not know yet.
    KORSecretMasker::AddSecret(ticket.view());
    std::lock_guard guard(m_lock);
    m_casTicket = ticket;
}

TAVIPLMCSAGlobalConfigObject_var
TAVPLMCSAClientContextAdapter::GetGCODetails(const KORUnicodeString& integration) const {
    std::lock_guard guard(m_lock);
    return m_gcos.Find(integration);
}

void TAVPLMCSAClientContextAdapter::SetGCODetails(const KORUnicodeString& integration,
                                                  const TAVIPLMCSAGlobalConfigObject_var& gco) {
    std::lock_guard guard(m_lock);
    m_gcos.Insert(integration, gco);
}

KORUnicodeString TAVPLMCSAClientContextAdapter::GetClientMachineName() const {
    // One byte less than the buffer is offered and the buffer starts as zeros, so a name that is
    // cut at 255 characters still ends with a zero.
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) {
        return KORUnicodeString("localhost");
    }
    return KORUnicodeString(name);
}

// Decided when the program is built, not asked of the running system.
bool TAVPLMCSAClientContextAdapter::IsOSWindows() const {
#ifdef _WIN32
    return true;
#else
    return false;
#endif
}

// Clears everything under one lock, so no reader sees a ticket gone but its services still there.
// The settings, the compatibility text and the client locale stay.
void TAVPLMCSAClientContextAdapter::ForgetSession() {
    std::lock_guard guard(m_lock);
    m_servicesInfo.Reset();
    m_casTicket.Clear();
    m_gcos.Clear();
    m_lco.Reset();
    m_lrdDisabled.Clear();
    m_finalAsyncResponse.Clear();
}
