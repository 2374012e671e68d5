// One CAD object of a request or a server answer: a "cadobject" element of the first
// "cadobjectlist", read once into typed fields (TAVXPLMCSACADObjectList reads the list).
//
// Contract:
// - Every field is the attribute of the same name as the element had when it was read or last
//   written through this object; a missing attribute reads as empty (HasCadOrigin tells an
//   absent "cadorigin" from an empty one, as the check-out sends "UNDETERMINED" for the first).
// - The location (folders, names, file path) follows TAVXPLMCSACADFileLocator, with the
//   request's "workingdirectory" as it was when the list was read.
// - Write is the one write-back into the document: it sets the element's attribute and the
//   field together, so the server (which is sent the document) and every later reader of this
//   object see the same value. The typed setters use it. Nothing else changes the element.
// - GetSize/SetSize is the size in bytes the caller measured (-1 until then), and
//   GetModificationTime the file's modification time (nanoseconds) it saw in the same look
//   (-1 when not known); neither is in the document. GetAuthFileSize is the server's "authfilesize"
//   text.
// - Another reading of the same document (another list, recognition's own) writes the
//   elements, not this object's fields: read the element (GetElement) for what another
//   component may have written since, or read the list again.
// - The element handle keeps its document alive. Not thread-safe: one command's thread.
#pragma once

#include "lrd/TAVXPLMCSACADFileLocator.h"

#include <cstdint>
#include <string_view>

class TAVXPLMCSACADObject {
public:
    TAVXPLMCSACADObject() = default;
    TAVXPLMCSACADObject(const KORIDOMElement& element, const KORUnicodeString& workingDirectory);

    const KORIDOMElement& GetElement() const { return m_element; }

    // Identity and types.
    const KORUnicodeString& GetCadid() const { return m_cadid; }
    const KORUnicodeString& GetPhid() const { return m_phid; }
    const KORUnicodeString& GetType() const { return m_type; }       // "type", the CAD type
    const KORUnicodeString& GetBusType() const { return m_busType; } // "bustype"
    const KORUnicodeString& GetQvType() const { return m_qvType; }   // "qv_type"
    // The PLM type: "bustype", else "qv_type", else "null".
    KORUnicodeString GetPlmType() const;
    const KORUnicodeString& GetClassification() const { return m_classification; }

    // Location (TAVXPLMCSACADFileLocator).
    const KORUnicodeString& GetDirName() const { return m_dirName; } // "dirname" as given
    const KORUnicodeString& GetLocalFolder() const { return m_location.localFolder; }
    const KORUnicodeString& GetFileName() const { return m_location.localName; }
    const KORUnicodeString& GetStoredFolder() const { return m_location.storedFolder; }
    const KORUnicodeString& GetStoredName() const { return m_location.storedName; }
    const KORUnicodeString& GetFilePath() const { return m_location.filePath; }
    const KORUnicodeString& GetWirePath() const { return m_location.wirePath; }
    const TAVXPLMCSACADFileLocator::Location& GetLocation() const { return m_location; }
    bool HasAcceptableLocation() const {
        return TAVXPLMCSACADFileLocator::IsAcceptable(m_location);
    }

    // Check-in attributes.
    bool IsSelected() const { return m_selected; } // "selected" is "true", letter case ignored
    const KORUnicodeString& GetHashCode() const { return m_hashCode; }
    const KORUnicodeString& GetParentId() const { return m_parentId; } // visualization parent
    bool HasVisualization() const { return m_hasVisualization; }
    const KORUnicodeString& GetVisuFileSize() const { return m_visuFileSize; }
    bool IsSaveWithoutVisu() const { return m_saveWithoutVisu; }
    const KORUnicodeString& GetStatus() const { return m_status; }

    // Check-out attributes.
    const KORUnicodeString& GetCadOrigin() const { return m_cadOrigin; }
    bool HasCadOrigin() const { return m_hasCadOrigin; }
    const KORUnicodeString& GetStreamKind() const { return m_streamKind; }
    const KORUnicodeString& GetAuthFileSize() const { return m_authFileSize; }
    const KORUnicodeString& GetKeyForFileSync() const { return m_keyForFileSync; }
    const KORUnicodeString& GetMacroCeStamp() const { return m_macroCeStamp; }
    const KORUnicodeString& GetDownload() const { return m_download; }
    const KORUnicodeString& GetOid() const { return m_oid; }
    const KORUnicodeString& GetRevision() const { return m_revision; }
    const KORUnicodeString& GetLockedBy() const { return m_lockedBy; }

    std::int64_t GetSize() const { return m_size; }
    void SetSize(std::int64_t size) { m_size = size; }
    std::int64_t GetModificationTime() const { return m_modificationTime; }
    void SetSizeAndTime(std::int64_t size, std::int64_t modificationTime) {
        m_size = size;
        m_modificationTime = modificationTime;
    }

    // The write-back: element attribute and field together. A null element: E_INVALIDARG.
    HRESULT Write(std::string_view attribute, const KORUnicodeString& value);
    HRESULT Remove(std::string_view attribute);
    HRESULT SetPhid(const KORUnicodeString& phid) { return Write("phid", phid); }
    HRESULT SetHashCode(const KORUnicodeString& hash) { return Write("hashcode", hash); }
    HRESULT SetStatus(const KORUnicodeString& status) { return Write("status", status); }
    HRESULT SetDownload(const KORUnicodeString& flag) { return Write("download", flag); }
    HRESULT SetFileName(const KORUnicodeString& name) { return Write("filename", name); }
    HRESULT SetDirName(const KORUnicodeString& folder) { return Write("dirname", folder); }
    // "hasVisualization" = "true" and "visuFileSize" = size (what the ticket step records on
    // the object a visualization file belongs to).
    HRESULT SetVisualization(std::int64_t size);

private:
    friend class TAVXPLMCSACADObjectList; // sets the cadid, so that its index stays right
    HRESULT SetCadid(const KORUnicodeString& cadid) { return Write("cadid", cadid); }
    void Load();
    void Reload(std::string_view attribute);

    KORIDOMElement m_element;
    KORUnicodeString m_workingDirectory;
    KORUnicodeString m_cadid;
    KORUnicodeString m_phid;
    KORUnicodeString m_type;
    KORUnicodeString m_busType;
    KORUnicodeString m_qvType;
    KORUnicodeString m_classification;
    KORUnicodeString m_dirName;
    TAVXPLMCSACADFileLocator::Location m_location;
    bool m_selected = false;
    KORUnicodeString m_hashCode;
    KORUnicodeString m_parentId;
    bool m_hasVisualization = false;
    KORUnicodeString m_visuFileSize;
    bool m_saveWithoutVisu = false;
    KORUnicodeString m_status;
    KORUnicodeString m_cadOrigin;
    bool m_hasCadOrigin = false;
    KORUnicodeString m_streamKind;
    KORUnicodeString m_authFileSize;
    KORUnicodeString m_keyForFileSync;
    KORUnicodeString m_macroCeStamp;
    KORUnicodeString m_download;
    KORUnicodeString m_oid;
    KORUnicodeString m_revision;
    KORUnicodeString m_lockedBy;
    std::int64_t m_size = -1;
    std::int64_t m_modificationTime = -1;
};
