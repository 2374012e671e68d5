// What a size map keeps of one object: the text of its "authfilesize" as the answer gave it.
// It stands where a dictionary of that one entry stood and reads and writes the same way
// (Insert and Find by key), at the cost of one text: a size map holds one per object of the
// structure.
//
// Contract:
// - "authfilesize" (TAVXPLMCSACheckoutExKeys::AuthFileSize) is the only key it keeps: Insert of
//   another key keeps nothing and returns false; Find of another key is empty.
// - A value not inserted reads as empty, as a missing dictionary entry does.
#pragma once

#include "host/TAVPLMCSAHost.h"

#include <cstddef>
#include <string_view>
#include <utility>

class TAVXPLMCSAFileSize {
public:
    // The bucket count of the dictionary it replaces: ignored.
    explicit TAVXPLMCSAFileSize(std::size_t buckets = 1) { static_cast<void>(buckets); }

    bool Insert(std::string_view key, KORUnicodeString value);
    KORUnicodeString Find(std::string_view key) const;

    const KORUnicodeString& GetAuthFileSize() const { return m_authFileSize; }

private:
    KORUnicodeString m_authFileSize;
};
