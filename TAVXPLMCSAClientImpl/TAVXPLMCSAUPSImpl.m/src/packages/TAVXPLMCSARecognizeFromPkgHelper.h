// The work of "recognizeFromExchangePackage" for one command: hash the selected local files,
// then give each selected cadobject the "phid" of the package node it is. Ordinary files and
// families are recognised by path: the local file must be the package folder joined with the
// node's "relativefilepath" (whole paths, letter case ignored, either separator). Family items
// then go by their family (already recognised with the package family's phid) and "itemid",
// embedded components by their composer and "uuid". A "phid" already set is never replaced;
// cadobjects that are not selected take no part.
#pragma once

#include "host/KOROmxJson.h"
#include "host/TAVPLMCSAHost.h"

#include <vector>

class TAVXPLMCSARecognizeFromPkgHelper {
public:
    explicit TAVXPLMCSARecognizeFromPkgHelper(const TAVIPLMCSAGlobalConfigObject_var& gco);
    virtual ~TAVXPLMCSARecognizeFromPkgHelper() = default;

    HRESULT RecognizeFromPackage(const KORIDOMElement& root);
    HRESULT GetCadobjectElementList(const KORIDOMElement& root,
                                    std::vector<KORIDOMElement>& cadobjects);
    HRESULT ComputeHashCode(const std::vector<KORIDOMElement>& cadobjects,
                            KORStringDictionary& pathMap,
                            KORDictionary<KORIDOMElement>& elementMap);
    HRESULT UpdateWithRecognitionCriteria(const KOROmxJsonValue& mapping,
                                          KORStringDictionary& packagePhidMap);
    HRESULT RecognizeWithRelativeFilepath(const std::vector<KORIDOMElement>& cadobjects,
                                          const KORStringDictionary& pathMap,
                                          KORDictionary<KORIDOMElement>& elementMap,
                                          const KOROmxJsonArray& exportData);
    HRESULT RecognizeWithSpecificAttributes(const std::vector<KORIDOMElement>& cadobjects,
                                            KORDictionary<KORIDOMElement>& elementMap,
                                            const KOROmxJsonArray& exportData,
                                            const KORStringDictionary& packagePhidMap);
    bool IsFamilyMatch(const KORUnicodeString& packageFamilyId,
                       const KORStringDictionary& packagePhidMap, const KORIDOMElement& cadobject,
                       const KORDictionary<KORIDOMElement>& elementMap) const;
    bool IsComposerMatch(const KORUnicodeString& packageComposerId,
                         const KORStringDictionary& packagePhidMap, const KORIDOMElement& cadobject,
                         const KORDictionary<KORIDOMElement>& elementMap) const;

    KORIDOMElement GetResultElement() const { return m_result; }

    // The recognition rule of a node ("kestrelfamily", "kestrelfamilyitem", "ec", "regular").
    KORUnicodeString CheckFor(const KORUnicodeString& packageIntegration,
                              const KORUnicodeString& cadType) const;

private:
    bool IsOfKind(const KORUnicodeString& type, const char* kind) const;
    // Sets the phid of the cadobject unless it has one.
    static void Recognise(KORDictionary<KORIDOMElement>& elementMap, const KORUnicodeString& cadid,
                          const KORUnicodeString& phid);
    bool IsRelationMatch(const KORUnicodeString& packageId,
                         const KORStringDictionary& packagePhidMap, const KORIDOMElement& cadobject,
                         const KORDictionary<KORIDOMElement>& elementMap,
                         const char* attribute) const;

    KORIDOMElement m_result;
    TAVIPLMCSAGlobalConfigObject_var m_gco;
    KORUnicodeString m_packageFolder;
    // "checkfor" of every node, by entry and node, as the criteria set it.
    std::vector<std::vector<KORUnicodeString>> m_checkFor;
};
