// The framework's string type: UTF-8 inside, compared with the framework's three-way compare.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class KORUnicodeString {
public:
    // Outcomes of Compare.
    static constexpr int Different = 0;
    static constexpr int EqualIgnoringCase = 1;
    static constexpr int Identical = 2;

    KORUnicodeString() = default;
    KORUnicodeString(const char* text) : m_text(text ? text : "") {}
    KORUnicodeString(std::string text) : m_text(std::move(text)) {}
    KORUnicodeString(std::string_view text) : m_text(text) {}
    KORUnicodeString(const char* text, std::size_t length) : m_text(text, length) {}

    const char* c_str() const { return m_text.c_str(); }
    const std::string& str() const { return m_text; }
    std::string_view view() const { return m_text; }
    operator std::string_view() const { return m_text; }
    std::size_t Length() const { return m_text.size(); }
    bool IsEmpty() const { return m_text.empty(); }
    void Clear() { m_text.clear(); }
    // Hands the bytes over without a copy, leaving the string empty.
    std::string Release() {
        std::string bytes = std::move(m_text);
        m_text.clear();
        return bytes;
    }

    // Different, equal when letter case is ignored (ASCII, Latin, Greek and Cyrillic letters),
    // or identical.
    int Compare(const KORUnicodeString& other) const;
    bool EqualsIgnoreCase(std::string_view other) const;
    KORUnicodeString ToLower() const;
    KORUnicodeString ToUpper() const;

    bool StartsWith(std::string_view prefix) const { return m_text.starts_with(prefix); }
    bool EndsWith(std::string_view suffix) const { return m_text.ends_with(suffix); }
    bool Contains(std::string_view part) const { return m_text.find(part) != std::string::npos; }
    std::size_t Find(std::string_view part, std::size_t from = 0) const {
        return m_text.find(part, from);
    }
    KORUnicodeString SubString(std::size_t from, std::size_t count = std::string::npos) const;
    KORUnicodeString Trim() const;
    KORUnicodeString ReplaceAll(std::string_view from, std::string_view to) const;
    std::vector<KORUnicodeString> Split(char separator) const;

    // The length of the UTF-8 sequence at text[pos] and its code point in `code`, when it is a
    // valid sequence in its shortest form (no surrogate, nothing past U+10FFFF); 0 otherwise.
    static std::size_t DecodeUtf8(std::string_view text, std::size_t pos, char32_t& code);

    // Decimal conversions; ToInt64 fails on anything but an optional sign and digits.
    bool ToInt64(std::int64_t& value) const;
    static KORUnicodeString FromInt64(std::int64_t value);

    KORUnicodeString& operator+=(std::string_view more) {
        m_text.append(more);
        return *this;
    }
    KORUnicodeString& operator+=(const KORUnicodeString& more) {
        m_text.append(more.m_text);
        return *this;
    }
    KORUnicodeString& operator+=(const char* more) {
        m_text.append(more ? more : "");
        return *this;
    }
    friend KORUnicodeString operator+(KORUnicodeString a, std::string_view b) {
        a += b;
        return a;
    }
    friend KORUnicodeString operator+(KORUnicodeString a, const KORUnicodeString& b) {
        a += b;
        return a;
    }
    friend KORUnicodeString operator+(KORUnicodeString a, const char* b) {
        a += b;
        return a;
    }
    friend KORUnicodeString operator+(const char* a, const KORUnicodeString& b) {
        return KORUnicodeString(a) + b;
    }
    friend bool operator==(const KORUnicodeString& a, const KORUnicodeString& b) {
        return a.m_text == b.m_text;
    }
    friend bool operator==(const KORUnicodeString& a, std::string_view b) { return a.m_text == b; }
    friend bool operator==(const KORUnicodeString& a, const std::string& b) {
        return a.m_text == b;
    }
    friend bool operator==(const KORUnicodeString& a, const char* b) {
        return a.m_text == std::string_view(b ? b : "");
    }
    friend auto operator<=>(const KORUnicodeString& a, const KORUnicodeString& b) {
        return a.m_text <=> b.m_text;
    }

private:
    std::string m_text;
};

template <> struct std::hash<KORUnicodeString> {
    std::size_t operator()(const KORUnicodeString& s) const noexcept {
        return std::hash<std::string>()(s.str());
    }
};
