/*
 * Writes JSON text piece by piece into a string, without building a document. A stack of open
 * containers records whether each is an object and whether it is still empty, which decides commas
 * and which calls are allowed. Values pass through one common check before they are written, and
 * in an object each needs a key first. The first failure sticks and later calls return it, so a
 * caller may check only Finish.
 */
#include "json/KOROmxJsonTextWriter.h"

#include <nlohmann/json.hpp>

#include <new>

namespace {

// Printable ASCII but the quote and the backslash: written as it is.
bool IsPlain(std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x80 || c == '"' || c == '\\') {
            return false;
        }
    }
    return true;
}

} // namespace

void KOROmxJsonTextWriter::AppendString(std::string& out, std::string_view text) {
    // Plain text needs no escaping, so it is copied between quotes without building a temporary
    // JSON node.
    if (IsPlain(text)) {
        out += '"';
        out.append(text);
        out += '"';
        return;
    }
    // Escapes and UTF-8 checks: the serialiser's own, so the text cannot differ.
    out += nlohmann::ordered_json(std::string(text))
               .dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

HRESULT KOROmxJsonTextWriter::Fail(HRESULT failure) {
    // Only the first failure is kept, so the result names the original cause and not a later
    // effect.
    if (SUCCEEDED(m_failure)) {
        m_failure = failure;
    }
    return m_failure;
}

HRESULT KOROmxJsonTextWriter::BeforeValue() {
    if (FAILED(m_failure)) {
        return m_failure;
    }
    if (m_open.empty()) {
        return m_done ? Fail(E_FAIL) : S_OK; // a second document
    }
    Open& open = m_open.back();
    if (open.object) {
        // A value in an object without a key before it is refused.
        if (!m_hasKey) {
            return Fail(E_FAIL);
        }
        m_hasKey = false; // the key wrote the comma
        return S_OK;
    }
    if (!open.empty) {
        m_out += ',';
    }
    open.empty = false;
    return S_OK;
}

HRESULT KOROmxJsonTextWriter::StartObject() {
    return Start(true);
}

HRESULT KOROmxJsonTextWriter::StartArray() {
    return Start(false);
}

HRESULT KOROmxJsonTextWriter::Start(bool object) {
    if (FAILED(BeforeValue())) {
        return m_failure;
    }
    try {
        // The container starts as empty, so its first item writes no comma.
        m_open.push_back({object, true});
        m_out += object ? '{' : '[';
        return S_OK;
    } catch (const std::bad_alloc&) {
        return Fail(E_OUTOFMEMORY);
    }
}

HRESULT KOROmxJsonTextWriter::Close(bool object) {
    if (FAILED(m_failure)) {
        return m_failure;
    }
    // Refuses a close with nothing open, after a key still waiting for its value, or of the wrong
    // kind, such as EndArray on an object.
    if (m_open.empty() || m_hasKey || m_open.back().object != object) {
        return Fail(E_FAIL);
    }
    try {
        m_out += object ? '}' : ']';
    } catch (const std::bad_alloc&) {
        return Fail(E_OUTOFMEMORY);
    }
    m_open.pop_back();
    m_done = m_open.empty();
    return S_OK;
}

HRESULT KOROmxJsonTextWriter::EndObject() {
    return Close(true);
}

HRESULT KOROmxJsonTextWriter::EndArray() {
    return Close(false);
}

HRESULT KOROmxJsonTextWriter::Key(std::string_view key) {
    if (FAILED(m_failure)) {
        return m_failure;
    }
    if (m_open.empty() || !m_open.back().object || m_hasKey) {
        return Fail(E_FAIL);
    }
    try {
        // The comma belongs to the key, so BeforeValue adds none in objects. Keys a and b with
        // values 1 and 2 give {"a":1,"b":2}.
        if (!m_open.back().empty) {
            m_out += ',';
        }
        m_open.back().empty = false;
        AppendString(m_out, key);
        m_out += ':';
        m_hasKey = true;
        return S_OK;
    } catch (const std::bad_alloc&) {
        return Fail(E_OUTOFMEMORY);
    }
}

HRESULT KOROmxJsonTextWriter::String(std::string_view text) {
    if (FAILED(BeforeValue())) {
        return m_failure;
    }
    try {
        AppendString(m_out, text);
    } catch (const std::bad_alloc&) {
        return Fail(E_OUTOFMEMORY);
    }
    // A string outside any container is a whole document, so a further value then fails. Inside a
    // container this stays false.
    m_done = m_open.empty();
    return S_OK;
}

HRESULT KOROmxJsonTextWriter::Int64(std::int64_t number) {
    if (FAILED(BeforeValue())) {
        return m_failure;
    }
    try {
        m_out += std::to_string(number);
    } catch (const std::bad_alloc&) {
        return Fail(E_OUTOFMEMORY);
    }
    m_done = m_open.empty();
    return S_OK;
}

HRESULT KOROmxJsonTextWriter::Finish() const {
    if (FAILED(m_failure)) {
        return m_failure;
    }
    // Fails too when nothing was written or a container is still open.
    return m_done && m_open.empty() ? S_OK : E_FAIL;
}
