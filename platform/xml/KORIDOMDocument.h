// A document handle; see KORIDOMNode.
#pragma once

#include "xml/KORIDOMElement.h"

class KORIDOMDocument : public KORIDOMNode {
public:
    KORIDOMDocument() = default;
    explicit KORIDOMDocument(std::shared_ptr<pugi::xml_document> document)
        : KORIDOMNode(document, document ? pugi::xml_node(*document) : pugi::xml_node()) {}

    // A new empty document.
    static KORIDOMDocument Create();

    KORIDOMElement GetDocumentElement() const;
    // Replaces the document element by a new one of that name.
    KORIDOMElement CreateDocumentElement(std::string_view name);
    // Replaces the document element by a deep copy of the given element.
    KORIDOMElement ImportDocumentElement(const KORIDOMElement& element);
    // Puts a new document element of that name in place of the old one, in the same tree, and
    // moves the element children of the old one into it, in order. Nothing is copied: handles
    // to the moved elements and their descendants stay valid, while handles to the old
    // document element do not; the old element, its other children and the other top-level
    // nodes go. For a large tree that is answered under another root, instead of a copy.
    KORIDOMElement RenewDocumentElement(std::string_view name);
    // A deep copy in a new document.
    KORIDOMDocument Clone() const;

    // Replaces, in every name, attribute value and text of the document, what XML 1.0 does
    // not allow (see KORXMLCharacters) by U+FFFD, so the serialised text is well-formed
    // whatever bytes a server sent. Returns the number of replacements.
    std::size_t ReplaceInvalidCharacters();

    // Serialises the whole document (UTF-8, with declaration unless told otherwise).
    HRESULT Serialize(KORUnicodeString& text, bool pretty = false, bool declaration = true) const;
    // Serialises the document as well-formed XML 1.0, whatever bytes it holds: the text is
    // checked once, and only when it holds what XML does not allow is the document mended
    // (ReplaceInvalidCharacters, so it is left as that would leave it) and written again.
    HRESULT SerializeWellFormed(KORUnicodeString& text, bool pretty = false,
                                bool declaration = true);
};

using KORIDOMDocument_var = KORIDOMDocument;
