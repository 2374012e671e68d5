// "synclocalrecognition": brings the local repository data of the objects open in a CAD
// session in step with the platform. Recognises the objects, asks the platform for their
// details ("getLRDDetails"), rewrites the records of the request's objects that the answer
// names (matched by cadid and phid, at their checked local paths) and answers the platform's
// attributes per object. A failed recognition, a failed server call or an answer that is not
// successful writes no record.
#pragma once

#include "recognition/TAVXPLMCSARecognitionCmdHdlr.h"

class TAVXPLMCSASyncLocalRecognizationCmdHdlr : public TAVXPLMCSARecognitionCmdHdlr {
    KOR_DECLARE_COMPONENT(TAVXPLMCSASyncLocalRecognizationCmdHdlr)
public:
    TAVXPLMCSASyncLocalRecognizationCmdHdlr();

    HRESULT InitServerRequest() override;
    HRESULT ExecuteCommand() override;

    // Per physical id: the attributes of one object of the answer, for the integration.
    using AttributeTables = KORDictionary<KORStringDictionary>;

private:
    HRESULT HandleSyncLocalRecognition();
    HRESULT FilterPsAndNonPsObjects(KORStringList& nonPsCadids, const KORIDOMElement& answer);
    HRESULT UpdateLRDObjects(const TAVXIPLMCSARecognitionHandler_var& handler,
                             const KORStringList& nonPsCadids, const KORIDOMElement& answer,
                             TAVXPLMCSALRDObjectDictionary& toUpdate,
                             const TAVXPLMCSALRDObjectDictionary& byPhid);
    HRESULT CreateSuccessResponse(const KORIDOMElement& requestRoot, const KORIDOMElement& answer);
    HRESULT SetCadAttributesForResponse(const KORIDOMElement& answer, KORStringList& phids,
                                        AttributeTables& tables);
    HRESULT FilterPhidsAndCreateCadObjectNode(const KORUnicodeString& phid,
                                              const KORUnicodeString& cadid,
                                              const AttributeTables& tables, KORIDOMElement& list);
    // Publishes the answer built for the integration (the base's slot stays as it is).
    using TAVPLMCSACmdHdlr::ProcessServerResponse;
    HRESULT ProcessServerResponse(const KORIDOMDocument& answer);
    bool IsLRDOff() const;
};
