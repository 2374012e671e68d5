/*
 * Turns the JSON text of a services answer into an ordered list of name and URL pairs and answers
 * look-ups on it. Initialize builds the list apart and replaces the members only after the text
 * proved usable. Nothing here locks, so no thread may read while another one initializes.
 */
#include "framework/TAVPLMCSAServiceInfo.h"

#include "core/TAVPLMCSAFramework.h"
#include "net/TAVPLMCSAUrl.h"
#include "json/KOROmxJson.h"

KOR_IMPLEMENT_COMPONENT(TAVPLMCSAServiceInfo, KORBaseUnknown, TAVPLMCSA_HOST_FRAMEWORK)
KOR_REGISTER_CREATION(TAVPLMCSAServiceInfo)

HRESULT TAVPLMCSAServiceInfo::Initialize(const KORUnicodeString& text, bool fromRegistry,
                                         const KORUnicodeString& tenant) {
    KOROmxJsonValue root;
    if (FAILED(KOROmxJson::Parse(text, root)) || !root.IsObject()) {
        return E_FAIL;
    }
    const KOROmxJsonArray services = root.ToObject().Get("services").ToArray();
    if (!services.IsValid()) {
        return E_FAIL;
    }
    std::vector<std::pair<KORUnicodeString, KORUnicodeString>> found;
    // The JSON array counts from 1, hence the bounds; an entry that is no object is skipped.
    for (std::size_t i = 1; i <= services.Size(); ++i) {
        const KOROmxJsonObject service = services.Get(i).ToObject();
        if (service.IsValid()) {
            found.emplace_back(service.GetString("name"), service.GetString("url"));
        }
    }
    m_text = text;
    m_fromRegistry = fromRegistry;
    m_tenant = tenant;
    m_services.swap(found);
    return S_OK;
}

KORUnicodeString TAVPLMCSAServiceInfo::GetServiceBaseURL(const KORUnicodeString& name,
                                                         const KORUnicodeString& tenant) const {
    // Tenants are compared only when both are given: an empty one on either side matches.
    if (!m_tenant.IsEmpty() && !tenant.IsEmpty() && m_tenant != tenant) {
        return {};
    }
    for (const auto& [service, url] : m_services) {
        if (service == name) {
            return url;
        }
    }
    // A second pass, so that an exact match later in the list wins over an earlier one in other
    // letter case.
    for (const auto& [service, url] : m_services) {
        if (service.EqualsIgnoreCase(name.view())) {
            return url;
        }
    }
    return {};
}

bool TAVPLMCSAServiceInfo::IsServiceHost(const KORUnicodeString& url) const {
    const KORUnicodeString origin = TAVPLMCSAUrl::Origin(url);
    // Without this test a text with no origin would equal a listed service whose own URL has none.
    if (origin.IsEmpty()) {
        return false;
    }
    for (const auto& service : m_services) {
        if (TAVPLMCSAUrl::Origin(service.second).EqualsIgnoreCase(origin.view())) {
            return true;
        }
    }
    return false;
}
