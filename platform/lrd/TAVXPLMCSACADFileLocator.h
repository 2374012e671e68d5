// Where the file of a CAD object is: the one rule for every request and answer.
//
// Contract:
// - Local folder: "dirname"; when it is empty, the request's "workingdirectory" (an attribute
//   of the document element). Trailing separators of both kinds ("\" and "/") are removed; a
//   folder that is only a separator ("/") stays as it is.
// - Local name: "filename".
// - Stored folder: "qvdirname" (trailing separators removed), else the local folder.
// - Stored name: "qvfilename", else the local name.
// - File path: the file on this workstation that the object names, the stored folder joined
//   with the stored name ("/" between them). It is what the check-in hashes and uploads and
//   what the local repository data records; for an object without "qvdirname" and
//   "qvfilename" (every check-out answer) it is the local folder joined with "filename".
//   Empty when the folder or the name is empty.
// - Wire path: stored folder + "\" + stored name, the form the server is sent
//   ("fileNamePath", "FILENAMEWITHPATH").
// - Names are checked with TAVPLMCSAPathUtils::IsPlainName: a stored or local name that is
//   not a plain name, or a folder holding a control character, makes the location refused
//   (IsAcceptable false). Nothing here touches the disk.
#pragma once

#include "core/KORUnicodeString.h"
#include "xml/KORIDOMElement.h"

class TAVXPLMCSACADFileLocator {
public:
    struct Location {
        KORUnicodeString localFolder;
        KORUnicodeString localName;
        KORUnicodeString storedFolder;
        KORUnicodeString storedName;
        KORUnicodeString filePath;
        KORUnicodeString wirePath;
    };

    // The location of one "cadobject" element.
    static Location Locate(const KORIDOMElement& object, const KORUnicodeString& workingDirectory);
    // The same with the "workingdirectory" of the element's own document.
    static Location Locate(const KORIDOMElement& object) {
        return Locate(object, GetWorkingDirectory(object));
    }
    // The same from the attribute texts.
    static Location Locate(const KORUnicodeString& dirName, const KORUnicodeString& fileName,
                           const KORUnicodeString& qvDirName, const KORUnicodeString& qvFileName,
                           const KORUnicodeString& workingDirectory);
    // "workingdirectory" of the document element of node's document (empty for a null node).
    static KORUnicodeString GetWorkingDirectory(const KORIDOMElement& node);
    static KORUnicodeString StripTrailingSeparators(const KORUnicodeString& folder);
    // True when the stored name (and the local name, when given) is a plain name and the
    // stored folder is not empty and holds no control character.
    static bool IsAcceptable(const Location& location) {
        return IsAcceptable(location.storedFolder, location.storedName, location.localName);
    }
    static bool IsAcceptable(const KORUnicodeString& storedFolder,
                             const KORUnicodeString& storedName, const KORUnicodeString& localName);
};
