#include "xml/KORIDOMDocument.h"

#include "xml/KORDOMStringWriter.h"

KORIDOMDocument KORIDOMDocument::Create() {
    return KORIDOMDocument(std::make_shared<pugi::xml_document>());
}

KORIDOMElement KORIDOMDocument::GetDocumentElement() const {
    return m_document ? KORIDOMElement(m_document, m_document->document_element())
                      : KORIDOMElement();
}

KORIDOMElement KORIDOMDocument::CreateDocumentElement(std::string_view name) {
    if (!m_document || !KORIDOMElement::IsXmlName(name)) {
        return {};
    }
    // A fresh tree: handles into the old one keep it alive instead of dangling.
    auto fresh = std::make_shared<pugi::xml_document>();
    const std::string n(name);
    const pugi::xml_node root = fresh->append_child(n.c_str());
    m_document = fresh;
    m_node = *fresh;
    return KORIDOMElement(m_document, root);
}

KORIDOMElement KORIDOMDocument::ImportDocumentElement(const KORIDOMElement& element) {
    if (!m_document || element.IsNull()) {
        return {};
    }
    auto fresh = std::make_shared<pugi::xml_document>();
    fresh->append_copy(element.Raw());
    m_document = fresh;
    m_node = *fresh;
    return GetDocumentElement();
}

KORIDOMDocument KORIDOMDocument::Clone() const {
    auto copy = std::make_shared<pugi::xml_document>();
    if (m_document) {
        copy->reset(*m_document);
    }
    return KORIDOMDocument(copy);
}

HRESULT KORIDOMDocument::Serialize(KORUnicodeString& text, bool pretty, bool declaration) const {
    if (!m_document) {
        return E_INVALIDARG;
    }
    KORDOMStringWriter writer;
    unsigned flags = pretty ? pugi::format_indent : pugi::format_raw;
    if (!declaration) {
        flags |= pugi::format_no_declaration;
    }
    m_document->save(writer, "  ", flags, pugi::encoding_utf8);
    text = KORUnicodeString(std::move(writer.out));
    return S_OK;
}
