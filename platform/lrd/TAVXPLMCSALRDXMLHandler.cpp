/*
 * Reads and writes single record files and traces both. A read fills a fresh object and hands it
 * out once the configuration has completed its type kinds; a write goes through the member writer,
 * which holds its open folders and text buffer from one write to the next.
 */
#include "lrd/TAVXPLMCSALRDXMLHandler.h"

#include "core/TAVPLMCSAClientTrace.h"
#include "core/TAVPLMCSAClientTraceStep.h"
#include "core/TAVPLMCSAFramework.h"
#include "lrd/TAVXPLMCSALRDConstants.h"
#include "lrd/TAVXPLMCSALRDObject.h"
#include "lrd/TAVXPLMCSALRDRecordFile.h"

TAVPLMCSA_TRACE_CHANNELS()

KOR_IMPLEMENT_COMPONENT(TAVXPLMCSALRDXMLHandler, TAVXIPLMCSALRDXMLHandler, TAVPLMCSA_HOST_FRAMEWORK)
KOR_REGISTER_COMPONENT(TAVXPLMCSALRDXMLHandler, TAVXIPLMCSALRDXMLHandler)

HRESULT TAVXPLMCSALRDXMLHandler::ReadLRDFile(const KORUnicodeString& lrdFilePath,
                                             TAVXIPLMCSALRDObject_var& object) {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "TAVXPLMCSALRDXMLHandler::ReadLRDFile");
    object.Reset();
    if (lrdFilePath.IsEmpty()) {
        step.Trace(" Failed: no LRD file path.");
        return step.Return(E_INVALIDARG);
    }
    TAVXIPLMCSALRDObject_var read = TAVXPLMCSALRDObject::Create();
    const HRESULT hr = TAVXPLMCSALRDRecordFile::Read(lrdFilePath, read);
    // A success code other than S_OK also ends the read here, with object left empty.
    if (hr != S_OK) {
        return step.Return(hr);
    }
    // The kind is added when the configuration gives it to the record's type and the record does
    // not list it yet, so it is not doubled.
    if (m_gco && !read->GetType().IsEmpty() &&
        m_gco->IsTypeOfKind(read->GetType(), TAVXPLMCSALRDConstants::TypeObjectWithoutFile) &&
        !read->HasTypeKind(TAVXPLMCSALRDConstants::TypeObjectWithoutFile)) {
        KORStringList kinds = read->GetTypeKinds();
        kinds.Append(TAVXPLMCSALRDConstants::TypeObjectWithoutFile);
        read->SetTypeKinds(kinds);
    }
    object = read;
    return step.Return(S_OK);
}

HRESULT TAVXPLMCSALRDXMLHandler::WriteLRDFile(const TAVXIPLMCSALRDObject_var& object) {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "TAVXPLMCSALRDXMLHandler::WriteLRDFile");
    return step.Return(m_writer.Write(object));
}
