#include "xml/KORIDOMDocument.h"

#include "xml/KORDOMStringWriter.h"
#include "xml/KORXMLCharacters.h"

#include <string>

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

KORIDOMElement KORIDOMDocument::RenewDocumentElement(std::string_view name) {
    if (!m_document || !KORIDOMElement::IsXmlName(name)) {
        return {};
    }
    const pugi::xml_node old = m_document->document_element();
    const std::string n(name);
    pugi::xml_node root = m_document->append_child(n.c_str());
    if (!root) {
        return {};
    }
    if (old) {
        for (pugi::xml_node child = old.first_child(); child;) {
            const pugi::xml_node next = child.next_sibling();
            if (child.type() == pugi::node_element && !root.append_move(child)) {
                return {};
            }
            child = next;
        }
    }
    for (pugi::xml_node node = m_document->first_child(); node;) {
        const pugi::xml_node next = node.next_sibling();
        if (node != root) {
            m_document->remove_child(node);
        }
        node = next;
    }
    return KORIDOMElement(m_document, root);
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
    // The length first (a pass that keeps nothing), so that the text is written into room of
    // its size: a string that grows as it is written takes up to three times the text while
    // it moves to its next size, a lot for the answer of a large structure.
    struct Counter : pugi::xml_writer {
        std::size_t size = 0;
        void write(const void*, size_t bytes) override { size += bytes; }
    } counter;
    m_document->save(counter, "  ", flags, pugi::encoding_utf8);
    writer.out.reserve(counter.size);
    m_document->save(writer, "  ", flags, pugi::encoding_utf8);
    text = KORUnicodeString(std::move(writer.out));
    return S_OK;
}

namespace {

// Whether the serialiser's text holds only what XML 1.0 allows. The serialiser writes the
// characters of names, values, texts and sections as they are, except that a control
// character in a value or text becomes a reference ("&#01;"), so references other than those
// of tab, line feed and carriage return mean a character XML does not allow. (A text "&#"
// is written "&amp;#"; a reference found in a CDATA section only costs the slow path.)
bool IsWellFormedOutput(std::string_view text) {
    if (!KORXMLCharacters::IsAllowed(text)) {
        return false;
    }
    for (std::size_t at = text.find("&#"); at != std::string_view::npos;
         at = text.find("&#", at + 2)) {
        const std::string_view rest = text.substr(at + 2);
        if (!rest.starts_with("09;") && !rest.starts_with("10;") && !rest.starts_with("13;")) {
            return false;
        }
    }
    return true;
}

// Replaces in place; returns the number of replacements. Untouched strings are not copied.
template <class Setter> std::size_t Mend(const char* current, Setter set) {
    if (KORXMLCharacters::IsAllowed(current)) {
        return 0;
    }
    std::string text(current);
    const std::size_t replaced = KORXMLCharacters::Replace(text);
    set(text.c_str());
    return replaced;
}

} // namespace

std::size_t KORIDOMDocument::ReplaceInvalidCharacters() {
    if (!m_document) {
        return 0;
    }
    std::size_t replaced = 0;
    struct Walker : pugi::xml_tree_walker {
        std::size_t* count = nullptr;
        bool for_each(pugi::xml_node& node) override {
            if (node.type() == pugi::node_element || node.type() == pugi::node_pi) {
                *count += Mend(node.name(), [&](const char* v) { node.set_name(v); });
            }
            if (node.type() != pugi::node_element) {
                *count += Mend(node.value(), [&](const char* v) { node.set_value(v); });
            }
            for (pugi::xml_attribute attribute : node.attributes()) {
                *count += Mend(attribute.name(), [&](const char* v) { attribute.set_name(v); });
                *count += Mend(attribute.value(), [&](const char* v) { attribute.set_value(v); });
            }
            return true;
        }
    } walker;
    walker.count = &replaced;
    m_document->traverse(walker);
    return replaced;
}

HRESULT KORIDOMDocument::SerializeWellFormed(KORUnicodeString& text, bool pretty,
                                             bool declaration) {
    HRESULT hr = Serialize(text, pretty, declaration);
    if (FAILED(hr) || IsWellFormedOutput(text.view())) {
        return hr;
    }
    ReplaceInvalidCharacters();
    return Serialize(text, pretty, declaration);
}
