// Recognition of the objects of a request against the local repository data, and the
// updates of that data around check-ins and downloads. Object lists are the first
// "cadobjectlist" element below the node given; each element child is one object
// ("cadobject": cadid, phid, type, dirname, filename, qvdirname, qvfilename, hashcode...).
#pragma once

#include "core/KORComponent.h"
#include "core/KORStringList.h"
#include "lrd/TAVXIPLMCSALRDObject.h"
#include "xml/KORIDOMElement.h"

class TAVXIPLMCSARecognitionHandler : public virtual KORBaseUnknown {
    KOR_DECLARE_INTERFACE(TAVXIPLMCSARecognitionHandler)
public:
    // Identifies every listed object against its record (each record read once) and writes
    // "status", "phid" (from the record when the element has none), "lrdhashcode" and
    // "lrdchangestamp" into its element; adds one LRD object per recognised element to
    // lrdObjectsByCadid. Fails (E_INVALIDARG) only for a null node.
    virtual HRESULT Recognize(const KORIDOMElement& node,
                              TAVXPLMCSALRDObjectDictionary& lrdObjectsByCadid) = 0;
    // Recognize for a caller that needs the statuses only: the same recognition, each record
    // read once and no file read that Recognize would not read, but it writes only "status"
    // (and "cadid" into an element without one) and builds no LRD objects. Fails
    // (E_INVALIDARG) only for a null node.
    virtual HRESULT RecognizeStatus(const KORIDOMElement& node) = 0;
    // Not provided by this library: E_NOTIMPL.
    virtual HRESULT RecognizeReserved() = 0;
    // Writes the records of the map's objects. When node holds an object list (a server
    // answer), only objects listed there (matched by cadid) are written, with the answer's
    // phid and type; the answer's hashcode only for an object without one (an object's hash
    // is what its caller verified: an answer's that differs is traced and not taken, one that
    // is not hex is ignored); the change stamp and size are the object's file state when the
    // caller handed one in (TAVXIPLMCSALRDObject::SetFileState), else the file's as it is now;
    // objects whose file is not on disk are skipped. Each record folder is looked at once. S_FALSE
    // and nothing written when the integration's local repository data is off. The first write
    // failure is returned.
    virtual HRESULT SaveLRDObjects(const KORIDOMElement& node,
                                   const TAVXPLMCSALRDObjectDictionary& lrdObjects) = 0;
    // SaveLRDObjects for a caller that needs the objects no more: each object's handle in the
    // map is let go of once its record is written or skipped (the keys stay), so that the
    // objects of a large pass go one by one instead of all at its end.
    virtual HRESULT SaveAndReleaseLRDObjects(const KORIDOMElement& node,
                                             TAVXPLMCSALRDObjectDictionary& lrdObjects) = 0;
    // Whether SaveLRDObjects could write the records of the map's objects (objects without a
    // file aside), looked at without writing anything (TAVXPLMCSALRDRecordFile::CheckWritable):
    // a caller checks before it changes anything elsewhere. S_OK; S_FALSE when the
    // integration's data is off; else the failure, with problem naming the object and place.
    virtual HRESULT CheckLRDObjectsWritable(const TAVXPLMCSALRDObjectDictionary& lrdObjects,
                                            KORUnicodeString& problem) = 0;
    // After a download: rewrites the records of the objects whose file is on disk, stamped as
    // SaveLRDObjects does. S_FALSE when the integration's data is off.
    virtual HRESULT PostDownloadLRDObjects(const TAVXPLMCSALRDObjectList& lrdObjects) = 0;
    // LRD objects built from a server answer's object list, keyed by phid (no disk access).
    virtual HRESULT GetLRDObjectsFromNode(const KORIDOMElement& node,
                                          TAVXPLMCSALRDObjectDictionary& lrdObjectsByPhid) = 0;
    // Writes "phid" (when empty), "lrdhashcode" and "lrdchangestamp" into the request's
    // objects found in the map (by cadid, else by phid).
    virtual HRESULT
    UpdateRequestFromLRDObjects(const KORIDOMElement& requestNode,
                                const TAVXPLMCSALRDObjectDictionary& lrdObjects) = 0;
    // Before a download: checks each object's location and sets its record path (cleared
    // for a refused name). Touches nothing on disk.
    virtual HRESULT PreDownloadLRDObjects(const TAVXPLMCSALRDObjectList& lrdObjects) = 0;
    // The records to rewrite for the request's objects: an object with cadid and phid whose
    // phid is in lrdObjectsByPhid (with the same cadid, when the map's object has one), whose
    // location is accepted and whose file is on disk goes to toUpdateByCadid with its flag
    // "TRUE" and the file state of that look at the file (SetFileState); every other
    // object's cadid goes to skippedCadids.
    virtual HRESULT GetLRDObjectsToUpdate(const KORIDOMElement& node,
                                          const TAVXPLMCSALRDObjectDictionary& lrdObjectsByPhid,
                                          TAVXPLMCSALRDObjectDictionary& toUpdateByCadid,
                                          KORStringList& skippedCadids) = 0;
    // Takes the request objects' locations into the map's objects (by cadid) and their hash
    // codes from streamInfo (cadid -> hash code of the transferred file).
    virtual HRESULT
    UpdateLRDObjectsWithStreamInfo(const KORIDOMElement& requestNode,
                                   const TAVXPLMCSALRDObjectDictionary& lrdObjectsByCadid,
                                   const KORStringDictionary& streamInfo) = 0;
    // Re-keys the map's objects by the request objects' cadids (matched by phid, and by
    // cadid when the object has one), taking the request's locations.
    virtual HRESULT GetCadidLRDMap(const KORIDOMElement& requestNode,
                                   const TAVXPLMCSALRDObjectDictionary& lrdObjectsByPhid,
                                   TAVXPLMCSALRDObjectDictionary& lrdObjectsByCadid) = 0;
    // As UpdateRequestFromLRDObjects, for the objects of a response.
    virtual HRESULT
    UpdateResponseFromLRDObjects(const KORIDOMElement& responseNode,
                                 const TAVXPLMCSALRDObjectDictionary& lrdObjects) = 0;
};

using TAVXIPLMCSARecognitionHandler_var = KORVar<TAVXIPLMCSARecognitionHandler>;
