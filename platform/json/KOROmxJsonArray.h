// A handle to a JSON array node. Positions count from 1, as the callers count them.
//
// A handle to a node that is no array refers to nothing: Size() is 0, reads give empty values
// and changes fail with E_INVALIDARG.
#pragma once

#include "json/KOROmxJsonValue.h"

#include <concepts>
#include <cstddef>

class KOROmxJsonArray {
public:
    class Iterator {
    public:
        using difference_type = std::ptrdiff_t;
        using value_type = KOROmxJsonValue;

        Iterator() = default;
        KOROmxJsonValue operator*() const;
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
        friend class KOROmxJsonArray;
        Iterator(const KOROmxJsonValue* array, std::size_t index)
            : m_array(array), m_index(index) {}

        const KOROmxJsonValue* m_array = nullptr;
        std::size_t m_index = 0;
    };

    // The highest position Set accepts: a put far past the end would pad with nulls.
    static constexpr std::size_t MaxPosition = std::size_t{1} << 24;

    KOROmxJsonArray() = default;

    bool IsValid() const { return m_value.IsValid(); }
    // The same node as a plain value handle.
    const KOROmxJsonValue& AsValue() const { return m_value; }

    std::size_t Size() const;
    // The element at position 1..Size(); a handle that refers to nothing outside that range.
    KOROmxJsonValue Get(std::size_t position) const;
    // The element as text (KOROmxJsonValue::GetString); "" outside the range.
    KORUnicodeString GetString(std::size_t position) const;

    // S_OK, E_INVALIDARG on a handle to nothing, E_OUTOFMEMORY when memory runs out.
    HRESULT Append(const KORUnicodeString& text);
    HRESULT Append(const char* text);
    HRESULT Append(bool flag);
    template <std::integral T>
    requires(!std::same_as<T, bool>) HRESULT Append(T number) {
        return AppendInt64(static_cast<std::int64_t>(number));
    }
    // A deep copy of the value (of any document, this one included); E_INVALIDARG when the value
    // refers to nothing.
    HRESULT Append(const KOROmxJsonValue& value);
    // The same, but when the value is the root of a document that no other handle shares, its
    // node is moved in rather than copied and the value becomes a handle to nothing (on success
    // only). Any other value is copied as above and stays as it was.
    HRESULT Append(KOROmxJsonValue&& value);
    HRESULT AppendInt64(std::int64_t number);
    // Put a deep copy of the value at a position: inside the array it replaces the element, past
    // the end the array grows (with nulls between). E_INVALIDARG for position 0, a position past
    // MaxPosition or a value that refers to nothing.
    HRESULT Set(std::size_t position, const KOROmxJsonValue& value);

    // Iteration from position 1. An iterator belongs to this handle; don't change the array
    // while iterating.
    Iterator begin() const { return Iterator(&m_value, 0); }
    Iterator end() const { return Iterator(&m_value, Size()); }

private:
    friend class KOROmxJsonValue;
    explicit KOROmxJsonArray(KOROmxJsonValue value) : m_value(std::move(value)) {}

    KOROmxJsonValue m_value;
};
