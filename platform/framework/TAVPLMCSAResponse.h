// The response for the integration. Publish is the one routine that makes an answer final:
// it serialises the document once, sets the response text and writes the same bytes as
// "Response.xml" beside the request file (temporary name, then rename; owner-only), so the
// text and the file always agree. Nothing else serialises the document: the XML content is
// written only when someone asks for it, and whoever returns the answer takes the published
// text itself (TakeResponseText) instead of a copy.
#pragma once

#include "core/KORComponent.h"
#include "core/KORVar.h"
#include "xml/KORIDOMDocument.h"

class TAVPLMCSAResponse : public virtual KORBaseUnknown {
    KOR_DECLARE_COMPONENT(TAVPLMCSAResponse)
public:
    static constexpr const char* FileName = "Response.xml";

    KORIDOMDocument GetDocument() const { return m_document; }
    // Sets the document and takes state, format, content and the command-data and info
    // nodes from an envelope root (attributes "state", "format"; "commanddata", "info").
    void SetDocument(const KORIDOMDocument& document);
    KORIDOMElement GetRootNode() const { return m_document.GetDocumentElement(); }
    KORIDOMElement GetNode() const { return m_node.IsNull() ? GetRootNode() : m_node; }
    void SetNode(const KORIDOMElement& node) { m_node = node; }
    KORIDOMElement GetCommandDataNode() const;
    KORIDOMElement GetInfoNode() const;

    const KORUnicodeString& GetResponseText() const { return m_text; }
    void SetResponseText(const KORUnicodeString& text) { m_text = text; }
    // Hands the response text over, leaving it empty: for the one who returns the answer
    // once the command is over (a large answer is not copied on its way out).
    KORUnicodeString TakeResponseText();
    const KORUnicodeString& GetXMLFilePath() const { return m_path; }
    void SetXMLFilePath(const KORUnicodeString& path) { m_path = path; }
    const KORUnicodeString& GetState() const { return m_state; }
    void SetState(const KORUnicodeString& state) { m_state = state; }
    bool IsSuccessful() const;
    const KORUnicodeString& GetFormat() const { return m_format; }
    void SetFormat(const KORUnicodeString& format) { m_format = format; }
    // The command data (JSON) when the format is JSON, else the document text (serialised
    // when first asked for, not when the document is set).
    const KORUnicodeString& GetContent() const;
    // Hands the content over, leaving it empty: for the one reader that parses it.
    KORUnicodeString TakeContent();
    void SetContent(const KORUnicodeString& content) {
        m_content = content;
        m_contentPending = false;
    }
    const KORUnicodeString& GetErrorMessage() const { return m_errorMessage; }
    void SetErrorMessage(const KORUnicodeString& message) { m_errorMessage = message; }
    const KORUnicodeString& GetErrorCode() const { return m_errorCode; }
    void SetErrorCode(const KORUnicodeString& code) { m_errorCode = code; }

    // Folder of the request file; Response.xml is written there. Empty: no file is written.
    const KORUnicodeString& GetRequestFolder() const { return m_requestFolder; }
    void SetRequestFolder(const KORUnicodeString& folder) { m_requestFolder = folder; }
    bool IsPublished() const { return m_published; }

    // Fails when Response.xml cannot be written; the response is then published as that
    // failure with its cause (text only), never left empty.
    HRESULT Publish(const KORIDOMDocument& document);
    // Publishes the current document.
    HRESULT Publish() { return Publish(m_document); }
    // Lets go of the document, its text and its content, keeping state, format and error:
    // for an answer already read that a later one replaces (a large intermediate answer is
    // not held in memory meanwhile).
    void ReleaseDocument();

private:
    void PublishWriteFailure(const KORIDOMDocument& document, const KORUnicodeString& path,
                             int cause);

    KORIDOMDocument m_document;
    KORIDOMElement m_node;
    KORUnicodeString m_text;
    KORUnicodeString m_path;
    KORUnicodeString m_state;
    KORUnicodeString m_format;
    mutable KORUnicodeString m_content;
    // The content is the document's text, not written yet.
    mutable bool m_contentPending = false;
    KORUnicodeString m_errorMessage;
    KORUnicodeString m_errorCode;
    KORUnicodeString m_requestFolder;
    bool m_published = false;
};

using TAVPLMCSAResponse_var = KORVar<TAVPLMCSAResponse>;
