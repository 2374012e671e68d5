/*
 * Reads and changes the members of a JSON object node through a handle. Reads resolve the handle
 * to the node's member vector and look the key up in the document, which may use an index. The
 * setters for text, flags, numbers and copies build a finished value first and pass it to one
 * shared store step, which replaces or appends. A value that is the sole root of its document
 * skips the copy and brings its indexes along. Removal drops the affected indexes before the
 * member goes.
 */
#include "json/KOROmxJsonObject.h"

#include "json/KOROmxJsonDocument.h"

#include <nlohmann/json.hpp>

#include <new>
#include <string>

using nlohmann::ordered_json;

namespace {

ordered_json::object_t* Members(const KOROmxJsonValue& value, ordered_json* node) {
    return value.IsObject() ? node->get_ptr<ordered_json::object_t*>() : nullptr;
}

} // namespace

KOROmxJsonObject::Member KOROmxJsonObject::Iterator::operator*() const {
    auto* members = Members(*m_object, m_object->m_node);
    if (members == nullptr || m_index >= members->size()) {
        return Member();
    }
    auto& member = *(members->begin() + static_cast<std::ptrdiff_t>(m_index));
    // The key is a view into the stored name, not a copy, and the value handle shares the object's
    // document.
    return Member{member.first, KOROmxJsonValue(m_object->m_document, &member.second)};
}

std::size_t KOROmxJsonObject::Size() const {
    auto* members = Members(m_value, m_value.m_node);
    return members != nullptr ? members->size() : 0;
}

bool KOROmxJsonObject::Has(std::string_view key) const {
    auto* members = Members(m_value, m_value.m_node);
    // The null test comes first, as the document is only asked about a node that is an object.
    return members != nullptr && m_value.m_document->Find(*members, key) != members->end();
}

KOROmxJsonValue KOROmxJsonObject::Get(std::string_view key) const {
    auto* members = Members(m_value, m_value.m_node);
    if (members == nullptr) {
        return KOROmxJsonValue();
    }
    const auto it = m_value.m_document->Find(*members, key);
    return it != members->end() ? KOROmxJsonValue(m_value.m_document, &it->second)
                                : KOROmxJsonValue();
}

KORUnicodeString KOROmxJsonObject::GetString(std::string_view key) const {
    return Get(key).GetString();
}

KORStringList KOROmxJsonObject::Keys() const {
    KORStringList keys;
    if (auto* members = Members(m_value, m_value.m_node)) {
        for (const auto& member : *members) {
            keys.Append(KORUnicodeString(member.first));
        }
    }
    return keys;
}

namespace {

// Replaces the member's value in place or appends a new member. The value is moved from only
// when S_OK comes back.
HRESULT Store(KOROmxJsonDocument& document, ordered_json::object_t* members, std::string_view key,
              ordered_json& value) {
    if (members == nullptr) {
        return E_INVALIDARG;
    }
    try {
        // This lookup also proves the key absent before AppendMember, which does not check for
        // duplicates itself.
        const auto it = document.FindForChange(*members, key);
        if (it != members->end()) {
            // Forgotten while the old value still exists, since the walk reads its nodes. A stale
            // entry could otherwise be matched to a later object at the same address. The index of
            // the containing object stays, because the key keeps its position.
            document.Forget(it->second);
            it->second = std::move(value);
        } else {
            document.AppendMember(*members, key, value);
        }
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

template <typename Make>
HRESULT StoreMade(KOROmxJsonDocument* document, ordered_json::object_t* members,
                  std::string_view key, Make&& make) {
    // Tested before anything is built, and before the document pointer is dereferenced.
    if (members == nullptr) {
        return E_INVALIDARG;
    }
    try {
        // Made inside the try, so running out of memory while building the value gives
        // E_OUTOFMEMORY with the object unchanged.
        ordered_json value = make();
        return Store(*document, members, key, value);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

} // namespace

HRESULT KOROmxJsonObject::Set(std::string_view key, const KORUnicodeString& text) {
    return StoreMade(m_value.m_document.get(), Members(m_value, m_value.m_node), key,
                     [&] { return ordered_json(text.str()); });
}

HRESULT KOROmxJsonObject::Set(std::string_view key, const char* text) {
    return Set(key, KORUnicodeString(text));
}

HRESULT KOROmxJsonObject::Set(std::string_view key, bool flag) {
    return StoreMade(m_value.m_document.get(), Members(m_value, m_value.m_node), key,
                     [&] { return ordered_json(flag); });
}

HRESULT KOROmxJsonObject::SetInt64(std::string_view key, std::int64_t number) {
    return StoreMade(m_value.m_document.get(), Members(m_value, m_value.m_node), key,
                     [&] { return ordered_json(number); });
}

HRESULT KOROmxJsonObject::Set(std::string_view key, const KOROmxJsonValue& value) {
    if (!value.IsValid()) {
        return E_INVALIDARG;
    }
    // The copy is made before the member is touched, so the value may even be this object or
    // one of its members.
    return StoreMade(m_value.m_document.get(), Members(m_value, m_value.m_node), key,
                     [&] { return ordered_json(*value.m_node); });
}

HRESULT KOROmxJsonObject::Set(std::string_view key, KOROmxJsonValue&& value) {
    // A value that is shared, or is only part of a document, must not be emptied under other
    // handles, so it takes the copying overload.
    if (!value.IsSoleRoot()) {
        return Set(key, static_cast<const KOROmxJsonValue&>(value));
    }
    auto* members = Members(m_value, m_value.m_node);
    if (members == nullptr) {
        return E_INVALIDARG;
    }
    // No other handle shares the value's document, so it is neither this object nor in it.
    const HRESULT hr = Store(*m_value.m_document, members, key, value.m_document->Root());
    // On failure the root was not moved from, so the value keeps its document and its indexes and
    // the caller can still use it.
    if (hr == S_OK) {
        m_value.m_document->TakeIndexes(*value.m_document);
        value = KOROmxJsonValue();
    }
    return hr;
}

HRESULT KOROmxJsonObject::Remove(std::string_view key) {
    auto* members = Members(m_value, m_value.m_node);
    if (members == nullptr) {
        return E_INVALIDARG;
    }
    try {
        // Find rather than FindForChange: an index built here would be dropped again a few lines
        // on.
        const auto it = m_value.m_document->Find(*members, key);
        if (it == members->end()) {
            return S_FALSE;
        }
        // Two separate drops: Forget covers the objects inside the removed value, Invalidate the
        // index of this object.
        m_value.m_document->Forget(it->second);
        m_value.m_document->Invalidate(*members);
        // Later members move down by one. Removing position 5 of 40 puts the former 6 at 5, which
        // the old index would have missed.
        members->erase(it);
        return S_OK;
    } catch (...) {
        return E_FAIL;
    }
}
