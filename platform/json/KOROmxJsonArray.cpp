/*
 * Reads and changes the elements of a JSON array node through a handle. A call resolves the handle
 * to the node's own element vector, or to null when the node is no array, and then works on that
 * vector directly. Reads hand back handles that share the array's document. Where an element is
 * replaced or a foreign root is moved in, the document is told as well, because its key indexes
 * must match the objects it holds.
 */
#include "json/KOROmxJsonArray.h"

#include "json/KOROmxJsonDocument.h"

#include <nlohmann/json.hpp>

#include <new>

using nlohmann::ordered_json;

namespace {

ordered_json::array_t* Elements(const KOROmxJsonValue& value, ordered_json* node) {
    return value.IsArray() ? node->get_ptr<ordered_json::array_t*>() : nullptr;
}

template <typename Make> HRESULT Push(ordered_json::array_t* elements, Make&& make) {
    if (elements == nullptr) {
        return E_INVALIDARG;
    }
    try {
        // Made before the array grows, so the value may be this array or one of its elements.
        ordered_json value = make();
        elements->push_back(std::move(value));
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

} // namespace

KOROmxJsonValue KOROmxJsonArray::Iterator::operator*() const {
    auto* elements = Elements(*m_array, m_array->m_node);
    // The bound is tested at each dereference, so an iterator at the end gives an empty handle.
    // The index counts from 0 here, unlike the positions of Get.
    if (elements == nullptr || m_index >= elements->size()) {
        return KOROmxJsonValue();
    }
    return KOROmxJsonValue(m_array->m_document, &(*elements)[m_index]);
}

std::size_t KOROmxJsonArray::Size() const {
    const auto* elements = Elements(m_value, m_value.m_node);
    return elements != nullptr ? elements->size() : 0;
}

KOROmxJsonValue KOROmxJsonArray::Get(std::size_t position) const {
    auto* elements = Elements(m_value, m_value.m_node);
    // Position 0 needs its own test, since position - 1 would wrap around. With 3 elements,
    // positions 1 to 3 read slots 0 to 2, and 0 or 4 gives an empty handle.
    if (elements == nullptr || position == 0 || position > elements->size()) {
        return KOROmxJsonValue();
    }
    return KOROmxJsonValue(m_value.m_document, &(*elements)[position - 1]);
}

KORUnicodeString KOROmxJsonArray::GetString(std::size_t position) const {
    return Get(position).GetString();
}

HRESULT KOROmxJsonArray::Append(const KORUnicodeString& text) {
    return Push(Elements(m_value, m_value.m_node), [&] { return ordered_json(text.str()); });
}

HRESULT KOROmxJsonArray::Append(const char* text) {
    return Append(KORUnicodeString(text));
}

HRESULT KOROmxJsonArray::Append(bool flag) {
    return Push(Elements(m_value, m_value.m_node), [&] { return ordered_json(flag); });
}

HRESULT KOROmxJsonArray::AppendInt64(std::int64_t number) {
    return Push(Elements(m_value, m_value.m_node), [&] { return ordered_json(number); });
}

HRESULT KOROmxJsonArray::Append(const KOROmxJsonValue& value) {
    if (!value.IsValid()) {
        return E_INVALIDARG;
    }
    return Push(Elements(m_value, m_value.m_node), [&] { return ordered_json(*value.m_node); });
}

HRESULT KOROmxJsonArray::Append(KOROmxJsonValue&& value) {
    if (!value.IsSoleRoot()) {
        return Append(static_cast<const KOROmxJsonValue&>(value));
    }
    auto* elements = Elements(m_value, m_value.m_node);
    if (elements == nullptr) {
        return E_INVALIDARG;
    }
    // No other handle shares the value's document, so it is neither this array nor in it.
    try {
        elements->push_back(std::move(value.m_document->Root()));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
    // Only after the push has succeeded: the moved objects keep the addresses of their member
    // vectors, so their index entries stay right and merely change owner. Emptying the value first
    // would give up its document.
    m_value.m_document->TakeIndexes(*value.m_document);
    value = KOROmxJsonValue();
    return S_OK;
}

HRESULT KOROmxJsonArray::Set(std::size_t position, const KOROmxJsonValue& value) {
    auto* elements = Elements(m_value, m_value.m_node);
    if (elements == nullptr || !value.IsValid() || position == 0 || position > MaxPosition) {
        return E_INVALIDARG;
    }
    try {
        // Copied before the resize, because the value may be an element of this array and growing
        // can move the elements away from under its node pointer.
        ordered_json copy(*value.m_node);
        if (position > elements->size()) {
            // The new slots are null. With 2 elements and position 5, slots 3 and 4 stay null and
            // 5 takes the copy.
            elements->resize(position);
        }
        m_value.m_document->Forget((*elements)[position - 1]);
        (*elements)[position - 1] = std::move(copy);
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}
