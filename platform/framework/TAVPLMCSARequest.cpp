/*
 * Loads a request from a file or from text into the document that the reading methods use. Both
 * loaders parse into a local document and store it only on success, so a failed load leaves the
 * earlier content in place and gives its reason in errorText.
 */
#include "framework/TAVPLMCSARequest.h"

#include "core/TAVPLMCSAFramework.h"
#include "fs/TAVPLMCSASystemUtils.h"

KOR_IMPLEMENT_COMPONENT(TAVPLMCSARequest, KORBaseUnknown, TAVPLMCSA_HOST_FRAMEWORK)
KOR_REGISTER_CREATION(TAVPLMCSARequest)

HRESULT TAVPLMCSARequest::LoadFile(const KORUnicodeString& path, KORUnicodeString& errorText) {
    if (path.IsEmpty()) {
        errorText = "no request file was given";
        return E_INVALIDARG;
    }
    // The checks go from missing to unreadable to empty, so each case gets its own message and the
    // parser's error is left for malformed content.
    if (!TAVPLMCSASystemUtils::IsRegularFile(path)) {
        errorText = "the request file " + path + " does not exist";
        return E_INVALIDARG;
    }
    if (!TAVPLMCSASystemUtils::IsReadable(path)) {
        errorText = "the request file " + path + " cannot be read";
        return E_ACCESSDENIED;
    }
    if (TAVPLMCSASystemUtils::GetFileSize(path) == 0) {
        errorText = "the request file " + path + " is empty";
        return E_INVALIDARG;
    }
    KORIXMLDOMDocumentBuilder builder;
    KORIDOMDocument document;
    const HRESULT hr = builder.ParseFile(path, document);
    if (FAILED(hr)) {
        errorText =
            "the request file " + path + " is not a valid request: " + builder.GetLastError();
        return hr;
    }
    m_path = path;
    SetDocument(document);
    return S_OK;
}

HRESULT TAVPLMCSARequest::LoadText(const KORUnicodeString& text, KORUnicodeString& errorText) {
    KORIXMLDOMDocumentBuilder builder;
    KORIDOMDocument document;
    const HRESULT hr = builder.Parse(text.view(), document);
    if (FAILED(hr)) {
        errorText = "the request is not valid XML: " + builder.GetLastError();
        return hr;
    }
    SetDocument(document);
    return S_OK;
}

// Gives an empty text when no document is set.
KORUnicodeString TAVPLMCSARequest::GetRequestXML() const {
    KORUnicodeString text;
    if (!m_document.IsNull()) {
        m_document.Serialize(text, false, false);
    }
    return text;
}

// "TRUE" and "True" count as set; other values, such as "1" or "yes", count as false.
bool TAVPLMCSARequest::Flag(std::string_view name) const {
    return GetRootElement().GetAttribute(name).EqualsIgnoreCase("true");
}
