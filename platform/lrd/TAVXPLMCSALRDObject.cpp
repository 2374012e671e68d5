#include "lrd/TAVXPLMCSALRDObject.h"

#include "core/TAVPLMCSAFramework.h"
#include "fs/TAVPLMCSAPath.h"
#include "lrd/TAVXPLMCSALRDConstants.h"

#include <algorithm>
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

const KORUnicodeString& TAVXPLMCSALRDObject::Text(Name name) const {
    static const KORUnicodeString empty;
    for (const auto& [held, text] : m_texts) {
        if (held == name) {
            return text;
        }
    }
    return empty;
}

void TAVXPLMCSALRDObject::SetText(Name name, KORUnicodeString text) {
    const auto at = std::find_if(m_texts.begin(), m_texts.end(),
                                 [name](const auto& held) { return held.first >= name; });
    if (at != m_texts.end() && at->first == name) {
        if (text.IsEmpty()) {
            m_texts.erase(at);
        } else {
            at->second = std::move(text);
        }
    } else if (!text.IsEmpty()) {
        const auto index = at - m_texts.begin();
        if (m_texts.empty()) {
            m_texts.reserve(8); // what a record holds
        }
        m_texts.insert(m_texts.begin() + index, {name, std::move(text)});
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
    return Text(Flag).EqualsIgnoreCase(TAVXPLMCSALRDConstants::FlagTrue);
}

void TAVXPLMCSALRDObject::AddRelatedLRDObject(const TAVXIPLMCSALRDObject_var& related) {
    // A record never relates to itself: a cycle would keep both alive for ever.
    if (related && related.get() != static_cast<TAVXIPLMCSALRDObject*>(this)) {
        m_related.push_back(related);
    }
}

KORUnicodeString TAVXPLMCSALRDObject::GetCADFilePath() const {
    if (!m_folder || m_folder->IsEmpty() || Text(FileName).IsEmpty()) {
        return {};
    }
    return TAVPLMCSAPath::Join(*m_folder, Text(FileName));
}
