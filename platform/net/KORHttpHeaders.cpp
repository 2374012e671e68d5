/*
 * Keeps header fields in the order they were added and checks each name and value before storing
 * it. Add and Set apply the same checks: a bad field leaves the list as it was and sets m_refused,
 * which later good calls do not reset but Clear does. Lookups and removal scan the list with
 * NameEquals, so a stored name keeps its letter case although the case does not count.
 */
#include "net/KORHttpHeaders.h"

#include <algorithm>

namespace {

// Changes A to Z only and ignores the locale, so bytes outside ASCII must match exactly.
char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// RFC 9110 token characters.
bool IsTokenChar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
        return true;
    }
    static constexpr std::string_view extra = "!#$%&'*+-.^_`|~";
    return extra.find(c) != std::string_view::npos;
}

} // namespace

bool KORHttpHeaders::NameEquals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) {
            return false;
        }
    }
    return true;
}

bool KORHttpHeaders::IsValidName(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), IsTokenChar);
}

bool KORHttpHeaders::IsValidValue(std::string_view value) {
    // The length 3 is needed: built from the literal alone, the view would stop before the NUL and
    // let that byte pass.
    return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

HRESULT KORHttpHeaders::Add(const KORUnicodeString& name, const KORUnicodeString& value) {
    if (!IsValidName(name.view()) || !IsValidValue(value.view())) {
        m_refused = true;
        return E_INVALIDARG;
    }
    m_fields.emplace_back(name, value);
    return S_OK;
}

HRESULT KORHttpHeaders::Set(const KORUnicodeString& name, const KORUnicodeString& value) {
    if (!IsValidName(name.view()) || !IsValidValue(value.view())) {
        m_refused = true;
        return E_INVALIDARG;
    }
    // Runs after the checks, so a refused Set keeps the old fields. The new field goes to the end
    // of the list, not to the old one's place.
    Remove(name.view());
    m_fields.emplace_back(name, value);
    return S_OK;
}

std::size_t KORHttpHeaders::Remove(std::string_view name) {
    const auto before = m_fields.size();
    std::erase_if(m_fields, [name](const Field& field) { return NameEquals(field.first, name); });
    return before - m_fields.size();
}

KORUnicodeString KORHttpHeaders::Get(std::string_view name) const {
    for (const auto& field : m_fields) {
        if (NameEquals(field.first, name)) {
            return field.second;
        }
    }
    return KORUnicodeString();
}

KORStringList KORHttpHeaders::GetAll(std::string_view name) const {
    KORStringList values;
    for (const auto& field : m_fields) {
        if (NameEquals(field.first, name)) {
            values.Append(field.second);
        }
    }
    return values;
}

bool KORHttpHeaders::Contains(std::string_view name) const {
    return std::any_of(m_fields.begin(), m_fields.end(),
                       [name](const Field& field) { return NameEquals(field.first, name); });
}

void KORHttpHeaders::Clear() {
    m_fields.clear();
    m_refused = false;
}
