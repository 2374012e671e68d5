// Reads the client compatibility statement installed with the client:
// <install folder>/reffiles/OMRAUPSCompatibility/OMRAClient_Compatibility_Info.xml.
#pragma once

#include "host/TAVPLMCSAHost.h"

class TAVXPLMCSACompatibilityInfo {
public:
    explicit TAVXPLMCSACompatibilityInfo(const KORUnicodeString& installFolder);
    virtual ~TAVXPLMCSACompatibilityInfo() = default;

    // The file's document element as XML text (no declaration, nothing outside the element).
    // A missing, empty or malformed file gives E_FAIL and an empty text; no DTD is read.
    HRESULT GetPLMCSACompatibilityInfo(KORUnicodeString& text) const;
    const KORUnicodeString& GetFilePath() const { return m_compatibilityFilePath; }

private:
    KORUnicodeString m_compatibilityFilePath;
    KORUnicodeString m_fileName = "OMRAClient_Compatibility_Info.xml";
    KORUnicodeString m_folderName = "OMRAUPSCompatibility";
    KORUnicodeString m_referenceFolderName = "reffiles";
};
