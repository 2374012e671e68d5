// Parses XML text or files into documents. No DTD is processed and no external entity is
// read: a document with a DOCTYPE is refused. Input above the size limit is refused.
#pragma once

#include "xml/KORIDOMDocument.h"

#include <cstddef>
#include <string>

class KORIXMLDOMDocumentBuilder {
public:
    static constexpr std::size_t DefaultMaxBytes = 256u * 1024u * 1024u;

    explicit KORIXMLDOMDocumentBuilder(std::size_t maxBytes = DefaultMaxBytes)
        : m_maxBytes(maxBytes) {}

    HRESULT Parse(std::string_view text, KORIDOMDocument& document);
    // The same, parsing the text where it is instead of a copy of it: the document keeps the
    // text as its buffer. text is taken (left empty) whether or not the parse succeeds.
    HRESULT ParseTaking(std::string& text, KORIDOMDocument& document);
    HRESULT ParseFile(const KORUnicodeString& path, KORIDOMDocument& document);
    // Why the last parse failed, for a failure message (no document content in it).
    const KORUnicodeString& GetLastError() const { return m_lastError; }

private:
    HRESULT Finish(const std::shared_ptr<pugi::xml_document>& doc, const pugi::xml_parse_result& r,
                   KORIDOMDocument& document);

    std::size_t m_maxBytes;
    KORUnicodeString m_lastError;
};

HRESULT CreateKORIXMLDOMDocumentBuilder(KORIXMLDOMDocumentBuilder& builder);
