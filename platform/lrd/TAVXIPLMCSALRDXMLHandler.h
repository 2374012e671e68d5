// Reads and writes single LRD record files.
#pragma once

#include "core/KORComponent.h"
#include "lrd/TAVXIPLMCSALRDObject.h"

class TAVXIPLMCSALRDXMLHandler : public virtual KORBaseUnknown {
    KOR_DECLARE_INTERFACE(TAVXIPLMCSALRDXMLHandler)
public:
    // Reads the record at lrdFilePath into a new object. S_OK with the object; S_FALSE and
    // no object when there is no record; E_FAIL and no object when the record is unreadable
    // (truncated, another version, malformed, too large).
    virtual HRESULT ReadLRDFile(const KORUnicodeString& lrdFilePath,
                                TAVXIPLMCSALRDObject_var& object) = 0;
    // Writes the object's record beside its CAD file (folder and file name of the object).
    // The records one handler writes share one look at each record folder: a handler is one
    // command's, used on one thread.
    virtual HRESULT WriteLRDFile(const TAVXIPLMCSALRDObject_var& object) = 0;
};

using TAVXIPLMCSALRDXMLHandler_var = KORVar<TAVXIPLMCSALRDXMLHandler>;
