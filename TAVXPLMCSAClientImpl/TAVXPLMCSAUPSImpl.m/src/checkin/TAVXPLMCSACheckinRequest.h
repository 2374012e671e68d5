// The check-in request and what the check-in derives from it: the objects of the request (the
// CAD object model, read once), the files to upload with their sizes and MD5 hash codes, the
// recognition against the local repository data, and the commit records once tickets and
// server answer are known.
#pragma once

#include "checkin/TAVXPLMCSACheckinServerObject.h"
#include "checkin/TAVXPLMCSACommitRecord.h"
#include "host/TAVPLMCSAHost.h"
#include "host/TAVXIPLMCSARecognitionHandler.h"
#include "host/TAVXPLMCSACADObjectList.h"
#include "host/TAVXPLMCSATicketInfo.h"

#include <cstdint>
#include <utility>

// cadid -> commit record.
using TAVXPLMCSARecordMap = KORDictionary<TAVXPLMCSACommitRecord>;

class TAVXPLMCSACheckinRequest {
public:
    explicit TAVXPLMCSACheckinRequest(TAVPLMCSACmdHdlr& handler) : m_handler(handler) {}

    // Reads the request's objects, checks that every file to check in has a plain name, exists
    // and can be read, and computes the MD5 hash codes (written into the request's empty
    // "hashcode" attributes when the integration keeps hash codes). A request with an object
    // without cadid, a cadid given twice, or a file name that is not plain or a file that
    // cannot be read fails with a message naming it (GetProblem).
    HRESULT ParseCheckinExRequest(KORIDOMElement& root);
    // Recognises the objects in the local repository data; fails, naming the object, when a
    // file to check in has a location recognition refuses or a record that cannot be written.
    HRESULT RecognizeObjects(const KORIDOMElement& root, TAVXPLMCSALRDObjectDictionary& lrdObjects,
                             TAVXIPLMCSARecognitionHandler_var& handler);
    // One commit record per cadid that a ticket carries; the records point into this model and
    // into serverDetails, which must stay unchanged while they are used.
    HRESULT PrepareObjectDetailsAndTicketInfoMap(const TAVXPLMCSATicketInfo_var& ticketInfo,
                                                 const TAVXPLMCSAServerObjectMap& serverDetails,
                                                 TAVXPLMCSARecordMap& commitRecords) const;

    // Gives each object the hash computed before the upload (which the receipt confirmed), so
    // that its record holds what the file holds, whatever the request or the server said, and
    // the size and time the file had before it was hashed, which its record is stamped with.
    // hashes: the computed ones (TakeComputedHashes), wherever they are held now.
    void TakeVerifiedHashes(const TAVXPLMCSALRDObjectDictionary& lrdObjects,
                            const TAVPLMCSAMD5Dictionary& hashes) const;

    // Lets go of the objects and of what was derived from them (hashes, paths), once the
    // records have taken what they need; the request document keeps what was written into it.
    void Release();

    const KORUnicodeString& GetProblem() const { return m_problem; }
    // The request's objects, read once by ParseCheckinExRequest.
    const TAVXPLMCSACADObjectList& GetObjects() const { return m_objects; }
    TAVXPLMCSACADObjectList& GetObjects() { return m_objects; }
    // cadid -> MD5 of the file as read before the upload (always computed: the upload is
    // checked against it even where the integration does not keep hash codes).
    const TAVPLMCSAMD5Dictionary& GetComputedHashes() const { return m_computedHashes; }
    // Hands them over (to the transfer, which checks the upload against them) instead of
    // a copy; none are left here.
    TAVPLMCSAMD5Dictionary TakeComputedHashes() {
        TAVPLMCSAMD5Dictionary hashes = std::move(m_computedHashes);
        m_computedHashes = TAVPLMCSAMD5Dictionary();
        return hashes;
    }
    // cadid -> local path of every file the request names (the only files ever uploaded).
    const KORStringDictionary& GetLocalPaths() const { return m_localPaths; }
    // Hands them over (to the ticket step, which checks the tickets against them and is the
    // last to read them) instead of a copy; none are left here.
    KORStringDictionary TakeLocalPaths() {
        KORStringDictionary paths = std::move(m_localPaths);
        m_localPaths = KORStringDictionary();
        return paths;
    }
    std::int64_t GetTotalBytes() const { return m_totalBytes; }

private:
    // Hashes the files of m_localPaths (paths: the same files, in request order).
    HRESULT validateFileAndComputeHashcode(const KORStringList& paths);
    // An object whose file the check-in sends: selected, with a stored folder and name.
    static bool IsIncluded(const TAVXPLMCSACADObject& object);

    TAVPLMCSACmdHdlr& m_handler;
    TAVXPLMCSACADObjectList m_objects;
    double m_version = 0; // the request's "version"
    KORUnicodeString m_problem;
    TAVPLMCSAMD5Dictionary m_computedHashes;
    KORStringDictionary m_localPaths;
    std::int64_t m_totalBytes = 0;
};
