/*
 * Works out the local state of the files named by a request's child elements, and offers a plainer
 * walk over local files for callers that bring their own names. Run collects the elements in
 * order, then hands each index to a worker thread, which resolves the location, reads the record,
 * stats the file and settles status and identifiers. ForEachLocalFile follows the same route but
 * reports raw findings to a visitor. Each thread owns a FolderCache, holding open folders and read
 * buffers, so workers share only the settings and the result vector, where each writes its own
 * element.
 */
#include "lrd/TAVXPLMCSARecognitionPass.h"

#include "core/TAVPLMCSAClientUtils.h"
#include "core/TAVPLMCSAParallelFor.h"
#include "fs/TAVPLMCSAPathUtils.h"
#include "lrd/TAVXPLMCSACADFileLocator.h"
#include "lrd/TAVXPLMCSALRDConstants.h"
#include "lrd/TAVXPLMCSALRDFolder.h"
#include "lrd/TAVXPLMCSALRDObject.h"
#include "lrd/TAVXPLMCSALRDRecordFile.h"
#include "lrd/TAVXPLMCSALRDRecordFormat.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <sys/stat.h>

namespace {

using Object = TAVXPLMCSARecognitionPass::Object;

// Threads for a pass over objects: one per 256, at most MaxThreads and the cores there are.
std::size_t ThreadsFor(std::size_t objects) {
    return TAVPLMCSAParallelFor::ThreadsFor(objects, 256, TAVXPLMCSARecognitionPass::MaxThreads);
}

// The folders one thread used last, kept open; the one used longest ago makes room.
class FolderCache {
public:
    // The open folder, or null for a refused one.
    const TAVXPLMCSALRDFolder* Get(const KORUnicodeString& storedFolder) {
        // A refused folder is found here too, with open false, so a list full of files from one
        // bad folder tries to open it only once while its slot lasts.
        for (Slot& slot : m_slots) {
            if (slot.storedFolder == storedFolder) {
                slot.used = ++m_clock;
                return slot.open ? &slot.folder : nullptr;
            }
        }
        Slot* slot = nullptr;
        if (m_slots.size() < TAVXPLMCSARecognitionPass::FoldersPerThread) {
            // Growing the vector can move the slots, and a full cache reuses one, so a pointer
            // returned by Get holds only until the next Get on the same cache.
            slot = &m_slots.emplace_back();
        } else {
            // The smallest use count is the slot untouched for longest: with counts 5, 9 and 7,
            // the slot at 5 is reopened for the new folder.
            slot = &*std::min_element(m_slots.begin(), m_slots.end(),
                                      [](const Slot& a, const Slot& b) { return a.used < b.used; });
        }
        slot->storedFolder = storedFolder;
        slot->open = slot->folder.Open(storedFolder);
        slot->used = ++m_clock;
        return slot->open ? &slot->folder : nullptr;
    }

    // Scratch space for this thread's record reads. The next read reuses it, so whatever must
    // outlast the current object has to be copied out.
    TAVXPLMCSALRDRecordFile::Buffers buffers;

private:
    struct Slot {
        KORUnicodeString storedFolder;
        TAVXPLMCSALRDFolder folder;
        bool open = false;
        std::uint64_t used = 0;
    };
    std::vector<Slot> m_slots;
    // Counts calls to Get rather than time; it is raised before each use, so no two slots carry
    // the same value.
    std::uint64_t m_clock = 0;
};

// A record's hash code as an LRD object keeps it: the record's is hex (the reader checks), so
// lower-casing ASCII is all TAVXPLMCSALRDObject::SetHashCode does to it.
KORUnicodeString LowerHex(const KORUnicodeString& hashCode) {
    // Works on a copy; "AB12" becomes "ab12", while digits and letters already in lower case pass
    // through unchanged.
    std::string lower(hashCode.view());
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return KORUnicodeString(std::move(lower));
}

// Creates the detail on first use, so objects that need none cost no allocation. Later calls
// return the same one, which lets separate steps each add their part.
Object::Detail& DetailOf(Object& object) {
    if (!object.detail) {
        object.detail = std::make_unique<Object::Detail>();
    }
    return *object.detail;
}

// Settles an object by its type alone, with no folder opened and no record read. A missing cadid
// is replaced by a generated one, and cadidAssigned tells the caller that the request did not
// supply it.
void RecogniseWithoutFile(Object& object, const KORUnicodeString& cadid,
                          const KORUnicodeString& phid, const KORUnicodeString& type,
                          const TAVXPLMCSARecognitionPass::Settings& settings) {
    object.status = TAVXPLMCSALRDConstants::StatusNoFile;
    object.cadid = cadid;
    if (object.cadid.IsEmpty()) {
        object.cadid = TAVPLMCSAClientUtils::GenerateTransactionUID();
        object.cadidAssigned = true;
    }
    if (!settings.withObjects) {
        return;
    }
    TAVXIPLMCSALRDObject_var lrd = TAVXPLMCSALRDObject::Create();
    lrd->SetCadid(object.cadid);
    lrd->SetPhid(phid);
    lrd->SetType(type);
    lrd->SetIntegration(settings.integrationName);
    lrd->SetTypeKinds({TAVXPLMCSALRDConstants::TypeObjectWithoutFile});
    lrd->SetStatus(TAVXPLMCSALRDConstants::StatusNoFile);
    object.lrdObject = lrd;
}

// What the request says of one object.
struct Request {
    KORUnicodeString cadid;
    KORUnicodeString phid;
    KORUnicodeString type;
    KORUnicodeString hashCode; // as given
    TAVXPLMCSACADFileLocator::Location location;
};

// The status and identifiers of an object whose record was read (into fields, and into record
// when objects are wanted) and whose file was stat'ed.
void Recognise(Object& object, Request& request,
               const TAVXPLMCSARecognitionPass::Settings& settings,
               const TAVXPLMCSALRDFileCheck::FileState& file,
               const TAVXPLMCSALRDRecordFormat::Fields& fields,
               const TAVXIPLMCSALRDObject_var& record, const TAVXPLMCSALRDFolder& folder) {
    // Both hashes are brought to lower case before they are compared, so a request's " AB12"
    // matches a record's "ab12". An empty string here means that side has no hash.
    const KORUnicodeString requestHash =
        request.hashCode.IsEmpty() ? KORUnicodeString() : request.hashCode.Trim().ToLower();
    const KORUnicodeString recordHash =
        object.hasRecord ? LowerHex(fields.hashCode) : KORUnicodeString();
    // Stamp and size decide without reading the file; when only the stamp differs, the file
    // is hashed (by the caller, all such files together) and the hash decides.
    if (!file.onDisk) {
        // The order matters: a file that is gone is missing even if a record and matching hashes
        // exist, and hashes are compared only once a record is known. When both hashes are present
        // they decide alone, and the stamp is not consulted.
        object.status = TAVXPLMCSALRDConstants::StatusMissing;
    } else if (!object.hasRecord) {
        object.status = TAVXPLMCSALRDConstants::StatusNew;
    } else if (!requestHash.IsEmpty() && !recordHash.IsEmpty()) {
        object.status = requestHash == recordHash ? TAVXPLMCSALRDConstants::StatusUnchanged
                                                  : TAVXPLMCSALRDConstants::StatusModified;
    } else {
        object.status = TAVXPLMCSALRDFileCheck::DecideByStamp(
            fields.changeStamp.view(), fields.fileSize.view(), !recordHash.IsEmpty(), file);
    }
    // An unset status means the file's content must be hashed. The path and the record's hash are
    // kept for that later step; moving the path is fine because only the stored folder and name
    // are used below.
    if (!object.status) {
        Object::Detail& detail = DetailOf(object);
        detail.filePath = std::move(request.location.filePath);
        detail.recordHash = recordHash;
    }
    object.requestHasPhid = !request.phid.IsEmpty();
    // Without a cadid in the request, the record's is reused so the object keeps its identity, and
    // one is generated only when there is no record. A cadid that was given is stored only when
    // objects are wanted; otherwise object.cadid stays empty.
    if (request.cadid.IsEmpty()) {
        object.cadid =
            object.hasRecord ? fields.cadid : TAVPLMCSAClientUtils::GenerateTransactionUID();
        object.cadidAssigned = true;
    } else if (settings.withObjects) {
        object.cadid = std::move(request.cadid);
    }
    if (!settings.withObjects) {
        return;
    }
    // Keeps the record's own phid and stamp, since the request's values may overwrite the phid on
    // the LRD object below.
    if (object.hasRecord) {
        Object::Detail& detail = DetailOf(object);
        detail.recordHash = recordHash;
        detail.recordPhid = fields.phid;
        detail.recordStamp = fields.changeStamp;
    }
    // With a record, the object filled by the read is carried on. Without one a fresh object
    // replaces it, so nothing from an unsuccessful read is kept.
    TAVXIPLMCSALRDObject_var lrd = record;
    if (!object.hasRecord) {
        lrd = TAVXPLMCSALRDObject::Create();
        lrd->SetFolder(request.location.storedFolder);
        lrd->SetFileName(request.location.storedName);
        lrd->SetLRDFilePath(folder.GetRecordPath(request.location.storedName));
    }
    lrd->SetCadid(object.cadid);
    // Request values win over the record's, but an empty one leaves the record's value in place.
    if (!request.type.IsEmpty()) {
        lrd->SetType(request.type);
    }
    if (!request.phid.IsEmpty()) {
        lrd->SetPhid(request.phid);
    }
    // The object describes the file as it is now: the request's hash code when it has one
    // (the check-in computed it), else what the record says.
    if (!requestHash.IsEmpty() && TAVXPLMCSALRDRecordFormat::IsHashCode(requestHash.view())) {
        lrd->SetHashCode(requestHash);
    }
    if (lrd->GetIntegration().IsEmpty()) {
        lrd->SetIntegration(settings.integrationName);
    }
    // An undecided status is not copied, so whoever hashes the file must also set the status on
    // the LRD object.
    if (object.status) {
        lrd->SetStatus(object.status);
    }
    object.lrdObject = lrd;
}

// The whole recognition of one object, with this thread's open folders.
void RecogniseElement(Object& object, const TAVXPLMCSARecognitionPass::Settings& settings,
                      FolderCache& folders) {
    // These indexes must stay in the same order as the names below, because the values come back
    // by position. Count sizes both arrays and must remain last.
    enum Name : std::size_t {
        Cadid,
        Phid,
        Type,
        HashCode,
        DirName,
        FileName,
        QvDirName,
        QvFileName,
        Count
    };
    static constexpr std::string_view names[Count] = {
        "cadid", "phid", "type", "hashcode", "dirname", "filename", "qvdirname", "qvfilename"};
    std::array<std::string_view, Count> value{};
    object.element.GetAttributeViews(names, value);
    Request request;
    request.cadid = KORUnicodeString(value[Cadid]);
    request.phid = KORUnicodeString(value[Phid]);
    request.type = KORUnicodeString(value[Type]);
    // Tested before any location is worked out, so objects of these types need no directory or
    // file name.
    if (!request.type.IsEmpty() && settings.typesWithoutFile &&
        settings.typesWithoutFile->count(request.type.str()) != 0) {
        RecogniseWithoutFile(object, request.cadid, request.phid, request.type, settings);
        return;
    }
    request.hashCode = KORUnicodeString(value[HashCode]);
    request.location = TAVXPLMCSACADFileLocator::Locate(
        KORUnicodeString(value[DirName]), KORUnicodeString(value[FileName]),
        KORUnicodeString(value[QvDirName]), KORUnicodeString(value[QvFileName]),
        settings.workingDirectory);
    // An unacceptable location never reaches the cache, so no folder is opened for it.
    const TAVXPLMCSALRDFolder* folder = TAVXPLMCSACADFileLocator::IsAcceptable(request.location)
                                            ? folders.Get(request.location.storedFolder)
                                            : nullptr;
    // An invalid object keeps the request's cadid even when empty: none is generated and no LRD
    // object is built. The folder and name are kept in the detail.
    if (!folder) {
        object.status = TAVXPLMCSALRDConstants::StatusInvalid;
        object.cadid = std::move(request.cadid);
        Object::Detail& detail = DetailOf(object);
        detail.folder = std::move(request.location.storedFolder);
        detail.fileName = std::move(request.location.storedName);
        return;
    }
    const KORUnicodeString& name = request.location.storedName;
    TAVXIPLMCSALRDObject_var record;
    // Left null when no objects are wanted; the read then delivers only the fields in the thread's
    // buffers.
    if (settings.withObjects) {
        record = TAVXPLMCSALRDObject::Create();
    }
    // Any result other than S_OK counts as no record, so a file on disk whose record cannot be
    // read comes out as new.
    object.hasRecord =
        TAVXPLMCSALRDRecordFile::ReadIn(*folder, name, record, folders.buffers) == S_OK;
    TAVXPLMCSALRDFileCheck::FileState file{false, -1, -1};
    file.onDisk = folder->StatFile(name, file.modificationTime, file.size);
    Recognise(object, request, settings, file, folders.buffers.fields, record, *folder);
}

} // namespace

std::vector<Object> TAVXPLMCSARecognitionPass::Run(const KORIDOMElement& list,
                                                   const Settings& settings) {
    std::vector<Object> objects;
    if (list.IsNull()) {
        return objects;
    }
    // Counted first so that the vector is allocated once. All elements are in place before the
    // threads start, and it must not grow while they hold references into it.
    std::size_t count = 0;
    for (KORIDOMElement element = list.GetFirstChildElement(); !element.IsNull();
         element.MoveToNextSiblingElement()) {
        ++count;
    }
    objects.reserve(count);
    for (KORIDOMElement element = list.GetFirstChildElement(); !element.IsNull();
         element.MoveToNextSiblingElement()) {
        objects.emplace_back().element = element;
    }
    TAVPLMCSAParallelFor::Run<FolderCache>(objects.size(), ThreadsFor(objects.size()),
                                           ObjectsPerTake,
                                           [&](std::size_t i, FolderCache& folders) {
                                               RecogniseElement(objects[i], settings, folders);
                                           });
    return objects;
}

// Calls visit once per index, even when the folder or name is refused. Both callbacks run on the
// worker threads, so they must cope with concurrent calls and not rely on index order.
void TAVXPLMCSARecognitionPass::ForEachLocalFile(std::size_t count, const Locator& locate,
                                                 const Visitor& visit) {
    struct State {
        FolderCache folders;
        KORUnicodeString folder;
        KORUnicodeString fileName;
    };
    TAVPLMCSAParallelFor::Run<State>(
        count, ThreadsFor(count), ObjectsPerTake, [&](std::size_t i, State& state) {
            // The strings are reused from one index to the next; without clearing, a locate that
            // sets nothing would leave the previous file's folder and name.
            state.folder.Clear();
            state.fileName.Clear();
            locate(i, state.folder, state.fileName);
            LocalFile file;
            // The folder and name rules of a record path built by name.
            const TAVXPLMCSALRDFolder* folder = TAVPLMCSAPathUtils::IsPlainName(state.fileName)
                                                    ? state.folders.Get(state.folder)
                                                    : nullptr;
            if (folder) {
                // Set once the folder is open, so the visitor can tell a file that is absent from
                // one that was never looked for.
                file.looked = true;
                struct stat info {};
                file.exists = folder->StatEntry(state.fileName, info);
                if (file.exists) {
                    file.directory = S_ISDIR(info.st_mode);
                    // Seconds and nanoseconds joined into one count of nanoseconds: 2 s and 5 ns
                    // give 2000000005. The cast comes first so the product is computed in 64 bits.
                    file.modificationTime =
                        static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000LL +
                        info.st_mtim.tv_nsec;
                    file.size = static_cast<std::int64_t>(info.st_size);
                    file.inode = static_cast<std::uint64_t>(info.st_ino);
                }
                if (file.exists && !file.directory) {
                    file.record = TAVXPLMCSALRDRecordFile::ReadIn(
                        *folder, state.fileName, TAVXIPLMCSALRDObject_var(), state.folders.buffers);
                    if (file.record == S_OK) {
                        // Points into this thread's buffers, which the next read overwrites; the
                        // visitor must copy any field it wants to keep after returning.
                        file.fields = &state.folders.buffers.fields;
                    }
                }
            }
            visit(i, file);
        });
}
