// The library's LRD object: plain values behind the LRD object interface.
#pragma once

#include "lrd/TAVXIPLMCSALRDObject.h"

class TAVXPLMCSALRDObject : public TAVXIPLMCSALRDObject {
    KOR_DECLARE_COMPONENT(TAVXPLMCSALRDObject)
public:
    TAVXPLMCSALRDObject() = default;
    // A new, empty object in a counted handle.
    static TAVXIPLMCSALRDObject_var Create();

    KORUnicodeString GetHashCode() const override { return m_hashCode; }
    void SetHashCode(const KORUnicodeString& hashCode) override;
    KORUnicodeString GetObjectChangeStamp() const override { return m_changeStamp; }
    void SetObjectChangeStamp(const KORUnicodeString& changeStamp) override {
        m_changeStamp = changeStamp;
    }
    KORUnicodeString GetFileSize() const override { return m_fileSize; }
    void SetFileSize(const KORUnicodeString& fileSize) override { m_fileSize = fileSize; }
    KORUnicodeString GetFlag() const override { return m_flag; }
    void SetFlag(const KORUnicodeString& flag) override { m_flag = flag; }
    bool IsFlagSet() const override;
    KORStringList GetTypeKinds() const override { return m_typeKinds; }
    void SetTypeKinds(const KORStringList& typeKinds) override { m_typeKinds = typeKinds; }
    bool HasTypeKind(const KORUnicodeString& typeKind) const override {
        return m_typeKinds.Contains(typeKind);
    }
    KORUnicodeString GetCadid() const override { return m_cadid; }
    void SetCadid(const KORUnicodeString& cadid) override { m_cadid = cadid; }
    KORUnicodeString GetLRDFilePath() const override { return m_lrdFilePath; }
    void SetLRDFilePath(const KORUnicodeString& path) override { m_lrdFilePath = path; }
    TAVXPLMCSALRDObjectList GetRelatedLRDObjects() const override { return m_related; }
    void AddRelatedLRDObject(const TAVXIPLMCSALRDObject_var& related) override;

    KORUnicodeString GetPhid() const override { return m_phid; }
    void SetPhid(const KORUnicodeString& phid) override { m_phid = phid; }
    KORUnicodeString GetType() const override { return m_type; }
    void SetType(const KORUnicodeString& type) override { m_type = type; }
    KORUnicodeString GetFileName() const override { return m_fileName; }
    void SetFileName(const KORUnicodeString& fileName) override { m_fileName = fileName; }
    KORUnicodeString GetFolder() const override { return m_folder; }
    void SetFolder(const KORUnicodeString& folder) override { m_folder = folder; }
    KORUnicodeString GetCADFilePath() const override;
    KORUnicodeString GetRevision() const override { return m_revision; }
    void SetRevision(const KORUnicodeString& revision) override { m_revision = revision; }
    KORUnicodeString GetLockedBy() const override { return m_lockedBy; }
    void SetLockedBy(const KORUnicodeString& lockedBy) override { m_lockedBy = lockedBy; }
    KORUnicodeString GetIntegration() const override { return m_integration; }
    void SetIntegration(const KORUnicodeString& integration) override {
        m_integration = integration;
    }
    KORUnicodeString GetStatus() const override { return m_status; }
    void SetStatus(const KORUnicodeString& status) override { m_status = status; }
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
    KORUnicodeString m_hashCode;
    KORUnicodeString m_changeStamp;
    KORUnicodeString m_fileSize;
    KORUnicodeString m_flag;
    KORStringList m_typeKinds;
    KORUnicodeString m_cadid;
    KORUnicodeString m_lrdFilePath;
    TAVXPLMCSALRDObjectList m_related;
    KORUnicodeString m_phid;
    KORUnicodeString m_type;
    KORUnicodeString m_fileName;
    KORUnicodeString m_folder;
    KORUnicodeString m_revision;
    KORUnicodeString m_lockedBy;
    KORUnicodeString m_integration;
    KORUnicodeString m_status;
    std::int64_t m_fileTime = -1;
    std::int64_t m_fileBytes = -1;
};

using TAVXPLMCSALRDObject_var = KORVar<TAVXPLMCSALRDObject>;
