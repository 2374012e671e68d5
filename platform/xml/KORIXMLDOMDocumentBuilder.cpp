/*
 * Loads XML from a view, a string it takes over or a file into a pugixml document. The three parse
 * methods clear the last error, test the size limit before parsing and leave the verdict to
 * Finish. The caller's document is assigned on success alone; otherwise it stays as it was and
 * m_lastError holds the reason.
 */
#include "xml/KORIXMLDOMDocumentBuilder.h"

#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>

namespace {
// By default pugixml drops a DOCTYPE silently; parse_doctype keeps it as a node, which lets Finish
// find and refuse it.
constexpr unsigned kParseFlags = pugi::parse_default | pugi::parse_doctype;
}

HRESULT KORIXMLDOMDocumentBuilder::Finish(const std::shared_ptr<pugi::xml_document>& doc,
                                          const pugi::xml_parse_result& result,
                                          KORIDOMDocument& document) {
    if (!result) {
        m_lastError = KORUnicodeString("not well-formed XML (") + result.description() +
                      " at offset " + KORUnicodeString::FromInt64(result.offset) + ")";
        return E_FAIL;
    }
    for (pugi::xml_node n = doc->first_child(); n; n = n.next_sibling()) {
        if (n.type() == pugi::node_doctype) {
            m_lastError = "a document type declaration is not accepted";
            return E_FAIL;
        }
    }
    if (!doc->document_element()) {
        m_lastError = "the document has no root element";
        return E_FAIL;
    }
    document = KORIDOMDocument(doc);
    return S_OK;
}

HRESULT KORIXMLDOMDocumentBuilder::Parse(std::string_view text, KORIDOMDocument& document) {
    m_lastError.Clear();
    if (text.size() > m_maxBytes) {
        m_lastError = "the document is larger than the limit";
        return E_INVALIDARG;
    }
    auto doc = std::make_shared<pugi::xml_document>();
    const auto result =
        doc->load_buffer(text.data(), text.size(), kParseFlags, pugi::encoding_utf8);
    return Finish(doc, result, document);
}

HRESULT KORIXMLDOMDocumentBuilder::ParseTaking(std::string& text, KORIDOMDocument& document) {
    m_lastError.Clear();
    if (text.size() > m_maxBytes) {
        // Swapping with a temporary gives the buffer up at once, where clear() could keep its
        // capacity.
        std::string().swap(text);
        m_lastError = "the document is larger than the limit";
        return E_INVALIDARG;
    }
    // The document and the text it is parsed in live and go together (the document first).
    struct InPlace {
        // Members are destroyed in reverse order, so text must stay declared before document,
        // whose nodes point into it.
        std::string text;
        pugi::xml_document document;
    };
    auto held = std::make_shared<InPlace>();
    // Moved to its final place before parsing: a short string may keep its characters inside the
    // object, so a later move would change their address.
    held->text = std::move(text);
    std::string().swap(text);
    const auto result = held->document.load_buffer_inplace(held->text.data(), held->text.size(),
                                                           kParseFlags, pugi::encoding_utf8);
    // An aliasing pointer: it points at document but owns the whole InPlace, so the buffer lives
    // as long as the document is shared.
    return Finish(std::shared_ptr<pugi::xml_document>(held, &held->document), result, document);
}

HRESULT KORIXMLDOMDocumentBuilder::ParseFile(const KORUnicodeString& path,
                                             KORIDOMDocument& document) {
    m_lastError.Clear();
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        m_lastError = "the file does not exist or is not a regular file";
        return E_INVALIDARG;
    }
    if (static_cast<unsigned long long>(info.st_size) > m_maxBytes) {
        m_lastError = "the file is larger than the limit";
        return E_INVALIDARG;
    }
    auto doc = std::make_shared<pugi::xml_document>();
    const auto result = doc->load_file(path.c_str(), kParseFlags, pugi::encoding_utf8);
    // Caught before Finish, which would report a read failure as XML that is not well-formed.
    if (result.status == pugi::status_file_not_found || result.status == pugi::status_io_error) {
        m_lastError = "the file cannot be read";
        return E_FAIL;
    }
    return Finish(doc, result, document);
}

HRESULT CreateKORIXMLDOMDocumentBuilder(KORIXMLDOMDocumentBuilder& builder) {
    // Also puts the size limit back to DefaultMaxBytes.
    builder = KORIXMLDOMDocumentBuilder();
    return S_OK;
}
