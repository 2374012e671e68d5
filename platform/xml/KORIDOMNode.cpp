/*
 * Turns a pugixml node handle into a node type, an element or document handle, or UTF-8 text. The
 * conversions pass the shared document pointer on to the new handle.
 */
#include "xml/KORIDOMNode.h"

#include "xml/KORDOMStringWriter.h"

#include "xml/KORIDOMDocument.h"

#include <sstream>

KORDOMNodeType KORIDOMNode::GetNodeType() const {
    switch (m_node.type()) {
    case pugi::node_null:
        return KORDOMNodeType::Null;
    case pugi::node_document:
        return KORDOMNodeType::Document;
    case pugi::node_element:
        return KORDOMNodeType::Element;
    case pugi::node_pcdata:
        return KORDOMNodeType::Text;
    case pugi::node_cdata:
        return KORDOMNodeType::CData;
    case pugi::node_comment:
        return KORDOMNodeType::Comment;
    // Processing instructions, declarations and doctypes fall together here.
    default:
        return KORDOMNodeType::Other;
    }
}

KORIDOMElement KORIDOMNode::ToElement() const {
    // The KORIDOMElement constructor swaps a node of another type for a null one, so no type test
    // is needed here.
    return KORIDOMElement(m_document, m_node);
}

KORIDOMDocument KORIDOMNode::GetOwnerDocument() const {
    return KORIDOMDocument(m_document);
}

HRESULT KORIDOMNode::Serialize(KORUnicodeString& text, bool pretty) const {
    // A null handle is refused before text is touched.
    if (!m_node) {
        return E_INVALIDARG;
    }
    KORDOMStringWriter writer;
    const unsigned flags =
        (pretty ? pugi::format_indent : pugi::format_raw) | pugi::format_no_declaration;
    m_node.print(writer, "  ", flags, pugi::encoding_utf8);
    text = KORUnicodeString(std::move(writer.out));
    return S_OK;
}
