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
#pragma once

#include "lrd/TAVXIPLMCSALRDObject.h"
#include "lrd/TAVXPLMCSALRDFileCheck.h"
#include "xml/KORIDOMElement.h"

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
};
