// The outline of an XML text: its root element's name, where the root's start tag ends and where
// each element child of the root lies, found by one pass over the text without building the
// document (a large answer's tree takes several times its text).
// The scan knows the plain shape of a document: a prolog of declarations, comments and
// processing instructions, one root, elements, text, comments, CDATA sections and processing
// instructions inside it. Anything else (a DOCTYPE, a tag cut short, an end tag that does not
// close the open element, text beside the root) makes Read false: the caller then parses the
// text whole, which says why it is wrong. What lies inside the children is not checked (their
// attributes, entities): only a parse of them does that.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

class KORXMLRootScan {
public:
    struct Child {
        std::string_view name;
        // [begin, end) of the whole element in the text, its start tag to its end tag.
        std::size_t begin = 0;
        std::size_t end = 0;
    };

    bool Read(std::string_view text);

    std::string_view GetRootName() const { return m_rootName; }
    // Just past the root's start tag.
    std::size_t GetRootTagEnd() const { return m_rootTagEnd; }
    // The root is written as one empty-element tag ("<response .../>").
    bool IsRootEmpty() const { return m_rootEmpty; }
    // The element children of the root, in order.
    const std::vector<Child>& GetChildren() const { return m_children; }

private:
    std::string_view m_rootName;
    std::size_t m_rootTagEnd = 0;
    bool m_rootEmpty = false;
    std::vector<Child> m_children;
};
