// The integration's request: its document, the path of its XML file, the context text and
// the flags read from its root element.
#pragma once

#include "core/KORComponent.h"
#include "core/KORVar.h"
#include "xml/KORIDOMDocument.h"
#include "xml/KORIXMLDOMDocumentBuilder.h"

class TAVPLMCSARequest : public virtual KORBaseUnknown {
    KOR_DECLARE_COMPONENT(TAVPLMCSARequest)
public:
    // Reads and parses the request file; a missing, unreadable, empty or malformed file fails
    // with a reason in errorText.
    HRESULT LoadFile(const KORUnicodeString& path, KORUnicodeString& errorText);
    HRESULT LoadText(const KORUnicodeString& text, KORUnicodeString& errorText);
    // Takes a request parsed elsewhere (shared, not copied).
    void SetDocument(const KORIDOMDocument& document) { m_document = document; }

    KORIDOMDocument GetDocument() const { return m_document; }
    // Lets go of the document, keeping path and context: for a command whose last reader of
    // the request is done (a large request is not held beside what comes after).
    void ReleaseDocument() { m_document = KORIDOMDocument(); }
    KORIDOMElement GetRootElement() const { return m_document.GetDocumentElement(); }
    // The request as XML text, serialised now (it may have been changed since it was read).
    KORUnicodeString GetRequestXML() const;

    const KORUnicodeString& GetXMLFilePath() const { return m_path; }
    void SetXMLFilePath(const KORUnicodeString& path) { m_path = path; }
    const KORUnicodeString& GetContextString() const { return m_context; }
    void SetContextString(const KORUnicodeString& context) { m_context = context; }

    // Flags from the root element's attributes ("true" ignoring case).
    bool IsAsynchronous() const { return Flag("asynchronous"); }
    bool IsSSOLogin() const { return Flag("ssologin"); }
    bool IsEncrypted() const { return Flag("encrypted"); }
    bool IsSecurityContextRequired() const { return Flag("issecuritycontextrequired"); }
    KORUnicodeString GetSecurityContextName() const {
        return GetRootElement().GetAttribute("securitycontextname");
    }

private:
    bool Flag(std::string_view name) const;

    KORIDOMDocument m_document;
    KORUnicodeString m_path;
    KORUnicodeString m_context;
};

using TAVPLMCSARequest_var = KORVar<TAVPLMCSARequest>;
