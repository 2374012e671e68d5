/*
 * Makes a document into the final answer and keeps the values read from it. Publish serialises
 * first, takes over the document through SetDocument when it is a new one, writes the file when a
 * request folder is set, and only then fills m_text. When the write fails, a failure document
 * takes the place of the answer and of its text. m_content and m_contentPending change together: a
 * raised flag means the content must still be made from m_document.
 */
#include "framework/TAVPLMCSAResponse.h"

#include "core/TAVPLMCSAFramework.h"
#include "fs/TAVPLMCSAPath.h"
#include "fs/TAVPLMCSASystemUtils.h"

#include <cerrno>
#include <cstring>

KOR_IMPLEMENT_COMPONENT(TAVPLMCSAResponse, KORBaseUnknown, TAVPLMCSA_HOST_FRAMEWORK)
KOR_REGISTER_CREATION(TAVPLMCSAResponse)

void TAVPLMCSAResponse::SetDocument(const KORIDOMDocument& document) {
    m_document = document;
    // A node set earlier belongs to the former document; once cleared, GetNode falls back to the
    // new root.
    m_node = KORIDOMElement();
    const KORIDOMElement root = document.GetDocumentElement();
    if (root.IsNull()) {
        return;
    }
    // An absent attribute leaves the value held before, so a state or format given through its
    // setter survives a document that has none.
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
        m_contentPending = false;
    } else {
        // Serialising here would write every answer twice (once more when it is published).
        m_content.Clear();
        m_contentPending = true;
    }
}

const KORUnicodeString& TAVPLMCSAResponse::GetContent() const {
    // The flag is lowered before the work, so the document is serialised at most once for each
    // SetDocument.
    if (m_contentPending) {
        m_contentPending = false;
        if (!m_document.IsNull()) {
            m_document.Serialize(m_content, false, false);
        }
    }
    return m_content;
}

KORUnicodeString TAVPLMCSAResponse::TakeContent() {
    // Makes content still pending; without this, an answer nobody has read yet would be handed
    // over empty. A second call gives an empty string.
    GetContent();
    KORUnicodeString content = std::move(m_content);
    m_content = KORUnicodeString();
    return content;
}

void TAVPLMCSAResponse::ReleaseDocument() {
    m_document = KORIDOMDocument();
    m_node = KORIDOMElement();
    // Released, not assigned: an assignment would keep the buffers.
    m_text.Release();
    m_content.Release();
    m_contentPending = false;
}

KORUnicodeString TAVPLMCSAResponse::TakeResponseText() {
    KORUnicodeString text = std::move(m_text);
    // A moved-from string has no promised value, so it is replaced by an empty one. m_published
    // stays set.
    m_text = KORUnicodeString();
    return text;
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
    // Whatever bytes a server sent, the answer is well-formed XML 1.0 in UTF-8: what XML does
    // not allow becomes U+FFFD (a handle shares the tree, so the copy mends the document).
    KORIDOMDocument mended = document;
    KORUnicodeString text;
    // Comes before any member changes: when it fails, the response is still what it was.
    HRESULT hr = mended.SerializeWellFormed(text, false, true);
    if (FAILED(hr)) {
        return hr;
    }
    // A document already held is not read again, so a state, error or node set since then is kept.
    if (!(m_document == document)) {
        SetDocument(document);
    }
    if (!m_requestFolder.IsEmpty()) {
        const KORUnicodeString path = TAVPLMCSAPath::Join(m_requestFolder, FileName);
        // Responses may carry credentials (CAS transient information): owner-only.
        hr = TAVPLMCSASystemUtils::WriteFileAtomic(path, text.view(), 0600, false);
        // errno is read right after the write, as an argument; a call in between could overwrite
        // the cause.
        if (FAILED(hr)) {
            PublishWriteFailure(document, path, errno);
            return hr;
        }
        m_path = path;
    }
    m_text = std::move(text);
    m_published = true;
    return S_OK;
}

void TAVPLMCSAResponse::PublishWriteFailure(const KORIDOMDocument& document,
                                            const KORUnicodeString& path, int cause) {
    // The integration reads the answer from the text when the file is missing: the text says
    // why, instead of staying empty.
    const KORUnicodeString message =
        "the response file " + path + " cannot be written: " +
        (cause != 0 ? KORUnicodeString(std::strerror(cause)) : KORUnicodeString("unknown cause"));
    KORIDOMDocument failure = KORIDOMDocument::Create();
    KORIDOMElement root = failure.CreateDocumentElement("response");
    // Read before m_document is replaced below: Publish() without an argument passes m_document
    // itself, so document would then already be the failure.
    root.SetAttribute("cname", document.GetDocumentElement().GetAttributeView("cname"));
    root.SetAttribute("result", "failure");
    root.SetAttribute("state", TAVPLMCSA_STATE_FAILED);
    KORIDOMElement error = root.AppendNewElement("error");
    error.SetAttribute("code", "0x80004005");
    error.AppendCDATA(message.view());
    KORUnicodeString text;
    failure.SerializeWellFormed(text, false, true);
    m_document = failure;
    m_node = KORIDOMElement();
    m_state = TAVPLMCSA_STATE_FAILED;
    m_errorCode = "0x80004005";
    m_errorMessage = message;
    m_path = KORUnicodeString();
    m_text = std::move(text);
    m_published = true;
}
