// The host's client-context interface: the per-connection session record that every handler
// receives. Safe to read from another thread while the command thread writes.
#pragma once

#include "core/KORComponent.h"
#include "core/KORStringList.h"
#include "framework/TAVIPLMCSAGlobalConfigObject.h"
#include "framework/TAVIPLMCSALocalConfigObject.h"
#include "framework/TAVPLMCSAClientSettings.h"
#include "framework/TAVPLMCSAServiceInfo.h"

class TAVPLMCSAResponse;

class TAVIPLMCSAClientContext : public virtual KORBaseUnknown {
    KOR_DECLARE_INTERFACE(TAVIPLMCSAClientContext)
public:
    virtual HRESULT Initialize(const TAVPLMCSAClientSettings& settings) = 0;
    virtual void AddContextEntry(const KORUnicodeString& entry) = 0;
    virtual void SetInstallDirPath(const KORUnicodeString& path) = 0;
    virtual void SetServicesInfo(const TAVPLMCSAServiceInfo_var& servicesInfo) = 0;
    virtual void SetOMRAUPSClientCompatInfo(const KORUnicodeString& compatInfo) = 0;
    virtual KORUnicodeString GetContextEntry(const KORUnicodeString& key) const = 0;
    virtual KORUnicodeString GetInstallDirPath() const = 0;
    virtual KORUnicodeString GetURL() const = 0;
    virtual KORUnicodeString GetRegistryUrl() const = 0;
    virtual KORUnicodeString GetConcourseURL() const = 0;
    virtual KORUnicodeString GetTenant() const = 0;
    virtual TAVPLMCSAServiceInfo_var GetServicesInfo() const = 0;
    virtual KORUnicodeString GetOMRAUPSClientCompatInfo() const = 0;
    virtual KORUnicodeString GetIntegrationName() const = 0;
    virtual TAVIPLMCSAGlobalConfigObject_var
    GetGCODetails(const KORUnicodeString& integration) const = 0;
    virtual TAVIPLMCSALocalConfigObject_var GetLCODetails() const = 0;
    virtual void SetGCODetails(const KORUnicodeString& integration,
                               const TAVIPLMCSAGlobalConfigObject_var& gco) = 0;
    virtual void SetLCODetails(const TAVIPLMCSALocalConfigObject_var& lco) = 0;
    virtual void SetLRDDisabledIntegrations(const KORStringList& integrations) = 0;
    virtual KORStringList getLRDDisabledIntegrations() const = 0;
    virtual KORUnicodeString GetLanguage() const = 0;
    virtual KORUnicodeString GetClientLocale() const = 0;
    virtual void SetClientLocale(const KORUnicodeString& locale) = 0;
    virtual KORUnicodeString GetClientMachineName() const = 0;
    virtual bool IsOSWindows() const = 0;
    // The single-sign-on ticket as cookie text ("CASTGC=...").
    virtual KORUnicodeString GetCASTicket() const = 0;
    virtual void SetCASTicket(const KORUnicodeString& ticket) = 0;
    // Timeouts in seconds for one request and for one polled job.
    virtual int GetRequestTimeoutSeconds() const = 0;
    virtual int GetJobTimeoutSeconds() const = 0;
    virtual int GetConnectTimeoutSeconds() const = 0;
    // The final response of an asynchronous command, kept until the integration fetches it.
    virtual void SetFinalAsynchronousResponse(const KORUnicodeString& responseText) = 0;
    virtual KORUnicodeString GetFinalAsynchronousResponse() const = 0;
    // Forgets what a session left: services information, CAS ticket, configuration objects.
    virtual void ForgetSession() = 0;
    virtual HRESULT PopulateClientContext() = 0;
};

using TAVIPLMCSAClientContext_var = KORVar<TAVIPLMCSAClientContext>;
