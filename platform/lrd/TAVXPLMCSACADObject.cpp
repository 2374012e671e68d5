#include "lrd/TAVXPLMCSACADObject.h"

#include "fs/TAVPLMCSAPath.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string_view>

namespace {

const KORUnicodeString& EmptyText() {
    static const KORUnicodeString empty;
    return empty;
}

// An entry of the packed texts: the name, the length (a byte, or the long mark and four),
// then the text.
constexpr std::size_t kLongHead = 2 + sizeof(std::uint32_t);

std::size_t EntrySize(std::size_t length) {
    return length < 0xFF ? 2 + length : kLongHead + length;
}

// The text and the size of the entry at texts[at].
std::string_view EntryAt(const char* texts, std::size_t at, std::size_t& size) {
    const auto first = static_cast<std::uint8_t>(texts[at + 1]);
    if (first != 0xFF) {
        size = 2 + first;
        return {texts + at + 2, first};
    }
    std::uint32_t length = 0;
    std::memcpy(&length, texts + at + 2, sizeof length);
    size = kLongHead + length;
    return {texts + at + kLongHead, length};
}

char* PutEntry(char* out, std::uint8_t name, std::string_view text) {
    *out++ = static_cast<char>(name);
    if (text.size() < 0xFF) {
        *out++ = static_cast<char>(text.size());
    } else {
        const auto length = static_cast<std::uint32_t>(text.size());
        *out++ = static_cast<char>(0xFF);
        std::memcpy(out, &length, sizeof length);
        out += sizeof length;
    }
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

} // namespace

TAVXPLMCSACADObject::TAVXPLMCSACADObject(const KORIDOMElement& element,
                                         const KORUnicodeString& workingDirectory)
    : TAVXPLMCSACADObject(element, std::make_shared<const KORUnicodeString>(workingDirectory)) {}

TAVXPLMCSACADObject::TAVXPLMCSACADObject(const KORIDOMElement& element,
                                         std::shared_ptr<const KORUnicodeString> workingDirectory)
    : m_element(element), m_workingDirectory(std::move(workingDirectory)) {
    Load();
}

TAVXPLMCSACADObject::TAVXPLMCSACADObject(const TAVXPLMCSACADObject& other)
    : m_element(other.m_element), m_workingDirectory(other.m_workingDirectory),
      m_texts(other.m_textsSize ? std::make_unique_for_overwrite<char[]>(other.m_textsSize)
                                : nullptr),
      m_localFolder(other.m_localFolder), m_storedFolder(other.m_storedFolder),
      m_size(other.m_size), m_modificationTime(other.m_modificationTime),
      m_textsSize(other.m_textsSize), m_dirNameIsLocalFolder(other.m_dirNameIsLocalFolder),
      m_selected(other.m_selected), m_hasVisualization(other.m_hasVisualization),
      m_saveWithoutVisu(other.m_saveWithoutVisu), m_hasCadOrigin(other.m_hasCadOrigin) {
    if (m_textsSize) {
        std::memcpy(m_texts.get(), other.m_texts.get(), m_textsSize);
    }
}

TAVXPLMCSACADObject& TAVXPLMCSACADObject::operator=(const TAVXPLMCSACADObject& other) {
    if (this != &other) {
        *this = TAVXPLMCSACADObject(other);
    }
    return *this;
}

const KORUnicodeString&
TAVXPLMCSACADObject::Shared(const std::shared_ptr<const KORUnicodeString>& text) {
    return text ? *text : EmptyText();
}

std::string_view TAVXPLMCSACADObject::Text(Name name) const {
    const char* texts = m_texts.get();
    for (std::size_t at = 0, size = 0; at < m_textsSize; at += size) {
        const std::string_view text = EntryAt(texts, at, size);
        const auto held = static_cast<std::uint8_t>(texts[at]);
        if (held >= name) {
            return held == name ? text : std::string_view();
        }
    }
    return {};
}

void TAVXPLMCSACADObject::SetText(Name name, std::string_view text) {
    // The buffer is made again at its new size (an object gains a text or two after it is
    // read, if any); the text may be one of its own, so the old buffer goes last.
    const char* texts = m_texts.get();
    std::size_t total = text.empty() ? 0 : EntrySize(text.size());
    for (std::size_t at = 0, size = 0; at < m_textsSize; at += size) {
        EntryAt(texts, at, size);
        total += static_cast<std::uint8_t>(texts[at]) == name ? 0 : size;
    }
    std::unique_ptr<char[]> grown = total ? std::make_unique_for_overwrite<char[]>(total) : nullptr;
    char* out = grown.get();
    bool placed = text.empty();
    for (std::size_t at = 0, size = 0; at < m_textsSize; at += size) {
        const auto held = static_cast<std::uint8_t>(texts[at]);
        const std::string_view existing = EntryAt(texts, at, size);
        if (!placed && held >= name) {
            out = PutEntry(out, name, text);
            placed = true;
        }
        if (held != name) {
            out = PutEntry(out, held, existing);
        }
    }
    if (!placed) {
        PutEntry(out, name, text);
    }
    m_texts = std::move(grown);
    m_textsSize = static_cast<std::uint32_t>(total);
}

void TAVXPLMCSACADObject::Load() {
    const KORIDOMElement& e = m_element;
    // One pass over the element's attributes for all the fields: first the ones held as
    // text (in the order of Name), then the flags and the stored folder.
    static constexpr std::size_t Selected = NameCount;
    static constexpr std::size_t HasVisualization = NameCount + 1;
    static constexpr std::size_t SaveWithoutVisu = NameCount + 2;
    static constexpr std::size_t QvDirName = NameCount + 3;
    static constexpr std::size_t Count = NameCount + 4;
    static constexpr std::string_view names[Count] = {
        "cadid",          "phid",           "type",         "bustype",          "qv_type",
        "classification", "dirname",        "filename",     "qvfilename",       "hashcode",
        "parentid",       "visuFileSize",   "status",       "cadorigin",        "streamkind",
        "authfilesize",   "keyforfilesync", "macroceStamp", "download",         "oid",
        "revision",       "lockedby",       "selected",     "hasVisualization", "savewithoutvisu",
        "qvdirname"};
    std::array<std::string_view, Count> value{};
    std::array<bool, Count> present{};
    e.GetAttributeViews(names, value, present);
    const auto isTrue = [&](std::size_t name) {
        return KORUnicodeString(value[name]).EqualsIgnoreCase("true");
    };

    // The location: TAVXPLMCSACADFileLocator's rule, the folders held once.
    const KORUnicodeString& workingDirectory = Shared(m_workingDirectory);
    KORUnicodeString local = TAVXPLMCSACADFileLocator::StripTrailingSeparators(
        value[DirName].empty() ? workingDirectory : KORUnicodeString(value[DirName]));
    m_dirNameIsLocalFolder = !value[DirName].empty() && local.view() == value[DirName];
    m_localFolder = local.IsEmpty() ? nullptr : std::make_shared<const KORUnicodeString>(local);
    if (value[QvDirName].empty()) {
        m_storedFolder = m_localFolder;
    } else {
        KORUnicodeString stored =
            TAVXPLMCSACADFileLocator::StripTrailingSeparators(KORUnicodeString(value[QvDirName]));
        m_storedFolder =
            stored == local ? m_localFolder : std::make_shared<const KORUnicodeString>(stored);
    }

    const auto held = [&](std::size_t name) {
        return !value[name].empty() && !(name == DirName && m_dirNameIsLocalFolder);
    };
    std::size_t total = 0;
    for (std::size_t name = 0; name < NameCount; ++name) {
        total += held(name) ? EntrySize(value[name].size()) : 0;
    }
    m_texts = total ? std::make_unique_for_overwrite<char[]>(total) : nullptr;
    m_textsSize = static_cast<std::uint32_t>(total);
    char* out = m_texts.get();
    for (std::size_t name = 0; name < NameCount; ++name) {
        if (held(name)) {
            out = PutEntry(out, static_cast<std::uint8_t>(name), value[name]);
        }
    }
    m_selected = isTrue(Selected);
    m_hasVisualization = isTrue(HasVisualization);
    m_saveWithoutVisu = isTrue(SaveWithoutVisu);
    m_hasCadOrigin = present[CadOrigin];
}

void TAVXPLMCSACADObject::ShareFoldersWith(const TAVXPLMCSACADObject& other) {
    const auto share = [](std::shared_ptr<const KORUnicodeString>& mine,
                          const std::shared_ptr<const KORUnicodeString>& theirs) {
        if (mine && theirs && mine != theirs && *mine == *theirs) {
            mine = theirs;
        }
    };
    const bool storedIsLocal = m_storedFolder == m_localFolder;
    share(m_localFolder, other.m_localFolder);
    if (storedIsLocal) {
        m_storedFolder = m_localFolder;
    } else {
        share(m_storedFolder, other.m_storedFolder);
        share(m_storedFolder, other.m_localFolder);
    }
}

void TAVXPLMCSACADObject::Reload(std::string_view attribute) {
    // The fields a write changes; anything else (an attribute this object has no field for,
    // or one of the location) reads the element again.
    static constexpr std::pair<std::string_view, Name> fields[] = {
        {"cadid", Cadid},
        {"phid", Phid},
        {"hashcode", HashCode},
        {"status", Status},
        {"download", Download},
        {"visuFileSize", VisuFileSize},
        {"authfilesize", AuthFileSize},
        {"keyforfilesync", KeyForFileSync},
        {"macroceStamp", MacroCeStamp},
    };
    for (const auto& [name, field] : fields) {
        if (name == attribute) {
            SetText(field, m_element.GetAttributeView(attribute));
            return;
        }
    }
    if (attribute.starts_with("lrd")) {
        return; // recognition's own attributes ("lrdhashcode", "lrdchangestamp"): no field
    }
    Load();
}

KORUnicodeString TAVXPLMCSACADObject::GetPlmType() const {
    if (!GetBusType().empty()) {
        return KORUnicodeString(GetBusType());
    }
    return KORUnicodeString(GetQvType().empty() ? std::string_view("null") : GetQvType());
}

KORUnicodeString TAVXPLMCSACADObject::GetFilePath() const {
    const KORUnicodeString& folder = GetStoredFolder();
    const std::string_view name = GetStoredName();
    return folder.IsEmpty() || name.empty() ? KORUnicodeString()
                                            : TAVPLMCSAPath::Join(folder, KORUnicodeString(name));
}

KORUnicodeString TAVXPLMCSACADObject::GetWirePath() const {
    const KORUnicodeString& folder = GetStoredFolder();
    const std::string_view name = GetStoredName();
    if (folder.IsEmpty() || name.empty()) {
        return {};
    }
    std::string path;
    path.reserve(folder.Length() + 1 + name.size());
    path.append(folder.view()).append(1, '\\').append(name);
    return KORUnicodeString(std::move(path));
}

TAVXPLMCSACADFileLocator::Location TAVXPLMCSACADObject::GetLocation() const {
    TAVXPLMCSACADFileLocator::Location location;
    location.localFolder = GetLocalFolder();
    location.localName = GetFileName();
    location.storedFolder = GetStoredFolder();
    location.storedName = GetStoredName();
    location.filePath = GetFilePath();
    location.wirePath = GetWirePath();
    return location;
}

HRESULT TAVXPLMCSACADObject::Write(std::string_view attribute, const KORUnicodeString& value) {
    if (m_element.IsNull()) {
        return E_INVALIDARG;
    }
    const HRESULT hr = m_element.SetAttribute(attribute, value.view());
    Reload(attribute);
    return hr;
}

HRESULT TAVXPLMCSACADObject::Remove(std::string_view attribute) {
    if (m_element.IsNull()) {
        return E_INVALIDARG;
    }
    const HRESULT hr = m_element.RemoveAttribute(attribute);
    Reload(attribute);
    return hr;
}

HRESULT TAVXPLMCSACADObject::SetVisualization(std::int64_t size) {
    const HRESULT hr = Write("hasVisualization", "true");
    return FAILED(hr) ? hr : Write("visuFileSize", KORUnicodeString::FromInt64(size));
}
