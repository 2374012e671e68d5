// One record of the local repository data: what the workstation knows about one CAD file
// (its identifiers, where it is, its hash code and change stamp when it was last saved or
// fetched). Objects are components held through counted handles.
#pragma once

#include "core/KORComponent.h"
#include "core/KORDictionary.h"
#include "core/KORStringList.h"
#include "core/KORVar.h"

#include <cstdint>
#include <vector>

class TAVXIPLMCSALRDObject;
using TAVXIPLMCSALRDObject_var = KORVar<TAVXIPLMCSALRDObject>;
// Objects keyed by text (cadid or phid); create with 53 buckets.
using TAVXPLMCSALRDObjectDictionary = KORDictionary<TAVXIPLMCSALRDObject_var>;
using TAVXPLMCSALRDObjectList = std::vector<TAVXIPLMCSALRDObject_var>;

class TAVXIPLMCSALRDObject : public virtual KORBaseUnknown {
    KOR_DECLARE_INTERFACE(TAVXIPLMCSALRDObject)
public:
    // MD5 hash code of the file, lower-case hex (a value set is lower-cased).
    virtual KORUnicodeString GetHashCode() const = 0;
    virtual void SetHashCode(const KORUnicodeString& hashCode) = 0;
    // The file's modification time in nanoseconds since the epoch, as decimal text.
    virtual KORUnicodeString GetObjectChangeStamp() const = 0;
    virtual void SetObjectChangeStamp(const KORUnicodeString& changeStamp) = 0;
    // The file's size in bytes when the change stamp was taken, as decimal text; empty when
    // unknown (records written before sizes were kept).
    virtual KORUnicodeString GetFileSize() const = 0;
    virtual void SetFileSize(const KORUnicodeString& fileSize) = 0;
    // Free flag text; "TRUE" (letter case ignored) marks a record to be rewritten.
    virtual KORUnicodeString GetFlag() const = 0;
    virtual void SetFlag(const KORUnicodeString& flag) = 0;
    virtual bool IsFlagSet() const = 0;
    // Type kinds of the object's type ("TYPE_OBJECT_WITHOUT_FILE", "TYPE_CAD_MODEL_LIKE"...).
    virtual KORStringList GetTypeKinds() const = 0;
    virtual void SetTypeKinds(const KORStringList& typeKinds) = 0;
    virtual bool HasTypeKind(const KORUnicodeString& typeKind) const = 0;
    virtual KORUnicodeString GetCadid() const = 0;
    virtual void SetCadid(const KORUnicodeString& cadid) = 0;
    // Path of the record file; empty for an object that has none (no file, refused name).
    virtual KORUnicodeString GetLRDFilePath() const = 0;
    virtual void SetLRDFilePath(const KORUnicodeString& path) = 0;
    // Related records (for example the representations of a model); stored by cadid.
    virtual TAVXPLMCSALRDObjectList GetRelatedLRDObjects() const = 0;
    virtual void AddRelatedLRDObject(const TAVXIPLMCSALRDObject_var& related) = 0;

    virtual KORUnicodeString GetPhid() const = 0;
    virtual void SetPhid(const KORUnicodeString& phid) = 0;
    virtual KORUnicodeString GetType() const = 0;
    virtual void SetType(const KORUnicodeString& type) = 0;
    // Plain name of the CAD file and its folder.
    virtual KORUnicodeString GetFileName() const = 0;
    virtual void SetFileName(const KORUnicodeString& fileName) = 0;
    virtual KORUnicodeString GetFolder() const = 0;
    virtual void SetFolder(const KORUnicodeString& folder) = 0;
    // Folder joined with file name, or empty when either is empty.
    virtual KORUnicodeString GetCADFilePath() const = 0;
    virtual KORUnicodeString GetRevision() const = 0;
    virtual void SetRevision(const KORUnicodeString& revision) = 0;
    virtual KORUnicodeString GetLockedBy() const = 0;
    virtual void SetLockedBy(const KORUnicodeString& lockedBy) = 0;
    // Name of the CAD integration that wrote the record.
    virtual KORUnicodeString GetIntegration() const = 0;
    virtual void SetIntegration(const KORUnicodeString& integration) = 0;
    // Outcome of the last recognition (one of the status values); not stored in the record.
    virtual KORUnicodeString GetStatus() const = 0;
    virtual void SetStatus(const KORUnicodeString& status) = 0;
    // What the caller already knows of the CAD file: its modification time (nanoseconds since
    // the epoch) and size, as one look at the file gave them (a check-in: before the file was
    // hashed; a download: after the file was written). Not stored in the record: the next
    // record write of a check-in or a download stamps the record with them instead of looking
    // at the file again, and forgets them. GetFileState is false when none is known.
    virtual void SetFileState(std::int64_t modificationTime, std::int64_t size) = 0;
    virtual bool GetFileState(std::int64_t& modificationTime, std::int64_t& size) const = 0;
    virtual void ClearFileState() = 0;
};
