/*
 * Reads one CAD object's element into packed texts, flags and two folders, and keeps them in step
 * with what is written through the object. Load does the whole reading; Write and Remove change
 * the element first and then have Reload refresh the one field from it or run Load again. The
 * folders are shared pointers: a null one stands for an empty folder, and a stored pointer equal
 * to the local one for an object without a stored folder of its own.
 */
#include "lrd/TAVXPLMCSACADObject.h"

#include "fs/TAVPLMCSAPath.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace {

// Shared returns a reference even for a null pointer, so the empty text has to outlive the call; a
// static one does.
const KORUnicodeString& EmptyText() {
    static const KORUnicodeString empty;
    return empty;
}

} // namespace

// An object made this way holds its own copy of the working directory; the objects of a list share
// one through the other constructor.
TAVXPLMCSACADObject::TAVXPLMCSACADObject(const KORIDOMElement& element,
                                         const KORUnicodeString& workingDirectory)
    : TAVXPLMCSACADObject(element, std::make_shared<const KORUnicodeString>(workingDirectory)) {}

TAVXPLMCSACADObject::TAVXPLMCSACADObject(const KORIDOMElement& element,
                                         std::shared_ptr<const KORUnicodeString> workingDirectory)
    : m_element(element), m_workingDirectory(std::move(workingDirectory)) {
    // Load needs both members set, since an empty "dirname" falls back to the working directory.
    Load();
}

const KORUnicodeString&
TAVXPLMCSACADObject::Shared(const std::shared_ptr<const KORUnicodeString>& text) {
    return text ? *text : EmptyText();
}

// Also runs after a write for which Reload has no single field, so it sets every field that comes
// from the element and leaves m_size and m_modificationTime, which the caller measured, as they
// are.
void TAVXPLMCSACADObject::Load() {
    const KORIDOMElement& e = m_element;
    // One pass over the element's attributes for all the fields: first the ones held as
    // text (in the order of Name), then the flags and the stored folder.
    static constexpr std::size_t Selected = NameCount;
    static constexpr std::size_t HasVisualization = NameCount + 1;
    static constexpr std::size_t SaveWithoutVisu = NameCount + 2;
    static constexpr std::size_t QvDirName = NameCount + 3;
    static constexpr std::size_t Count = NameCount + 4;
    // The entries are found by the values of Name, so a new Name needs its attribute at the same
    // place here. One name too few would still compile and leave an empty one at the end.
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
    // An absent attribute is an empty view and so counts as false; "TRUE" counts as true, "1" does
    // not.
    const auto isTrue = [&](std::size_t name) {
        return KORUnicodeString(value[name]).EqualsIgnoreCase("true");
    };

    // The location: TAVXPLMCSACADFileLocator's rule, the folders held once.
    const KORUnicodeString& workingDirectory = Shared(m_workingDirectory);
    KORUnicodeString local = TAVXPLMCSACADFileLocator::StripTrailingSeparators(
        value[DirName].empty() ? workingDirectory : KORUnicodeString(value[DirName]));
    // For "dirname" = "/work" nothing is stripped and the folder serves as the attribute text too.
    // "/work/" strips to a different text, and GetDirName must still give it as written, so that
    // one stays in m_texts. A true flag implies that m_localFolder is not null, which GetDirName
    // relies on.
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

    // Blanked only here, because the folder tests above still read the value.
    if (m_dirNameIsLocalFolder) {
        value[DirName] = {};
    }
    // GetHashCode asks the element, so the text under HashCode stays empty.
    value[HashCode] = {};
    m_texts.Assign(value.data(), NameCount);
    m_selected = isTrue(Selected);
    m_hasVisualization = isTrue(HasVisualization);
    m_saveWithoutVisu = isTrue(SaveWithoutVisu);
    m_hasCadOrigin = present[CadOrigin];
}

void TAVXPLMCSACADObject::ShareFoldersWith(const TAVXPLMCSACADObject& other) {
    const auto share = [](std::shared_ptr<const KORUnicodeString>& mine,
                          const std::shared_ptr<const KORUnicodeString>& theirs) {
        // The pointers are compared first, so folders that are already shared cost no text
        // comparison.
        if (mine && theirs && mine != theirs && *mine == *theirs) {
            mine = theirs;
        }
    };
    // Noted before the local pointer is replaced: afterwards the two pointers would differ
    // although the text is the same, and the object would seem to have a stored folder of its own.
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
        {"status", Status},
        {"download", Download},
        {"visuFileSize", VisuFileSize},
        {"authfilesize", AuthFileSize},
        {"keyforfilesync", KeyForFileSync},
        {"macroceStamp", MacroCeStamp},
    };
    for (const auto& [name, field] : fields) {
        if (name == attribute) {
            // The value comes from the element and not from the caller, so after a failed write
            // the field still shows what the element holds.
            m_texts.Set(field, m_element.GetAttributeView(attribute));
            return;
        }
    }
    if (attribute.starts_with("lrd") || attribute == "hashcode") {
        return; // recognition's own attributes ("lrdhashcode", "lrdchangestamp") and the hash
                // code: no field
    }
    // A new "dirname" or "filename" ends here. Load makes new folder texts, so the object no
    // longer shares them with its list.
    Load();
}

KORUnicodeString TAVXPLMCSACADObject::GetPlmType() const {
    if (!GetBusType().empty()) {
        return KORUnicodeString(GetBusType());
    }
    // The last resort is the four-letter text "null", so the result is not empty.
    return KORUnicodeString(GetQvType().empty() ? std::string_view("null") : GetQvType());
}

KORUnicodeString TAVXPLMCSACADObject::GetFilePath() const {
    const KORUnicodeString& folder = GetStoredFolder();
    const std::string_view name = GetStoredName();
    return folder.IsEmpty() || name.empty() ? KORUnicodeString()
                                            : TAVPLMCSAPath::Join(folder, KORUnicodeString(name));
}

// Separators inside the folder are left as they are: "/work" and "a.prt" give "/work\a.prt", for
// which 5 + 1 + 5 = 11 characters are reserved.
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

// The size is written only when the flag was. The first write reads all fields again, as the flag
// has no entry in Reload's table; the second refreshes just its own text.
HRESULT TAVXPLMCSACADObject::SetVisualization(std::int64_t size) {
    const HRESULT hr = Write("hasVisualization", "true");
    return FAILED(hr) ? hr : Write("visuFileSize", KORUnicodeString::FromInt64(size));
}
