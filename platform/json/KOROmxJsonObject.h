// A handle to a JSON object node (the key-value block): members in insertion order.
//
// A handle to a node that is no object refers to nothing: reads give empty values and changes
// fail with E_INVALIDARG. Setting a member that exists replaces its value in place; a new member
// goes to the end. Keys of large objects are found through an index, in constant time.
#pragma once

#include "core/KORStringList.h"
#include "json/KOROmxJsonValue.h"

#include <concepts>
#include <cstddef>
#include <string_view>

class KOROmxJsonObject {
public:
    // One member seen while iterating: the key stays valid as long as the member is unchanged.
    struct Member {
        std::string_view key;
        KOROmxJsonValue value;
    };

    class Iterator {
    public:
        using difference_type = std::ptrdiff_t;
        using value_type = Member;

        Iterator() = default;
        Member operator*() const;
        Iterator& operator++() {
            ++m_index;
            return *this;
        }
        Iterator operator++(int) {
            Iterator before = *this;
            ++m_index;
            return before;
        }
        friend bool operator==(const Iterator& a, const Iterator& b) {
            return a.m_index == b.m_index;
        }

    private:
        friend class KOROmxJsonObject;
        Iterator(const KOROmxJsonValue* object, std::size_t index)
            : m_object(object), m_index(index) {}

        const KOROmxJsonValue* m_object = nullptr;
        std::size_t m_index = 0;
    };

    KOROmxJsonObject() = default;

    bool IsValid() const { return m_value.IsValid(); }
    // The same node as a plain value handle.
    const KOROmxJsonValue& AsValue() const { return m_value; }

    std::size_t Size() const;
    bool Has(std::string_view key) const;
    // The member's value; a handle that refers to nothing when the key is absent.
    KOROmxJsonValue Get(std::string_view key) const;
    // The member's value as text (KOROmxJsonValue::GetString); "" when the key is absent.
    KORUnicodeString GetString(std::string_view key) const;
    // The keys in insertion order.
    KORStringList Keys() const;

    // S_OK, E_INVALIDARG on a handle to nothing, E_OUTOFMEMORY when memory runs out.
    HRESULT Set(std::string_view key, const KORUnicodeString& text);
    HRESULT Set(std::string_view key, const char* text);
    HRESULT Set(std::string_view key, bool flag);
    template <std::integral T>
    requires(!std::same_as<T, bool>) HRESULT Set(std::string_view key, T number) {
        return SetInt64(key, static_cast<std::int64_t>(number));
    }
    // A deep copy of the value (of any document, this one included); E_INVALIDARG when the value
    // refers to nothing.
    HRESULT Set(std::string_view key, const KOROmxJsonValue& value);
    // The same, but when the value is the root of a document that no other handle shares, its
    // node is moved in rather than copied and the value becomes a handle to nothing (on success
    // only). Any other value is copied as above and stays as it was.
    HRESULT Set(std::string_view key, KOROmxJsonValue&& value);
    HRESULT SetInt64(std::string_view key, std::int64_t number);
    // S_OK when removed, S_FALSE when the key was absent.
    HRESULT Remove(std::string_view key);

    // Iteration in insertion order. An iterator belongs to this handle; don't change the object
    // while iterating.
    Iterator begin() const { return Iterator(&m_value, 0); }
    Iterator end() const { return Iterator(&m_value, Size()); }

private:
    friend class KOROmxJsonValue;
    explicit KOROmxJsonObject(KOROmxJsonValue value) : m_value(std::move(value)) {}

    KOROmxJsonValue m_value;
};
