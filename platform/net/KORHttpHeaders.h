// An ordered list of HTTP header fields. Names compare without regard to ASCII letter case and
// may occur more than once. A name or value holding CR, LF or NUL is refused, so nothing taken
// from outside can split a header.
#pragma once

#include "core/KORResult.h"
#include "core/KORStringList.h"
#include "core/KORUnicodeString.h"

#include <string_view>
#include <utility>
#include <vector>

class KORHttpHeaders {
public:
    using Field = std::pair<KORUnicodeString, KORUnicodeString>;

    // Appends a field; E_INVALIDARG (and nothing added) for an empty or malformed name or a
    // value holding CR, LF or NUL. A list that refused a field is refused as a whole by
    // KORHttpClient::Perform, so an ignored result cannot send a request without it.
    HRESULT Add(const KORUnicodeString& name, const KORUnicodeString& value);
    // Replaces every field of that name by one field.
    HRESULT Set(const KORUnicodeString& name, const KORUnicodeString& value);
    // Removes every field of that name; the number removed.
    std::size_t Remove(std::string_view name);

    // The first value of that name, or an empty string.
    KORUnicodeString Get(std::string_view name) const;
    KORStringList GetAll(std::string_view name) const;
    bool Contains(std::string_view name) const;

    std::size_t Size() const { return m_fields.size(); }
    bool IsEmpty() const { return m_fields.empty(); }
    bool HasRefused() const { return m_refused; }
    void Clear();
    auto begin() const { return m_fields.begin(); }
    auto end() const { return m_fields.end(); }

    static bool IsValidName(std::string_view name);
    static bool IsValidValue(std::string_view value);
    static bool NameEquals(std::string_view a, std::string_view b);

private:
    std::vector<Field> m_fields;
    bool m_refused = false;
};
