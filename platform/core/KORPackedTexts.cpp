/*
 * Stores texts as back-to-back entries in one buffer, in ascending order of name and with one
 * entry per name. Set and Assign first add up the entry sizes, then allocate and fill a new buffer
 * through Put, and replace the old one last. EntrySize, EntryAt and Put must agree on the layout
 * to the byte, because Put does no bounds check of its own.
 */
#include "core/KORPackedTexts.h"

#include <cstring>
#include <utility>

KORPackedTexts::KORPackedTexts(const KORPackedTexts& other)
    : m_texts(other.m_size ? std::make_unique_for_overwrite<char[]>(other.m_size) : nullptr),
      m_size(other.m_size) {
    if (m_size) {
        std::memcpy(m_texts.get(), other.m_texts.get(), m_size);
    }
}

KORPackedTexts& KORPackedTexts::operator=(const KORPackedTexts& other) {
    // The copy is made before anything here changes, so a failed allocation leaves the old texts
    // in place.
    if (this != &other) {
        *this = KORPackedTexts(other);
    }
    return *this;
}

KORPackedTexts& KORPackedTexts::operator=(KORPackedTexts&& other) noexcept {
    m_texts = std::move(other.m_texts);
    // The source gets size 0 to match its null buffer, so a later walk over it ends at once.
    m_size = std::exchange(other.m_size, 0);
    return *this;
}

std::size_t KORPackedTexts::EntrySize(std::size_t length) {
    // A text of 254 bytes takes 256; one of 255 no longer fits the length byte and takes 2 + 4 +
    // 255 = 261.
    return length < kLong ? 2 + length : 2 + sizeof(std::uint32_t) + length;
}

std::string_view KORPackedTexts::EntryAt(const char* texts, std::size_t at, std::size_t& size) {
    const auto first = static_cast<std::uint8_t>(texts[at + 1]);
    if (first != kLong) {
        size = 2 + first;
        return {texts + at + 2, first};
    }
    std::uint32_t length = 0;
    // Copied rather than read through a pointer, since entries are not aligned.
    std::memcpy(&length, texts + at + 2, sizeof length);
    size = 2 + sizeof length + length;
    return {texts + at + 2 + sizeof length, length};
}

char* KORPackedTexts::Put(char* out, std::uint8_t name, std::string_view text) {
    *out++ = static_cast<char>(name);
    if (text.size() < kLong) {
        *out++ = static_cast<char>(text.size());
    } else {
        const auto length = static_cast<std::uint32_t>(text.size());
        *out++ = static_cast<char>(kLong);
        std::memcpy(out, &length, sizeof length);
        out += sizeof length;
    }
    if (!text.empty()) {
        std::memcpy(out, text.data(), text.size());
    }
    return out + text.size();
}

std::string_view KORPackedTexts::Get(std::uint8_t name) const {
    const char* texts = m_texts.get();
    for (std::size_t at = 0, size = 0; at < m_size; at += size) {
        const std::string_view text = EntryAt(texts, at, size);
        const auto held = static_cast<std::uint8_t>(texts[at]);
        // Names ascend, so the first one not below the wanted name settles the search: looking for
        // 3 among 1 and 5 stops at 5 with an empty result.
        if (held >= name) {
            return held == name ? text : std::string_view();
        }
    }
    return {};
}

void KORPackedTexts::Set(std::uint8_t name, std::string_view text) {
    const char* texts = m_texts.get();
    std::size_t total = text.empty() ? 0 : EntrySize(text.size());
    for (std::size_t at = 0, size = 0; at < m_size; at += size) {
        EntryAt(texts, at, size);
        // An entry already under this name is left out, as the new text takes its place or, when
        // empty, removes it.
        total += static_cast<std::uint8_t>(texts[at]) == name ? 0 : size;
    }
    // The old buffer goes last: text may be one of its own.
    std::unique_ptr<char[]> made = total ? std::make_unique_for_overwrite<char[]>(total) : nullptr;
    char* out = made.get();
    bool placed = text.empty();
    for (std::size_t at = 0, size = 0; at < m_size; at += size) {
        const auto held = static_cast<std::uint8_t>(texts[at]);
        const std::string_view existing = EntryAt(texts, at, size);
        // The new entry goes before the first name that is not below its own. Setting 3 among 1, 3
        // and 7 writes 1, the new 3, then skips the held 3 and copies 7.
        if (!placed && held >= name) {
            out = Put(out, name, text);
            placed = true;
        }
        if (held != name) {
            out = Put(out, held, existing);
        }
    }
    // Every held name was lower, or there were none, so the entry goes at the end.
    if (!placed) {
        Put(out, name, text);
    }
    m_texts = std::move(made);
    m_size = static_cast<std::uint32_t>(total);
}

// Indexes become one-byte names, so count must not exceed 256. Going up by index gives the
// ascending order that Get relies on.
void KORPackedTexts::Assign(const std::string_view* texts, std::size_t count) {
    std::size_t total = 0;
    for (std::size_t name = 0; name < count; ++name) {
        total += texts[name].empty() ? 0 : EntrySize(texts[name].size());
    }
    std::unique_ptr<char[]> made = total ? std::make_unique_for_overwrite<char[]>(total) : nullptr;
    char* out = made.get();
    for (std::size_t name = 0; name < count; ++name) {
        if (!texts[name].empty()) {
            out = Put(out, static_cast<std::uint8_t>(name), texts[name]);
        }
    }
    // The old buffer is released only here, after the last read of texts, which may point into it.
    m_texts = std::move(made);
    m_size = static_cast<std::uint32_t>(total);
}
