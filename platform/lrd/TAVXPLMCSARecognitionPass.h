// Recognition of the objects of a "cadobjectlist" up to their statuses, on several threads:
// reads the objects, reads each record and stats each file, decides what stamp and size can
// decide, and (when asked) builds each object's LRD object. It writes nothing into the
// document: the caller writes the attributes afterwards on its own thread.
//
// Contract:
// - Every element child of the list is one object, in document order. Its "cadid", "phid",
//   "type" and "hashcode" are read as they are; its location is TAVXPLMCSACADFileLocator's with
//   the given working directory.
// - An object whose type is in typesWithoutFile is not looked at (status "nofile"). An object
//   with a refused location is not looked at either (status "invalid"). Every other object
//   gets exactly one record read (TAVXPLMCSALRDRecordFile::ReadIn, so the process's read count
//   grows by one) and one stat of its file, with the results that TAVXPLMCSALRDRecordFile::Read
//   of its record path and TAVXPLMCSALRDFileCheck::Stat of its file path would give.
// - status is "missing", "new", "unchanged" or "modified", or null when the file's hash
//   decides (its time differs and the record has a hash code): the caller hashes those files.
//   A request hash code and a record hash code, both known, decide before stamp and size.
// - An object without cadid gets the record's, else a fresh one (cadidAssigned).
// - With objects wanted, each object that recognition keeps (not "invalid") gets its LRD
//   object: the record's values (or the location's for a new file) with the request's type,
//   phid and hex hash code when given, the integration when the record names none, and the
//   status when decided; and the record's phid, hash code and stamp are kept for the caller.
// - Each thread keeps the last FoldersPerThread folders it used open (TAVXPLMCSALRDFolder):
//   objects of one folder, listed together, cost one folder lookup per thread, not one per
//   object; at most two descriptors per kept folder are open, however many folders a request
//   names.
// - The document is only read. Up to MaxThreads threads (one per 256 objects), each taking
//   ObjectsPerTake consecutive objects at a time; the caller's thread is one of them, and when
//   no thread can be started it does all the work.
//
// ForEachLocalFile is the same pass for a caller that names the files itself (the overwrite
// check of a check-out): one stat of each file and, for a file that is there and is not a
// folder, one read of its record, in folders kept open as above, on the same threads.
#pragma once

#include "core/KORResult.h"
#include "lrd/TAVXIPLMCSALRDObject.h"
#include "lrd/TAVXPLMCSALRDFileCheck.h"
#include "lrd/TAVXPLMCSALRDRecordFormat.h"
#include "xml/KORIDOMElement.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

class TAVXPLMCSARecognitionPass {
public:
    static constexpr unsigned MaxThreads = 8;
    static constexpr std::size_t ObjectsPerTake = 64;
    static constexpr std::size_t FoldersPerThread = 8;

    // What the caller needs of an object once the pass is done. Only what the object needs is
    // kept: an object whose status is decided, in a pass without objects, holds no string.
    struct Object {
        KORIDOMElement element;
        const char* status = nullptr;
        bool cadidAssigned = false;
        bool hasRecord = false;
        bool requestHasPhid = false;
        // The object's cadid: the request's, or the one assigned; with objects wanted, or
        // when assigned.
        KORUnicodeString cadid;
        struct Detail {
            // Of an "invalid" object: its stored folder and name (TAVXPLMCSACADFileLocator).
            KORUnicodeString folder;
            KORUnicodeString fileName;
            // Of a pending object (status null): its file path and the record's hash code.
            KORUnicodeString filePath;
            KORUnicodeString recordHash; // lower-cased
            // With objects wanted, of an object with a record: what the element may get
            // ("phid" when the request has none, "lrdhashcode", "lrdchangestamp").
            KORUnicodeString recordPhid;
            KORUnicodeString recordStamp;
        };
        std::unique_ptr<Detail> detail;
        TAVXIPLMCSALRDObject_var lrdObject; // with objects wanted
    };

    struct Settings {
        KORUnicodeString workingDirectory;
        const std::unordered_set<std::string>* typesWithoutFile = nullptr;
        KORUnicodeString integrationName;
        bool withObjects = true;
    };

    // The objects of list, recognised as the contract says. A null list gives none.
    static std::vector<Object> Run(const KORIDOMElement& list, const Settings& settings);

    // One CAD file and its record as ForEachLocalFile found them.
    struct LocalFile {
        // False when the folder is empty or holds a control character, or the name is not a
        // plain name (TAVXPLMCSALRDRecordFile::GetRecordPath refuses them): nothing was looked
        // at, and the rest says nothing.
        bool looked = false;
        // Something is at the path (links followed), with what stat(2) of the path says.
        bool exists = false;
        bool directory = false;
        std::int64_t modificationTime = -1; // nanoseconds since the epoch
        std::int64_t size = -1;
        std::uint64_t inode = 0;
        // Of a file that exists and is not a folder: what TAVXPLMCSALRDRecordFile::Read of its
        // record path gives (S_OK, S_FALSE without a record, E_FAIL), and the record's values
        // when S_OK, valid during the visit only. Nothing is read for other files.
        HRESULT record = S_FALSE;
        const TAVXPLMCSALRDRecordFormat::Fields* fields = nullptr;
    };
    // Names the folder and plain file name of item i.
    using Locator =
        std::function<void(std::size_t i, KORUnicodeString& folder, KORUnicodeString& fileName)>;
    using Visitor = std::function<void(std::size_t i, const LocalFile& file)>;
    // For every i below count: locate(i, ...) names the file, the file is looked at relative to
    // its open folder (one stat; one record read, counted, when it is there and not a folder),
    // then visit(i, file). Threads, takes and open folders as for Run; each i is handled on one
    // thread, locate and visit of it one after the other. locate and visit may run at the same
    // time for different items: they read shared state only and write only what belongs to i.
    static void ForEachLocalFile(std::size_t count, const Locator& locate, const Visitor& visit);
};
