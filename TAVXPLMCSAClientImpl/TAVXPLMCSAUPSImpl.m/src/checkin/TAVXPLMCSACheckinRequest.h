// The check-in request and what the check-in derives from it: the per-object records, the
// files to upload with their sizes and MD5 hash codes, the recognition against the local
// repository data, and the commit records once tickets and server answer are known.
#pragma once

#include "host/TAVPLMCSAHost.h"
#include "host/TAVXIPLMCSARecognitionHandler.h"
#include "host/TAVXPLMCSACADObjectList.h"
#include "host/TAVXPLMCSATicketInfo.h"

#include <cstdint>

using TAVXPLMCSARecordMap = KORDictionary<KORStringDictionary>;

class TAVXPLMCSACheckinRequest {
public:
    explicit TAVXPLMCSACheckinRequest(TAVPLMCSACmdHdlr& handler) : m_handler(handler) {}

    // Reads the request into the object details map, checks that every file to check in
    // exists and can be read, and computes the MD5 hash codes. A request with an object
    // without cadid, a cadid given twice or a file that cannot be read fails with a message
    // naming it (GetProblem).
    HRESULT ParseCheckinExRequest(KORIDOMElement& root, TAVXPLMCSARecordMap& objectDetails);
    HRESULT RecognizeObjects(const KORIDOMElement& root, TAVXPLMCSALRDObjectDictionary& lrdObjects,
                             TAVXIPLMCSARecognitionHandler_var& handler);
    // One commit record per cadid that a ticket carries.
    HRESULT PrepareObjectDetailsAndTicketInfoMap(const TAVXPLMCSATicketInfo_var& ticketInfo,
                                                 const TAVXPLMCSARecordMap& serverDetails,
                                                 TAVXPLMCSARecordMap objectDetails,
                                                 TAVXPLMCSARecordMap& commitRecords);

    // Gives each object the hash computed before the upload (which the receipt confirmed), so
    // that its record holds what the file holds, whatever the request or the server said.
    void TakeVerifiedHashes(const TAVXPLMCSALRDObjectDictionary& lrdObjects) const;

    const KORUnicodeString& GetProblem() const { return m_problem; }
    // cadid -> MD5 of the file as read before the upload (always computed: the upload is
    // checked against it even where the integration does not keep hash codes).
    const KORStringDictionary& GetComputedHashes() const { return m_computedHashes; }
    // cadid -> local path of every file the request names (the only files ever uploaded).
    const KORStringDictionary& GetLocalPaths() const { return m_localPaths; }
    std::int64_t GetTotalBytes() const { return m_totalBytes; }

private:
    HRESULT validateFileAndComputeHashcode(const KORStringList& paths,
                                           const KORStringDictionary& cadidToPath,
                                           TAVXPLMCSARecordMap& objectDetails);
    // An object whose file the check-in sends: selected, with a stored folder and name.
    static bool IsIncluded(const TAVXPLMCSACADObject& object);

    TAVPLMCSACmdHdlr& m_handler;
    TAVXPLMCSACADObjectList m_objects;
    KORUnicodeString m_problem;
    KORStringDictionary m_computedHashes;
    KORStringDictionary m_localPaths;
    std::int64_t m_totalBytes = 0;
};
