#include "framework/TAVPLMCSAResponse.h"

#include "core/TAVPLMCSAFramework.h"
#include "fs/TAVPLMCSAPath.h"
#include "fs/TAVPLMCSASystemUtils.h"

KOR_IMPLEMENT_COMPONENT(TAVPLMCSAResponse, KORBaseUnknown, TAVPLMCSA_HOST_FRAMEWORK)
KOR_REGISTER_CREATION(TAVPLMCSAResponse)

void TAVPLMCSAResponse::SetDocument(const KORIDOMDocument& document) {
    m_document = document;
    m_node = KORIDOMElement();
    const KORIDOMElement root = document.GetDocumentElement();
    if (root.IsNull()) {
        return;
    }
    if (root.HasAttribute("state")) {
        m_state = root.GetAttribute("state");
    }
    if (root.HasAttribute("format")) {
        m_format = root.GetAttribute("format");
    }
    const KORIDOMElement error = root.GetFirstChildElement("error");
    if (!error.IsNull()) {
        m_errorCode = error.GetAttribute("code");
        m_errorMessage = error.GetTextContent();
    }
    if (m_format.EqualsIgnoreCase("JSON")) {
        m_content = GetCommandDataNode().GetTextContent();
    } else {
        document.Serialize(m_content, false, false);
    }
}

KORIDOMElement TAVPLMCSAResponse::GetCommandDataNode() const {
    return GetRootNode().GetFirstChildElement("commanddata");
}

KORIDOMElement TAVPLMCSAResponse::GetInfoNode() const {
    return GetRootNode().GetFirstChildElement("info");
}

bool TAVPLMCSAResponse::IsSuccessful() const {
    return m_state == TAVPLMCSA_STATE_SUCCESSFUL;
}

HRESULT TAVPLMCSAResponse::Publish(const KORIDOMDocument& document) {
    if (document.IsNull() || document.GetDocumentElement().IsNull()) {
        return E_INVALIDARG;
    }
    KORUnicodeString text;
    HRESULT hr = document.Serialize(text, false, true);
    if (FAILED(hr)) {
        return hr;
    }
    if (!(m_document == document)) {
        SetDocument(document);
    }
    if (!m_requestFolder.IsEmpty()) {
        const KORUnicodeString path = TAVPLMCSAPath::Join(m_requestFolder, FileName);
        // Responses may carry credentials (CAS transient information): owner-only.
        hr = TAVPLMCSASystemUtils::WriteFileAtomic(path, text.view(), 0600, false);
        if (FAILED(hr)) {
            return hr;
        }
        m_path = path;
    }
    m_text = std::move(text);
    m_published = true;
    return S_OK;
}
