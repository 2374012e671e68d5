#include "lrd/TAVXPLMCSALRDObject.h"

#include "core/TAVPLMCSAFramework.h"
#include "fs/TAVPLMCSAPath.h"
#include "lrd/TAVXPLMCSALRDConstants.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

KOR_IMPLEMENT_COMPONENT(TAVXPLMCSALRDObject, TAVXIPLMCSALRDObject, TAVPLMCSA_HOST_FRAMEWORK)
KOR_REGISTER_COMPONENT(TAVXPLMCSALRDObject, TAVXIPLMCSALRDObject)

TAVXIPLMCSALRDObject_var TAVXPLMCSALRDObject::Create() {
    return TAVXIPLMCSALRDObject_var(new TAVXPLMCSALRDObject());
}

void TAVXPLMCSALRDObject::SetHashCode(const KORUnicodeString& hashCode) {
    // Hash codes are hex digits: lower-cased as ASCII, without the Unicode case mapping that
    // would cost more than the rest of reading a record.
    const std::string_view text = hashCode.view();
    const bool ascii = std::all_of(text.begin(), text.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x80 && c != ' ' && c != '\t' && c != '\r' &&
               c != '\n';
    });
    if (!ascii) {
        SetText(HashCode, hashCode.Trim().ToLower());
        return;
    }
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    SetText(HashCode, KORUnicodeString(std::move(lower)));
}

namespace {

// An entry of the packed texts: the name, the length, then the text.
constexpr std::size_t kHead = 1 + sizeof(std::uint32_t);

std::uint32_t LengthAt(const std::string& texts, std::size_t at) {
    std::uint32_t length = 0;
    std::memcpy(&length, texts.data() + at + 1, sizeof length);
    return length;
}

void AppendEntry(std::string& texts, std::uint8_t name, std::string_view text) {
    const auto length = static_cast<std::uint32_t>(text.size());
    texts.push_back(static_cast<char>(name));
    texts.append(reinterpret_cast<const char*>(&length), sizeof length);
    texts.append(text);
}

} // namespace

std::string_view TAVXPLMCSALRDObject::Text(Name name) const {
    for (std::size_t at = 0; at < m_texts.size();) {
        const std::uint32_t length = LengthAt(m_texts, at);
        if (static_cast<std::uint8_t>(m_texts[at]) == name) {
            return std::string_view(m_texts).substr(at + kHead, length);
        }
        at += kHead + length;
    }
    return {};
}

void TAVXPLMCSALRDObject::SetText(Name name, std::string_view text) {
    // The buffer is made again at its new size (a record sets a dozen short texts once), so
    // that it holds no spare room; the text may be one of its own.
    std::size_t size = text.empty() ? 0 : kHead + text.size();
    for (std::size_t at = 0; at < m_texts.size();) {
        const std::size_t entry = kHead + LengthAt(m_texts, at);
        size += static_cast<std::uint8_t>(m_texts[at]) == name ? 0 : entry;
        at += entry;
    }
    std::string texts;
    texts.reserve(size);
    bool placed = text.empty();
    for (std::size_t at = 0; at < m_texts.size();) {
        const std::uint8_t held = static_cast<std::uint8_t>(m_texts[at]);
        const std::size_t entry = kHead + LengthAt(m_texts, at);
        if (!placed && held >= name) {
            AppendEntry(texts, name, text);
            placed = true;
        }
        if (held != name) {
            texts.append(m_texts, at, entry);
        }
        at += entry;
    }
    if (!placed) {
        AppendEntry(texts, name, text);
    }
    m_texts = std::move(texts);
    if (m_texts.capacity() > m_texts.size()) {
        m_texts.shrink_to_fit(); // a short buffer copied into a longer one's room
    }
}

void TAVXPLMCSALRDObject::SetFolder(const KORUnicodeString& folder) {
    // The objects of a check-in are made folder by folder, mostly of one folder: the one
    // this thread set last is shared instead of copied when it is the same.
    thread_local std::shared_ptr<const KORUnicodeString> last;
    if (folder.IsEmpty()) {
        m_folder.reset();
    } else if (last && *last == folder) {
        m_folder = last;
    } else {
        m_folder = last = std::make_shared<const KORUnicodeString>(folder);
    }
}

bool TAVXPLMCSALRDObject::IsFlagSet() const {
    return KORUnicodeString(Text(Flag)).EqualsIgnoreCase(TAVXPLMCSALRDConstants::FlagTrue);
}

void TAVXPLMCSALRDObject::AddRelatedLRDObject(const TAVXIPLMCSALRDObject_var& related) {
    // A record never relates to itself: a cycle would keep both alive for ever.
    if (related && related.get() != static_cast<TAVXIPLMCSALRDObject*>(this)) {
        m_related.push_back(related);
    }
}

KORUnicodeString TAVXPLMCSALRDObject::GetCADFilePath() const {
    if (!m_folder || m_folder->IsEmpty() || Text(FileName).empty()) {
        return {};
    }
    return TAVPLMCSAPath::Join(*m_folder, KORUnicodeString(Text(FileName)));
}
