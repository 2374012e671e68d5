// One CAD object of a request or a server answer: a "cadobject" element of the first
// "cadobjectlist", read once into typed fields (TAVXPLMCSACADObjectList reads the list).
//
// Contract:
// - Every field is the attribute of the same name as the element had when it was read or last
//   written through this object; a missing attribute reads as empty (HasCadOrigin tells an
//   absent "cadorigin" from an empty one, as the check-out sends "UNDETERMINED" for the first).
//   The hash code is the exception: it is the element's as it is now (it is held once).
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
// - The texts are views into this object: valid until the next write through it (or its end).
// - Memory: an object holds the attributes it has in one buffer of their size (absent and
//   empty ones cost nothing), its folders shared with the objects of its list that have the
//   same ones, and no path: the file and wire paths are joined when asked for (a request has
//   a hundred thousand objects).
#pragma once

#include "core/KORPackedTexts.h"
#include "lrd/TAVXPLMCSACADFileLocator.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

class TAVXPLMCSACADObject {
public:
    TAVXPLMCSACADObject() = default;
    TAVXPLMCSACADObject(const KORIDOMElement& element, const KORUnicodeString& workingDirectory);
    // The same with a working directory shared by the objects of a list.
    TAVXPLMCSACADObject(const KORIDOMElement& element,
                        std::shared_ptr<const KORUnicodeString> workingDirectory);

    const KORIDOMElement& GetElement() const { return m_element; }

    // Identity and types.
    std::string_view GetCadid() const { return Text(Cadid); }
    std::string_view GetPhid() const { return Text(Phid); }
    std::string_view GetType() const { return Text(Type); }       // "type", the CAD type
    std::string_view GetBusType() const { return Text(BusType); } // "bustype"
    std::string_view GetQvType() const { return Text(QvType); }   // "qv_type"
    // The PLM type: "bustype", else "qv_type", else "null".
    KORUnicodeString GetPlmType() const;
    std::string_view GetClassification() const { return Text(Classification); }

    // Location (TAVXPLMCSACADFileLocator).
    std::string_view GetDirName() const { // "dirname" as given
        return m_dirNameIsLocalFolder ? m_localFolder->view() : Text(DirName);
    }
    const KORUnicodeString& GetLocalFolder() const { return Shared(m_localFolder); }
    std::string_view GetFileName() const { return Text(FileName); }
    const KORUnicodeString& GetStoredFolder() const { return Shared(m_storedFolder); }
    std::string_view GetStoredName() const {
        const std::string_view stored = Text(QvFileName);
        return stored.empty() ? Text(FileName) : stored;
    }
    KORUnicodeString GetFilePath() const;
    KORUnicodeString GetWirePath() const;
    TAVXPLMCSACADFileLocator::Location GetLocation() const;
    bool HasAcceptableLocation() const {
        return TAVXPLMCSACADFileLocator::IsAcceptable(
            GetStoredFolder(), KORUnicodeString(GetStoredName()), KORUnicodeString(GetFileName()));
    }

    // Check-in attributes.
    bool IsSelected() const { return m_selected; } // "selected" is "true", letter case ignored
    // The element's "hashcode" as it is now: held once, in the document (a check-in writes
    // one into every object it hashes).
    std::string_view GetHashCode() const { return m_element.GetAttributeView("hashcode"); }
    std::string_view GetParentId() const { return Text(ParentId); } // visualization parent
    bool HasVisualization() const { return m_hasVisualization; }
    std::string_view GetVisuFileSize() const { return Text(VisuFileSize); }
    bool IsSaveWithoutVisu() const { return m_saveWithoutVisu; }
    std::string_view GetStatus() const { return Text(Status); }

    // Check-out attributes.
    std::string_view GetCadOrigin() const { return Text(CadOrigin); }
    bool HasCadOrigin() const { return m_hasCadOrigin; }
    std::string_view GetStreamKind() const { return Text(StreamKind); }
    std::string_view GetAuthFileSize() const { return Text(AuthFileSize); }
    std::string_view GetKeyForFileSync() const { return Text(KeyForFileSync); }
    std::string_view GetMacroCeStamp() const { return Text(MacroCeStamp); }
    std::string_view GetDownload() const { return Text(Download); }
    std::string_view GetOid() const { return Text(Oid); }
    std::string_view GetRevision() const { return Text(Revision); }
    std::string_view GetLockedBy() const { return Text(LockedBy); }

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
    // The attributes held as text.
    enum Name : std::uint8_t {
        Cadid,
        Phid,
        Type,
        BusType,
        QvType,
        Classification,
        DirName,
        FileName,
        QvFileName,
        HashCode, // not held: the element's
        ParentId,
        VisuFileSize,
        Status,
        CadOrigin,
        StreamKind,
        AuthFileSize,
        KeyForFileSync,
        MacroCeStamp,
        Download,
        Oid,
        Revision,
        LockedBy,
        NameCount
    };
    HRESULT SetCadid(const KORUnicodeString& cadid) { return Write("cadid", cadid); }
    void Load();
    void Reload(std::string_view attribute);
    // The text of an attribute; empty when the element has none (or an empty one).
    std::string_view Text(Name name) const { return m_texts.Get(name); }
    static const KORUnicodeString& Shared(const std::shared_ptr<const KORUnicodeString>& text);
    // Takes other's folders where they are the same text, so that they are held once.
    void ShareFoldersWith(const TAVXPLMCSACADObject& other);

    KORIDOMElement m_element;
    std::shared_ptr<const KORUnicodeString> m_workingDirectory;
    KORPackedTexts m_texts; // under Name
    std::shared_ptr<const KORUnicodeString> m_localFolder;
    std::shared_ptr<const KORUnicodeString> m_storedFolder; // the local one when not its own
    std::int64_t m_size = -1;
    std::int64_t m_modificationTime = -1;
    bool m_dirNameIsLocalFolder = false; // "dirname" is held as the local folder
    bool m_selected = false;
    bool m_hasVisualization = false;
    bool m_saveWithoutVisu = false;
    bool m_hasCadOrigin = false;
};
