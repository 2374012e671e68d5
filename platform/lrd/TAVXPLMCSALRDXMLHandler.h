// The record file handler of one integration's configuration. It is meant for one command: the
// records it writes share one writer, so each record folder is looked at once.
#pragma once

#include "framework/TAVIPLMCSAGlobalConfigObject.h"
#include "lrd/TAVXIPLMCSALRDXMLHandler.h"
#include "lrd/TAVXPLMCSALRDRecordWriter.h"

class TAVXPLMCSALRDXMLHandler : public TAVXIPLMCSALRDXMLHandler {
    KOR_DECLARE_COMPONENT(TAVXPLMCSALRDXMLHandler)
public:
    TAVXPLMCSALRDXMLHandler() = default;

    HRESULT ReadLRDFile(const KORUnicodeString& lrdFilePath,
                        TAVXIPLMCSALRDObject_var& object) override;
    HRESULT WriteLRDFile(const TAVXIPLMCSALRDObject_var& object) override;

    // The configuration may be null; it adds the type kinds of the record's type on read.
    void SetGlobalConfig(const TAVIPLMCSAGlobalConfigObject_var& gco) { m_gco = gco; }

private:
    TAVIPLMCSAGlobalConfigObject_var m_gco;
    TAVXPLMCSALRDRecordWriter m_writer;
};
