// The host's implementation of the client-context interface. Every accessor takes the lock,
// so the keep-alive thread can read while the command thread writes; handles are counted.
#pragma once

#include "core/KORDictionary.h"
#include "framework/TAVIPLMCSAClientContext.h"

#include <mutex>

// Each field can be replaced on its own at any time, so a caller that needs several values to
// belong together gets no such promise from separate getters. What a getter returns is the
// caller's own copy or counted handle; it stays usable after ForgetSession, but does not follow
// later changes of the context.
class TAVPLMCSAClientContextAdapter : public TAVIPLMCSAClientContext {
    KOR_DECLARE_COMPONENT(TAVPLMCSAClientContextAdapter)
public:
    HRESULT Initialize(const TAVPLMCSAClientSettings& settings) override;
    void AddContextEntry(const KORUnicodeString& entry) override;
    void SetInstallDirPath(const KORUnicodeString& path) override;
    void SetServicesInfo(const TAVPLMCSAServiceInfo_var& servicesInfo) override;
    void SetOMRAUPSClientCompatInfo(const KORUnicodeString& compatInfo) override;
    KORUnicodeString GetContextEntry(const KORUnicodeString& key) const override;
    KORUnicodeString GetInstallDirPath() const override;
    KORUnicodeString GetURL() const override;
    KORUnicodeString GetRegistryUrl() const override;
    KORUnicodeString GetConcourseURL() const override;
    KORUnicodeString GetTenant() const override;
    TAVPLMCSAServiceInfo_var GetServicesInfo() const override;
    KORUnicodeString GetOMRAUPSClientCompatInfo() const override;
    KORUnicodeString GetIntegrationName() const override;
    TAVIPLMCSAGlobalConfigObject_var
    GetGCODetails(const KORUnicodeString& integration) const override;
    TAVIPLMCSALocalConfigObject_var GetLCODetails() const override;
    void SetGCODetails(const KORUnicodeString& integration,
                       const TAVIPLMCSAGlobalConfigObject_var& gco) override;
    void SetLCODetails(const TAVIPLMCSALocalConfigObject_var& lco) override;
    void SetLRDDisabledIntegrations(const KORStringList& integrations) override;
    KORStringList getLRDDisabledIntegrations() const override;
    KORUnicodeString GetLanguage() const override;
    KORUnicodeString GetClientLocale() const override;
    void SetClientLocale(const KORUnicodeString& locale) override;
    KORUnicodeString GetClientMachineName() const override;
    bool IsOSWindows() const override;
    KORUnicodeString GetCASTicket() const override;
    void SetCASTicket(const KORUnicodeString& ticket) override;
    int GetRequestTimeoutSeconds() const override;
    int GetJobTimeoutSeconds() const override;
    int GetConnectTimeoutSeconds() const override;
    void SetFinalAsynchronousResponse(const KORUnicodeString& responseText) override;
    KORUnicodeString GetFinalAsynchronousResponse() const override;
    void ForgetSession() override;
    HRESULT PopulateClientContext() override;

protected:
    // Guards every field below; mutable because the const getters lock it too. It is not
    // recursive, so a method that holds it must not call another accessor of this object.
    mutable std::mutex m_lock;

private:
    // Written by Initialize, with only the install directory changeable alone afterwards;
    // ForgetSession does not touch it.
    TAVPLMCSAClientSettings m_settings;
    TAVPLMCSAServiceInfo_var m_servicesInfo;
    KORUnicodeString m_compatInfo;
    KORUnicodeString m_clientLocale;
    // Set only through SetCASTicket, which also tells the secret masker about it; a direct
    // assignment would skip that.
    KORUnicodeString m_casTicket;
    KORUnicodeString m_finalAsyncResponse;
    // Global configuration objects by integration name, while m_lco below is a single object for
    // the whole context.
    KORDictionary<TAVIPLMCSAGlobalConfigObject_var> m_gcos;
    TAVIPLMCSALocalConfigObject_var m_lco;
    KORStringList m_lrdDisabled;
};
