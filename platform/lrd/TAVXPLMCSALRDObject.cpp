#include "lrd/TAVXPLMCSALRDObject.h"

#include "core/TAVPLMCSAFramework.h"
#include "fs/TAVPLMCSAPath.h"
#include "lrd/TAVXPLMCSALRDConstants.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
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

// The objects of a check-in are made folder by folder, mostly of one folder: the folder given
// last (one per kind of folder) is shared instead of copied when it is the same. Its lock is
// held for a comparison only. (Not a thread_local: a sanitizer's leak check at exit reads the
// thread-local blocks of loaded libraries and has been seen to crash on them.)
struct LastFolder {
    std::mutex lock;
    std::shared_ptr<const KORUnicodeString> text;
};
LastFolder g_lastRecordFolder;
LastFolder g_lastFolder;

std::shared_ptr<const KORUnicodeString> SharedFolder(std::string_view folder, LastFolder& last) {
    if (folder.empty()) {
        return nullptr;
    }
    const std::lock_guard<std::mutex> hold(last.lock);
    if (!last.text || last.text->view() != folder) {
        last.text = std::make_shared<const KORUnicodeString>(folder);
    }
    return last.text;
}

} // namespace

void TAVXPLMCSALRDObject::SetLRDFilePath(const KORUnicodeString& path) {
    // Held as folder and name where it has both; anything else ("name", "/name", "folder/")
    // as it is.
    const std::string_view text = path.view();
    const std::size_t slash = text.rfind('/');
    if (slash == std::string_view::npos || slash == 0 || slash + 1 == text.size()) {
        m_recordFolder.reset();
        SetText(LRDFilePath, text);
        return;
    }
    m_recordFolder = SharedFolder(text.substr(0, slash), g_lastRecordFolder);
    SetText(LRDFilePath, text.substr(slash + 1));
}

KORUnicodeString TAVXPLMCSALRDObject::GetLRDFilePath() const {
    const std::string_view name = Text(LRDFilePath);
    if (!m_recordFolder || name.empty()) {
        return KORUnicodeString(name);
    }
    std::string path;
    path.reserve(m_recordFolder->Length() + 1 + name.size());
    path.append(m_recordFolder->view()).append(1, '/').append(name);
    return KORUnicodeString(std::move(path));
}

void TAVXPLMCSALRDObject::SetFolder(const KORUnicodeString& folder) {
    m_folder = SharedFolder(folder.view(), g_lastFolder);
}

bool TAVXPLMCSALRDObject::IsFlagSet() const {
    return KORUnicodeString(Text(Flag)).EqualsIgnoreCase(TAVXPLMCSALRDConstants::FlagTrue);
}

void TAVXPLMCSALRDObject::AddRelatedLRDObject(const TAVXIPLMCSALRDObject_var& related) {
    // A record never relates to itself: a cycle would keep both alive for ever.
    if (related && related.get() != static_cast<TAVXIPLMCSALRDObject*>(this)) {
        if (!m_related) {
            m_related = std::make_unique<TAVXPLMCSALRDObjectList>();
        }
        m_related->push_back(related);
    }
}

KORUnicodeString TAVXPLMCSALRDObject::GetCADFilePath() const {
    if (!m_folder || m_folder->IsEmpty() || Text(FileName).empty()) {
        return {};
    }
    return TAVPLMCSAPath::Join(*m_folder, KORUnicodeString(Text(FileName)));
}
