// The library's LRD object: plain values behind the LRD object interface.
#pragma once

#include "core/KORPackedTexts.h"
#include "lrd/TAVXIPLMCSALRDObject.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class TAVXPLMCSALRDObject : public TAVXIPLMCSALRDObject {
    KOR_DECLARE_COMPONENT(TAVXPLMCSALRDObject)
public:
    TAVXPLMCSALRDObject() = default;
    // A new, empty object in a counted handle.
    static TAVXIPLMCSALRDObject_var Create();

    KORUnicodeString GetHashCode() const override { return KORUnicodeString(Text(HashCode)); }
    void SetHashCode(const KORUnicodeString& hashCode) override;
    KORUnicodeString GetObjectChangeStamp() const override {
        return KORUnicodeString(Text(ChangeStamp));
    }
    void SetObjectChangeStamp(const KORUnicodeString& changeStamp) override {
        SetText(ChangeStamp, changeStamp);
    }
    KORUnicodeString GetFileSize() const override { return KORUnicodeString(Text(FileSize)); }
    void SetFileSize(const KORUnicodeString& fileSize) override { SetText(FileSize, fileSize); }
    KORUnicodeString GetFlag() const override { return KORUnicodeString(Text(Flag)); }
    void SetFlag(const KORUnicodeString& flag) override { SetText(Flag, flag); }
    bool IsFlagSet() const override;
    KORStringList GetTypeKinds() const override { return m_typeKinds; }
    void SetTypeKinds(const KORStringList& typeKinds) override { m_typeKinds = typeKinds; }
    bool HasTypeKind(const KORUnicodeString& typeKind) const override {
        return m_typeKinds.Contains(typeKind);
    }
    KORUnicodeString GetCadid() const override { return KORUnicodeString(Text(Cadid)); }
    void SetCadid(const KORUnicodeString& cadid) override { SetText(Cadid, cadid); }
    KORUnicodeString GetLRDFilePath() const override;
    void SetLRDFilePath(const KORUnicodeString& path) override;
    TAVXPLMCSALRDObjectList GetRelatedLRDObjects() const override {
        return m_related ? *m_related : TAVXPLMCSALRDObjectList();
    }
    void AddRelatedLRDObject(const TAVXIPLMCSALRDObject_var& related) override;

    KORUnicodeString GetPhid() const override { return KORUnicodeString(Text(Phid)); }
    void SetPhid(const KORUnicodeString& phid) override { SetText(Phid, phid); }
    KORUnicodeString GetType() const override { return KORUnicodeString(Text(Type)); }
    void SetType(const KORUnicodeString& type) override { SetText(Type, type); }
    KORUnicodeString GetFileName() const override { return KORUnicodeString(Text(FileName)); }
    void SetFileName(const KORUnicodeString& fileName) override { SetText(FileName, fileName); }
    KORUnicodeString GetFolder() const override {
        return m_folder ? *m_folder : KORUnicodeString();
    }
    void SetFolder(const KORUnicodeString& folder) override;
    KORUnicodeString GetCADFilePath() const override;
    KORUnicodeString GetRevision() const override { return KORUnicodeString(Text(Revision)); }
    void SetRevision(const KORUnicodeString& revision) override { SetText(Revision, revision); }
    KORUnicodeString GetLockedBy() const override { return KORUnicodeString(Text(LockedBy)); }
    void SetLockedBy(const KORUnicodeString& lockedBy) override { SetText(LockedBy, lockedBy); }
    KORUnicodeString GetIntegration() const override { return KORUnicodeString(Text(Integration)); }
    void SetIntegration(const KORUnicodeString& integration) override {
        SetText(Integration, integration);
    }
    KORUnicodeString GetStatus() const override { return KORUnicodeString(Text(Status)); }
    void SetStatus(const KORUnicodeString& status) override { SetText(Status, status); }
    void SetFileState(std::int64_t modificationTime, std::int64_t size) override {
        m_fileTime = modificationTime;
        m_fileBytes = size;
    }
    bool GetFileState(std::int64_t& modificationTime, std::int64_t& size) const override {
        modificationTime = m_fileTime;
        size = m_fileBytes;
        return m_fileTime >= 0 && m_fileBytes >= 0;
    }
    void ClearFileState() override { m_fileTime = m_fileBytes = -1; }

private:
    // The texts held: only those set and not empty, packed into one buffer of their size, so
    // that the many objects of a large check-in cost what they hold and one allocation. The
    // record path is held as its folder (shared like the CAD file's) and, in the texts, the
    // name in it.
    enum Name : std::uint8_t {
        HashCode,
        ChangeStamp,
        FileSize,
        Flag,
        Cadid,
        LRDFilePath,
        Phid,
        Type,
        FileName,
        Revision,
        LockedBy,
        Integration,
        Status
    };
    std::string_view Text(Name name) const { return m_texts.Get(name); }
    void SetText(Name name, std::string_view text) { m_texts.Set(name, text); }

    KORPackedTexts m_texts; // under Name
    // Shared with the objects this thread gave the same folder before.
    std::shared_ptr<const KORUnicodeString> m_folder;
    std::shared_ptr<const KORUnicodeString> m_recordFolder;
    KORStringList m_typeKinds;
    std::unique_ptr<TAVXPLMCSALRDObjectList> m_related; // made by the first (few objects have any)
    std::int64_t m_fileTime = -1;
    std::int64_t m_fileBytes = -1;
};

using TAVXPLMCSALRDObject_var = KORVar<TAVXPLMCSALRDObject>;
