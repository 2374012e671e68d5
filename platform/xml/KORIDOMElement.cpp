/*
 * Reads and changes one element of a pugixml tree through a handle that pairs the node with its
 * document. Handles made here for other nodes are given the same m_document, so they share one
 * tree. Searches go through NextElement for siblings and WalkDescendants for whole subtrees, both
 * using Matches to test type and name. On a null node, lookups find nothing, while changes return
 * E_INVALIDARG or a null handle, or, for RemoveAllChildren, do nothing.
 */
#include "xml/KORIDOMElement.h"

#include <algorithm>
#include <string>

namespace {

// True when the NUL-terminated name is the given one, without measuring it first: most names
// differ in their first letters. A name holding a NUL matches nothing.
bool NameIs(const char* candidate, std::string_view name) {
    for (const char c : name) {
        if (c == '\0' || *candidate != c) {
            return false;
        }
        ++candidate;
    }
    // The candidate must end here too, otherwise "item" would match "items".
    return *candidate == '\0';
}

// An empty name accepts every element; texts, comments and other node types never match.
bool Matches(pugi::xml_node node, std::string_view name) {
    return node.type() == pugi::node_element && (name.empty() || NameIs(node.name(), name));
}

// The given node itself is tested first, so callers pass the first child or the next sibling, not
// the node they stand on.
pugi::xml_node NextElement(pugi::xml_node node, std::string_view name) {
    for (; node; node = node.next_sibling()) {
        if (Matches(node, name)) {
            return node;
        }
    }
    return {};
}

// pugixml wants NUL-terminated names; short names stay on the stack.
template <class F> auto WithName(std::string_view name, F use) {
    char buffer[128];
    // Strictly less, to leave room for the NUL: names of up to 127 characters fit in the buffer.
    if (name.size() < sizeof buffer) {
        name.copy(buffer, name.size());
        buffer[name.size()] = '\0';
        return use(static_cast<const char*>(buffer));
    }
    const std::string copy(name);
    return use(copy.c_str());
}

} // namespace

// Checks bytes, not decoded characters: every byte from 0x80 up is accepted, so UTF-8 names pass.
// Digits, '-' and '.' may not come first: "a1" is a name, "1a" is not.
bool KORIDOMElement::IsXmlName(std::string_view name) {
    if (name.empty()) {
        return false;
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        const bool start =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c >= 0x80;
        const bool more = start || (c >= '0' && c <= '9') || c == '-' || c == '.';
        if (!(i == 0 ? start : more)) {
            return false;
        }
    }
    return true;
}

KORUnicodeString KORIDOMElement::GetAttribute(std::string_view name) const {
    return KORUnicodeString(GetAttributeView(name));
}

// The view points into the tree, so it must not be used after the attribute is changed or removed
// or the document is gone. A missing attribute and an empty one both give an empty view;
// HasAttribute tells them apart.
std::string_view KORIDOMElement::GetAttributeView(std::string_view name) const {
    // pugixml's own search runs inside the library, one call per lookup; it needs the name
    // NUL-terminated, so a name holding a NUL (no attribute has one) is looked for no further.
    if (!m_node || name.find('\0') != std::string_view::npos) {
        return {};
    }
    return WithName(name,
                    [&](const char* n) { return std::string_view(m_node.attribute(n).value()); });
}

// Fills all slots in one pass over the attributes and stops once each name is found. values[i] and
// present[i] belong to names[i]; present may be shorter or empty, and names beyond the size of
// values are ignored.
std::size_t KORIDOMElement::GetAttributeViews(std::span<const std::string_view> names,
                                              std::span<std::string_view> values,
                                              std::span<bool> present) const {
    const std::size_t count = std::min(names.size(), values.size());
    for (std::size_t i = 0; i < count; ++i) {
        // A default view has null data, which marks the slot as unfilled where present does not
        // reach. A found attribute has non-null data even when its value is empty.
        values[i] = {};
        if (i < present.size()) {
            present[i] = false;
        }
    }
    std::size_t found = 0;
    for (pugi::xml_attribute a = m_node.first_attribute(); a && found < count;
         a = a.next_attribute()) {
        const char* name = a.name();
        for (std::size_t i = 0; i < count; ++i) {
            if (NameIs(name, names[i])) {
                // The first attribute of a name counts, as for GetAttributeView.
                if (i < present.size() ? !present[i] : values[i].data() == nullptr) {
                    values[i] = a.value();
                    if (i < present.size()) {
                        present[i] = true;
                    }
                    ++found;
                }
                // An attribute goes to the first slot of its name only, so a name listed twice
                // leaves the second slot empty.
                break;
            }
        }
    }
    return found;
}

bool KORIDOMElement::HasAttribute(std::string_view name) const {
    for (pugi::xml_attribute a = m_node.first_attribute(); a; a = a.next_attribute()) {
        if (NameIs(a.name(), name)) {
            return true;
        }
    }
    return false;
}

HRESULT KORIDOMElement::SetAttribute(std::string_view name, std::string_view value) {
    if (!m_node || !IsXmlName(name)) {
        return E_INVALIDARG;
    }
    return WithName(name, [&](const char* n) {
        // An existing attribute keeps its place and gets the new value; a new one goes to the end.
        pugi::xml_attribute a = m_node.attribute(n);
        if (!a) {
            a = m_node.append_attribute(n);
        }
        // The value as far as a NUL, as a NUL-terminated copy of it would be, without the copy.
        const std::string_view v = value.substr(0, value.find('\0'));
        return a && a.set_value(v.data(), v.size()) ? S_OK : E_FAIL;
    });
}

HRESULT KORIDOMElement::RemoveAttribute(std::string_view name) {
    if (!m_node) {
        return E_INVALIDARG;
    }
    // S_FALSE says that there was no such attribute, which is not a failure.
    return WithName(name,
                    [&](const char* n) { return m_node.remove_attribute(n) ? S_OK : S_FALSE; });
}

std::vector<KORUnicodeString> KORIDOMElement::GetAttributeNames() const {
    std::vector<KORUnicodeString> names;
    for (pugi::xml_attribute a = m_node.first_attribute(); a; a = a.next_attribute()) {
        names.emplace_back(a.name());
    }
    return names;
}

KORIDOMElement KORIDOMElement::GetFirstChildElement(std::string_view name) const {
    return KORIDOMElement(m_document, NextElement(m_node.first_child(), name));
}

KORIDOMElement KORIDOMElement::GetNextSiblingElement(std::string_view name) const {
    return KORIDOMElement(m_document, NextElement(m_node.next_sibling(), name));
}

// Moves this handle instead of making a new one for each step. After the last match it returns
// false and the handle is null, so it cannot be used to go back.
bool KORIDOMElement::MoveToNextSiblingElement(std::string_view name) {
    m_node = NextElement(m_node.next_sibling(), name);
    return static_cast<bool>(m_node);
}

std::vector<KORIDOMElement> KORIDOMElement::GetChildElements(std::string_view name) const {
    std::vector<KORIDOMElement> children;
    for (pugi::xml_node n = NextElement(m_node.first_child(), name); n;
         n = NextElement(n.next_sibling(), name)) {
        children.emplace_back(m_document, n);
    }
    return children;
}

namespace {
// Visits the descendants of root in document order (root excluded) without recursion, so deep
// documents cannot exhaust the stack; stops when visit returns false.
template <class Visit> void WalkDescendants(pugi::xml_node root, Visit visit) {
    pugi::xml_node n = root.first_child();
    while (n && n != root) {
        if (!visit(n)) {
            return;
        }
        if (n.first_child()) {
            n = n.first_child();
            continue;
        }
        // At a leaf, climbs until a node has a next sibling. If root holds b and d, and b holds c,
        // the walk goes from c up to b and on to d. Reaching root ends it, so root's own siblings
        // are not visited.
        while (n != root && !n.next_sibling()) {
            n = n.parent();
        }
        if (n == root) {
            return;
        }
        n = n.next_sibling();
    }
}
} // namespace

std::vector<KORIDOMElement> KORIDOMElement::GetElementsByTagName(std::string_view name) const {
    std::vector<KORIDOMElement> found;
    WalkDescendants(m_node, [&](pugi::xml_node n) {
        if (Matches(n, name)) {
            found.emplace_back(m_document, n);
        }
        return true;
    });
    return found;
}

KORIDOMElement KORIDOMElement::FindFirstDescendant(std::string_view name) const {
    KORIDOMElement found;
    WalkDescendants(m_node, [&](pugi::xml_node n) {
        if (!Matches(n, name)) {
            return true;
        }
        found = KORIDOMElement(m_document, n);
        // Returning false ends the walk at the first match in document order.
        return false;
    });
    return found;
}

KORIDOMElement KORIDOMElement::AppendNewElement(std::string_view name) {
    if (!m_node || !IsXmlName(name)) {
        return {};
    }
    return WithName(
        name, [&](const char* n) { return KORIDOMElement(m_document, m_node.append_child(n)); });
}

// Appends a deep copy, so the source stays where it is and may belong to another document. The
// returned handle is the copy; later changes to the source do not reach it.
KORIDOMNode KORIDOMElement::AppendChild(const KORIDOMNode& node) {
    if (!m_node || node.IsNull()) {
        return {};
    }
    pugi::xml_node source = node.Raw();
    if (source.type() == pugi::node_document) {
        // A document node cannot be a child, so its first element stands in for it.
        source = NextElement(source.first_child(), {});
        if (!source) {
            return {};
        }
    }
    // Appending an ancestor under its own descendant would make a cycle.
    for (pugi::xml_node up = m_node; up; up = up.parent()) {
        if (up == source) {
            return {};
        }
    }
    return KORIDOMNode(m_document, m_node.append_copy(source));
}

HRESULT KORIDOMElement::RemoveChild(const KORIDOMNode& child) {
    // Only direct children are accepted. After the removal, other handles to the child or its
    // descendants must not be used.
    if (!m_node || child.IsNull() || child.Raw().parent() != m_node) {
        return E_INVALIDARG;
    }
    return m_node.remove_child(child.Raw()) ? S_OK : E_FAIL;
}

void KORIDOMElement::RemoveAllChildren() {
    while (m_node && m_node.first_child()) {
        m_node.remove_child(m_node.first_child());
    }
}

// Joins the text and CDATA directly under this element and skips nested elements: "a", then an
// element holding "x", then "c" gives "ac".
KORUnicodeString KORIDOMElement::GetTextContent() const {
    std::string text;
    for (pugi::xml_node n = m_node.first_child(); n; n = n.next_sibling()) {
        if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) {
            text += n.value();
        }
    }
    return KORUnicodeString(std::move(text));
}

HRESULT KORIDOMElement::SetTextContent(std::string_view text) {
    if (!m_node) {
        return E_INVALIDARG;
    }
    // Child elements go as well, not just text, and handles to them become invalid; attributes
    // stay.
    RemoveAllChildren();
    const std::string value(text);
    return m_node.append_child(pugi::node_pcdata).set_value(value.c_str()) ? S_OK : E_FAIL;
}

HRESULT KORIDOMElement::AppendCDATA(std::string_view text) {
    if (!m_node) {
        return E_INVALIDARG;
    }
    // The copy supplies the NUL that set_value needs; a text with a NUL inside is stored only up
    // to it. Existing children are kept.
    const std::string value(text);
    return m_node.append_child(pugi::node_cdata).set_value(value.c_str()) ? S_OK : E_FAIL;
}
