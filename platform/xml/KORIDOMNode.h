// DOM handles over pugixml. A handle is a value: copying it is cheap and shares the document,
// which it keeps alive, so a node held in a cache outlives the request that parsed it.
#pragma once

#include "core/KORResult.h"
#include "core/KORUnicodeString.h"

#include <memory>
#include <pugixml.hpp>
#include <string_view>

class KORIDOMElement;
class KORIDOMDocument;

enum class KORDOMNodeType { Null, Document, Element, Text, CData, Comment, Other };

class KORIDOMNode {
public:
    KORIDOMNode() = default;
    KORIDOMNode(std::shared_ptr<pugi::xml_document> document, pugi::xml_node node)
        : m_document(std::move(document)), m_node(node) {}

    bool IsNull() const { return !m_node; }
    explicit operator bool() const { return static_cast<bool>(m_node); }
    KORDOMNodeType GetNodeType() const;
    KORUnicodeString GetNodeName() const { return KORUnicodeString(m_node.name()); }
    // Text of a text or CDATA node.
    KORUnicodeString GetNodeValue() const { return KORUnicodeString(m_node.value()); }

    KORIDOMNode GetParentNode() const { return Wrap(m_node.parent()); }
    KORIDOMNode GetFirstChild() const { return Wrap(m_node.first_child()); }
    KORIDOMNode GetNextSibling() const { return Wrap(m_node.next_sibling()); }
    // The element this node is, or a null element.
    KORIDOMElement ToElement() const;
    KORIDOMDocument GetOwnerDocument() const;

    // Serialises this node and its subtree (UTF-8, no declaration).
    HRESULT Serialize(KORUnicodeString& text, bool pretty = false) const;

    // Same node of the same document.
    friend bool operator==(const KORIDOMNode& a, const KORIDOMNode& b) {
        return a.m_node == b.m_node;
    }

    pugi::xml_node Raw() const { return m_node; }
    const std::shared_ptr<pugi::xml_document>& Document() const { return m_document; }

protected:
    KORIDOMNode Wrap(pugi::xml_node node) const { return KORIDOMNode(m_document, node); }

    std::shared_ptr<pugi::xml_document> m_document;
    pugi::xml_node m_node;
};

using KORIDOMNode_var = KORIDOMNode;
