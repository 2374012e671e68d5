// Texts under small names (an enumeration's values), packed into one buffer of exactly their
// size, for the objects a large request has a hundred thousand of: each costs what its texts
// hold and one allocation, instead of a string (and often a heap block) per text.
//
// Contract:
// - Get is the text last given to the name, empty when none was (or an empty one): an empty
//   text is not held. Texts are any bytes (NULs too), of any length up to 4 GiB.
// - A view Get returns points into the buffer: valid until the next Set or Assign (or the
//   end of the object). Set and Assign take texts that may be views into this buffer.
// - Set makes the buffer again at its new size: meant for objects set once or a few times,
//   not for a text rewritten in a loop. Lookups walk the few entries, in the order of name.
// - Copies are deep; not thread-safe (one object, one thread at a time).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

class KORPackedTexts {
public:
    KORPackedTexts() = default;
    KORPackedTexts(const KORPackedTexts& other);
    KORPackedTexts& operator=(const KORPackedTexts& other);
    KORPackedTexts(KORPackedTexts&& other) noexcept
        : m_texts(std::move(other.m_texts)), m_size(other.m_size) {
        other.m_size = 0;
    }
    KORPackedTexts& operator=(KORPackedTexts&& other) noexcept;

    std::string_view Get(std::uint8_t name) const;
    void Set(std::uint8_t name, std::string_view text);
    // Replaces every text: texts[i] under name i, for i below count.
    void Assign(const std::string_view* texts, std::size_t count);
    // The bytes of the buffer (the texts and, per text, two or six bytes of name and length).
    std::size_t ByteSize() const { return m_size; }

private:
    // Entry: the name, the length in a byte (below kLong) or kLong and four bytes, the text.
    static constexpr std::uint8_t kLong = 0xFF;
    static std::size_t EntrySize(std::size_t length);
    static std::string_view EntryAt(const char* texts, std::size_t at, std::size_t& size);
    static char* Put(char* out, std::uint8_t name, std::string_view text);

    std::unique_ptr<char[]> m_texts;
    std::uint32_t m_size = 0;
};
