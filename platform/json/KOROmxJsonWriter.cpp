/*
 * Builds a JSON document in memory from a sequence of calls and hands it out as a value or as
 * text. Every value, container or scalar, passes through Put, which places it at the root, under
 * the pending key or at the end of the innermost open array. The stack of open containers decides
 * which of these applies and is popped by Close. The first failure is stored and blocks all later
 * writing until Reset.
 */
#include "json/KOROmxJsonWriter.h"

#include "json/KOROmxJson.h"
#include "json/KOROmxJsonDocument.h"

#include <nlohmann/json.hpp>

#include <new>

using nlohmann::ordered_json;

HRESULT KOROmxJsonWriter::Fail(HRESULT failure) {
    // Only the first failure is kept, so the result names the original misuse and not one that
    // followed from it.
    if (SUCCEEDED(m_failure)) {
        m_failure = failure;
    }
    return m_failure;
}

HRESULT KOROmxJsonWriter::Put(ordered_json&& value, bool opens) {
    if (FAILED(m_failure)) {
        return m_failure;
    }
    try {
        ordered_json* placed = nullptr;
        if (m_open.empty()) {
            // With nothing open, an existing document means the root was already written; a scalar
            // root completes the document at once.
            if (m_document) {
                return Fail(E_FAIL); // a second document
            }
            m_document = std::make_shared<KOROmxJsonDocument>(std::move(value));
            placed = &m_document->Root();
        } else if (m_open.back()->is_object()) {
            if (!m_hasKey) {
                return Fail(E_FAIL);
            }
            auto& members = *m_open.back()->get_ptr<ordered_json::object_t*>();
            auto it = m_document->FindForChange(members, m_key);
            if (it != members.end()) {
                // A key given twice replaces the earlier value in its old position. The document
                // is told to forget the old node before it is overwritten.
                m_document->Forget(it->second);
                it->second = std::move(value);
            } else {
                m_document->AppendMember(members, m_key, value);
                // The append may have moved the members, so the iterator is taken anew; the new
                // member is the last one.
                it = members.end() - 1;
            }
            m_key.clear();
            m_hasKey = false;
            // The address is taken only after the value is in its container, because it goes onto
            // the stack when the value opens a container.
            placed = &it->second;
        } else {
            auto& elements = *m_open.back()->get_ptr<ordered_json::array_t*>();
            elements.push_back(std::move(value));
            placed = &elements.back();
        }
        if (opens) {
            m_open.push_back(placed);
        }
        return S_OK;
    } catch (const std::bad_alloc&) {
        return Fail(E_OUTOFMEMORY);
    } catch (...) {
        return Fail(E_FAIL);
    }
}

HRESULT KOROmxJsonWriter::Close(bool object) {
    if (FAILED(m_failure)) {
        return m_failure;
    }
    // A pending key also refuses the end, as its member would be left without a value.
    if (m_open.empty() || m_hasKey || m_open.back()->is_object() != object) {
        return Fail(E_FAIL);
    }
    m_open.pop_back();
    return S_OK;
}

HRESULT KOROmxJsonWriter::StartObject() {
    return Put(ordered_json::object(), true);
}

HRESULT KOROmxJsonWriter::EndObject() {
    return Close(true);
}

HRESULT KOROmxJsonWriter::StartArray() {
    return Put(ordered_json::array(), true);
}

HRESULT KOROmxJsonWriter::EndArray() {
    return Close(false);
}

HRESULT KOROmxJsonWriter::Key(std::string_view key) {
    if (FAILED(m_failure)) {
        return m_failure;
    }
    if (m_open.empty() || !m_open.back()->is_object() || m_hasKey) {
        return Fail(E_FAIL);
    }
    try {
        m_key.assign(key);
        m_hasKey = true;
        return S_OK;
    } catch (...) {
        return Fail(E_OUTOFMEMORY);
    }
}

HRESULT KOROmxJsonWriter::String(const KORUnicodeString& text) {
    try {
        return Put(ordered_json(text.str()), false);
    } catch (...) {
        return Fail(E_OUTOFMEMORY);
    }
}

HRESULT KOROmxJsonWriter::Int64(std::int64_t number) {
    return Put(ordered_json(number), false);
}

HRESULT KOROmxJsonWriter::Bool(bool flag) {
    return Put(ordered_json(flag), false);
}

HRESULT KOROmxJsonWriter::Null() {
    return Put(ordered_json(), false);
}

HRESULT KOROmxJsonWriter::Value(const KOROmxJsonValue& value) {
    if (FAILED(m_failure)) {
        return m_failure;
    }
    if (!value.IsValid()) {
        return Fail(E_INVALIDARG);
    }
    try {
        // The copy is complete before Put changes anything, so the source node is left untouched.
        return Put(ordered_json(*value.m_node), false);
    } catch (const std::bad_alloc&) {
        return Fail(E_OUTOFMEMORY);
    } catch (...) {
        return Fail(E_FAIL);
    }
}

bool KOROmxJsonWriter::IsComplete() const {
    return SUCCEEDED(m_failure) && m_document && m_open.empty();
}

HRESULT KOROmxJsonWriter::GetText(KORUnicodeString& out, bool pretty) const {
    if (FAILED(m_failure)) {
        return m_failure;
    }
    if (!IsComplete()) {
        // Asking too early is not recorded as a failure, so writing can go on and the text be
        // fetched later.
        return E_FAIL;
    }
    return KOROmxJson::Serialize(GetValue(), out, pretty);
}

KOROmxJsonValue KOROmxJsonWriter::GetValue() const {
    // The handle shares the writer's document instead of copying it.
    return IsComplete() ? KOROmxJsonValue(m_document, &m_document->Root()) : KOROmxJsonValue();
}

void KOROmxJsonWriter::Reset() {
    // Drops only the writer's share: handles from GetValue keep the old document alive.
    m_document.reset();
    m_open.clear();
    m_key.clear();
    m_hasKey = false;
    m_failure = S_OK;
}
