/*
 * Works out where a CAD file lies from the attributes of its request element. The working
 * directory, read from the document's root element, stands in for a missing folder; Locate then
 * derives the local and stored places and, from the stored one, the paths. Locate does not judge
 * the names: IsAcceptable is a separate test for the caller to make.
 */
#include "lrd/TAVXPLMCSACADFileLocator.h"

#include "fs/TAVPLMCSAPath.h"
#include "fs/TAVPLMCSAPathUtils.h"
#include "xml/KORIDOMDocument.h"

#include <array>
#include <string_view>

KORUnicodeString TAVXPLMCSACADFileLocator::StripTrailingSeparators(const KORUnicodeString& folder) {
    std::size_t length = folder.Length();
    // Stops at one character, so a folder that is a lone separator is kept and does not become
    // empty.
    while (length > 1 && TAVPLMCSAPath::IsSeparator(folder.str()[length - 1])) {
        --length;
    }
    return length == folder.Length() ? folder : folder.SubString(0, length);
}

KORUnicodeString TAVXPLMCSACADFileLocator::GetWorkingDirectory(const KORIDOMElement& node) {
    if (node.IsNull()) {
        return {};
    }
    // The node itself serves as root when it has no owner document or that document has no root
    // element.
    KORIDOMElement root = node;
    if (node.GetOwnerDocument()) {
        const KORIDOMElement documentElement = node.GetOwnerDocument().GetDocumentElement();
        if (!documentElement.IsNull()) {
            root = documentElement;
        }
    }
    return root.GetAttribute("workingdirectory");
}

TAVXPLMCSACADFileLocator::Location
TAVXPLMCSACADFileLocator::Locate(const KORUnicodeString& dirName, const KORUnicodeString& fileName,
                                 const KORUnicodeString& qvDirName,
                                 const KORUnicodeString& qvFileName,
                                 const KORUnicodeString& workingDirectory) {
    Location location;
    location.localFolder = StripTrailingSeparators(dirName.IsEmpty() ? workingDirectory : dirName);
    location.localName = fileName;
    // Folder and name fall back separately: with only qvfilename given, the stored name differs
    // but the folder is still the local one.
    location.storedFolder =
        qvDirName.IsEmpty() ? location.localFolder : StripTrailingSeparators(qvDirName);
    location.storedName = qvFileName.IsEmpty() ? fileName : qvFileName;
    // Both paths stay empty unless folder and name are known, so an empty filePath means there is
    // no location.
    if (!location.storedFolder.IsEmpty() && !location.storedName.IsEmpty()) {
        location.filePath = TAVPLMCSAPath::Join(location.storedFolder, location.storedName);
        location.wirePath = location.storedFolder + "\\" + location.storedName;
    }
    return location;
}

TAVXPLMCSACADFileLocator::Location
TAVXPLMCSACADFileLocator::Locate(const KORIDOMElement& object,
                                 const KORUnicodeString& workingDirectory) {
    // The order must match the value indexes used below.
    static constexpr std::string_view names[] = {"dirname", "filename", "qvdirname", "qvfilename"};
    std::array<std::string_view, 4> value{};
    object.GetAttributeViews(names, value);
    return Locate(KORUnicodeString(value[0]), KORUnicodeString(value[1]),
                  KORUnicodeString(value[2]), KORUnicodeString(value[3]), workingDirectory);
}

bool TAVXPLMCSACADFileLocator::IsAcceptable(const KORUnicodeString& storedFolder,
                                            const KORUnicodeString& storedName,
                                            const KORUnicodeString& localName) {
    // A local name may be missing, but one that is given must be plain too.
    return !storedFolder.IsEmpty() && !TAVPLMCSAPathUtils::HoldsControlCharacter(storedFolder) &&
           TAVPLMCSAPathUtils::IsPlainName(storedName) &&
           (localName.IsEmpty() || TAVPLMCSAPathUtils::IsPlainName(localName));
}
