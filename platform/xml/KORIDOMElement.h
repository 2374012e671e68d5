// An element handle; see KORIDOMNode.
#pragma once

#include "xml/KORIDOMNode.h"

#include <cstddef>
#include <span>
#include <vector>

class KORIDOMElement : public KORIDOMNode {
public:
    KORIDOMElement() = default;
    KORIDOMElement(std::shared_ptr<pugi::xml_document> document, pugi::xml_node node)
        : KORIDOMNode(std::move(document),
                      node.type() == pugi::node_element ? node : pugi::xml_node()) {}

    KORUnicodeString GetTagName() const { return KORUnicodeString(m_node.name()); }

    // True for a name that XML allows for elements and attributes.
    static bool IsXmlName(std::string_view name);

    // Attributes. A missing attribute reads as empty text.
    KORUnicodeString GetAttribute(std::string_view name) const;
    // The same without a copy; valid while the document lives and the attribute is unchanged.
    std::string_view GetAttributeView(std::string_view name) const;
    // Several attributes in one pass over the element's attributes: values[i] becomes the value
    // of the attribute names[i] (empty when absent), present[i] (when given) whether it is there.
    // Gives the number of names found. The views are valid as for GetAttributeView.
    std::size_t GetAttributeViews(std::span<const std::string_view> names,
                                  std::span<std::string_view> values,
                                  std::span<bool> present = {}) const;
    bool HasAttribute(std::string_view name) const;
    HRESULT SetAttribute(std::string_view name, std::string_view value);
    HRESULT RemoveAttribute(std::string_view name);
    std::vector<KORUnicodeString> GetAttributeNames() const;

    // Children and descendants; an empty name matches every element.
    KORIDOMElement GetFirstChildElement(std::string_view name = {}) const;
    KORIDOMElement GetNextSiblingElement(std::string_view name = {}) const;
    // Moves this handle to its next sibling element in place (no reference-count traffic);
    // returns false and becomes null at the end.
    bool MoveToNextSiblingElement(std::string_view name = {});
    std::vector<KORIDOMElement> GetChildElements(std::string_view name = {}) const;
    // Descendants in document order, this element excluded.
    std::vector<KORIDOMElement> GetElementsByTagName(std::string_view name) const;
    KORIDOMElement FindFirstDescendant(std::string_view name) const;

    // Appends a new child element and returns it.
    KORIDOMElement AppendNewElement(std::string_view name);
    // Appends node (deep). A node of another document is imported, i.e. copied; a node of the
    // same document is copied as well, so the source stays where it is. Returns the new node.
    KORIDOMNode AppendChild(const KORIDOMNode& node);
    HRESULT RemoveChild(const KORIDOMNode& child);
    void RemoveAllChildren();

    // Concatenated text of the text and CDATA children (not of grandchildren).
    KORUnicodeString GetTextContent() const;
    HRESULT SetTextContent(std::string_view text);
    // Appends a CDATA section; text holding "]]>" is split across sections when written.
    HRESULT AppendCDATA(std::string_view text);
};

using KORIDOMElement_var = KORIDOMElement;
