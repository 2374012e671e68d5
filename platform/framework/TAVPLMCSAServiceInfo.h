// The platform's services information: service names and base URLs per tenant, from the
// services web service ({"tenant":..,"services":[{"name":..,"url":..},..]}).
#pragma once

#include "core/KORComponent.h"
#include "core/KORVar.h"

class TAVPLMCSAServiceInfo : public virtual KORBaseUnknown {
    KOR_DECLARE_COMPONENT(TAVPLMCSAServiceInfo)
public:
    // Fails (E_FAIL) for text that is not a JSON object with a "services" array; the object
    // then stays as it was.
    HRESULT Initialize(const KORUnicodeString& text, bool fromRegistry,
                       const KORUnicodeString& tenant);
    // The base URL of the named service (exact name first, then ignoring letter case), or
    // empty. A tenant other than the one the information was read for finds nothing.
    KORUnicodeString GetServiceBaseURL(const KORUnicodeString& name,
                                       const KORUnicodeString& tenant) const;
    // Every service URL's scheme and host ("https://host:port"), for checks of URLs that come
    // from answers.
    bool IsServiceHost(const KORUnicodeString& url) const;
    const KORUnicodeString& GetText() const { return m_text; }
    bool IsFromRegistry() const { return m_fromRegistry; }
    const KORUnicodeString& GetTenant() const { return m_tenant; }

private:
    KORUnicodeString m_text;
    bool m_fromRegistry = false;
    KORUnicodeString m_tenant;
    std::vector<std::pair<KORUnicodeString, KORUnicodeString>> m_services;
};

using TAVPLMCSAServiceInfo_var = KORVar<TAVPLMCSAServiceInfo>;
