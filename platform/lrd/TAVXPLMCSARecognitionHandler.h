// The library's recognition handler: one integration, its configuration (may be null) and
// the client context (for the integrations whose local repository data is off).
#pragma once

#include "framework/TAVIPLMCSAClientContext.h"
#include "lrd/TAVXIPLMCSARecognitionHandler.h"

#include <string>
#include <unordered_set>

class TAVPLMCSAClientTraceStep;

class TAVXPLMCSALRDRecordWriter;

class TAVXPLMCSARecognitionHandler : public TAVXIPLMCSARecognitionHandler {
    KOR_DECLARE_COMPONENT(TAVXPLMCSARecognitionHandler)
public:
    TAVXPLMCSARecognitionHandler() = default;
    void Initialize(const TAVIPLMCSAClientContext_var& clientContext,
                    const KORUnicodeString& integrationName,
                    const TAVIPLMCSAGlobalConfigObject_var& gco);

    HRESULT Recognize(const KORIDOMElement& node,
                      TAVXPLMCSALRDObjectDictionary& lrdObjectsByCadid) override;
    HRESULT RecognizeStatus(const KORIDOMElement& node) override;
    HRESULT RecognizeReserved() override { return E_NOTIMPL; }
    HRESULT SaveLRDObjects(const KORIDOMElement& node,
                           const TAVXPLMCSALRDObjectDictionary& lrdObjects) override;
    HRESULT SaveAndReleaseLRDObjects(const KORIDOMElement& node,
                                     TAVXPLMCSALRDObjectDictionary& lrdObjects) override;
    HRESULT CheckLRDObjectsWritable(const TAVXPLMCSALRDObjectDictionary& lrdObjects,
                                    KORUnicodeString& problem) override;
    HRESULT PostDownloadLRDObjects(const TAVXPLMCSALRDObjectList& lrdObjects) override;
    HRESULT GetLRDObjectsFromNode(const KORIDOMElement& node,
                                  TAVXPLMCSALRDObjectDictionary& lrdObjectsByPhid) override;
    HRESULT UpdateRequestFromLRDObjects(const KORIDOMElement& requestNode,
                                        const TAVXPLMCSALRDObjectDictionary& lrdObjects) override;
    HRESULT PreDownloadLRDObjects(const TAVXPLMCSALRDObjectList& lrdObjects) override;
    HRESULT GetLRDObjectsToUpdate(const KORIDOMElement& node,
                                  const TAVXPLMCSALRDObjectDictionary& lrdObjectsByPhid,
                                  TAVXPLMCSALRDObjectDictionary& toUpdateByCadid,
                                  KORStringList& skippedCadids) override;
    HRESULT UpdateLRDObjectsWithStreamInfo(const KORIDOMElement& requestNode,
                                           const TAVXPLMCSALRDObjectDictionary& lrdObjectsByCadid,
                                           const KORStringDictionary& streamInfo) override;
    HRESULT GetCadidLRDMap(const KORIDOMElement& requestNode,
                           const TAVXPLMCSALRDObjectDictionary& lrdObjectsByPhid,
                           TAVXPLMCSALRDObjectDictionary& lrdObjectsByCadid) override;
    HRESULT UpdateResponseFromLRDObjects(const KORIDOMElement& responseNode,
                                         const TAVXPLMCSALRDObjectDictionary& lrdObjects) override;

    // True when the client context lists this integration (letter case ignored) among those
    // whose local repository data is off.
    bool IsLRDDisabled() const;

private:
    // Recognize, and RecognizeStatus when byCadid is null (no LRD objects built).
    HRESULT RecognizeList(const KORIDOMElement& node, TAVXPLMCSALRDObjectDictionary* byCadid);
    bool IsWithoutFile(const KORUnicodeString& type) const;
    bool IsWithoutFile(const TAVXIPLMCSALRDObject_var& object) const;
    // Writes the record of object with the file's change stamp and size: the file state the
    // caller handed in with the object (then forgotten), else the file's as it is now.
    // S_FALSE when the file is not on disk (nothing written).
    HRESULT WriteWithCurrentStamp(const TAVXIPLMCSALRDObject_var& object,
                                  TAVXPLMCSALRDRecordWriter& writer) const;
    // SaveLRDObjects over a map, its handles let go of as they are written when it is not
    // const (SaveAndReleaseLRDObjects).
    template <class Dictionary>
    HRESULT SaveRecords(const KORIDOMElement& node, Dictionary& lrdObjects,
                        TAVPLMCSAClientTraceStep& step);
    HRESULT UpdateNodeFromLRDObjects(const KORIDOMElement& node,
                                     const TAVXPLMCSALRDObjectDictionary& lrdObjects) const;

    TAVIPLMCSAClientContext_var m_clientContext;
    KORUnicodeString m_integrationName;
    TAVIPLMCSAGlobalConfigObject_var m_gco;
    std::unordered_set<std::string> m_typesWithoutFile;
};
