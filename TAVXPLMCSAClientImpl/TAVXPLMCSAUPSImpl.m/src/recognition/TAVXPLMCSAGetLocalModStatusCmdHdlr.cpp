/*
 * Runs the status recognition on the request and copies the cadid and status of the listed objects
 * into an answer. ExecuteCommand gets a recognition handler for the integration of the client
 * context, lets it work on the request tree and then reads the list back from that same tree.
 * CreateResponseContent builds either kind of answer, success or failure, and writes it out.
 */
#include "recognition/TAVXPLMCSAGetLocalModStatusCmdHdlr.h"

#include "host/TAVXPLMCSARecognitionFactory.h"

#include <array>
#include <string_view>

TAVPLMCSA_TRACE_CHANNELS()

KOR_IMPLEMENT_COMPONENT(TAVXPLMCSAGetLocalModStatusCmdHdlr, TAVXPLMCSAAdapterCmdHdlr,
                        TAVXPLMCSA_FRAMEWORK)
KOR_REGISTER_COMPONENT(TAVXPLMCSAGetLocalModStatusCmdHdlr, TAVIPLMCSACmdHdlr)

namespace {
// The message put into the failure answers that ExecuteCommand writes.
constexpr const char* kFailure = " Failed in getting local modification status.";
}

HRESULT TAVXPLMCSAGetLocalModStatusCmdHdlr::ExecuteCommand() {
    TAVPLMCSAClientTraceStep step(g_traceDetails,
                                  "TAVXPLMCSAGetLocalModStatusCmdHdlr::ExecuteCommand");
    // Returns without writing an answer, since CreateResponseContent makes the same check and
    // would be refused too.
    if (FAILED(CheckObjects())) {
        step.Trace(" Invalid Arguments!!");
        return step.Return(E_INVALIDARG);
    }
    step.Trace(" Started processing for object recognition.");
    const KORIDOMElement root = m_request->GetRootElement();
    if (root.IsNull()) {
        step.Trace(" Failed in GetDocumentElement.");
        return step.Return(CreateResponseContent({}, false, kFailure));
    }
    const TAVXPLMCSARecognitionFactory factory(m_clientContext);
    const KORUnicodeString integration = m_clientContext->GetIntegrationName();
    TAVXIPLMCSARecognitionHandler_var recognition;
    HRESULT hr = factory.GetRecognitionHandler(
        integration, m_clientContext->GetGCODetails(integration), root, recognition);
    if (FAILED(hr) || !recognition) {
        step.Trace(" Failed in GetRecognitionHandler");
        const HRESULT written = CreateResponseContent({}, false, kFailure);
        // Keeps the most telling code: the factory's own failure first, then a failure to write
        // the answer, and E_FAIL otherwise. If the factory returns S_OK with an empty handler and
        // the answer is written, the result is still E_FAIL.
        return step.Return(FAILED(hr) ? hr : (FAILED(written) ? written : E_FAIL));
    }
    // The statuses are all this command answers: no LRD objects are built.
    hr = recognition->RecognizeStatus(root);
    if (FAILED(hr)) {
        // Statuses the request may carry are not this recognition's: no answer from them.
        step.Trace(" Failed in RecognizeStatus");
        // The result of writing the answer is not looked at, so the caller receives the code of
        // the recognition itself.
        CreateResponseContent({}, false, kFailure);
        return step.Return(hr);
    }
    step.Trace(" Completed processing for object recognition.");
    // RecognizeStatus gets only the root and returns only a code, so the statuses are read back
    // from the request tree after it has run.
    const KORIDOMElement list =
        root.GetTagName() == "cadobjectlist" ? root : root.FindFirstDescendant("cadobjectlist");
    hr = list.IsNull() ? CreateResponseContent({}, false, kFailure)
                       : CreateResponseContent(list, true, {});
    if (FAILED(hr)) {
        step.Trace(" Failed in CreateResponseContent ");
        return step.Return(E_FAIL);
    }
    // Without a list the failure answer has been written successfully at this point, yet the
    // command still has to report a failure.
    return step.Return(list.IsNull() ? E_FAIL : hr);
}

// The list is read only when success is true, which is why failure calls can pass an empty
// element. The message is used only in the failure answer.
HRESULT TAVXPLMCSAGetLocalModStatusCmdHdlr::CreateResponseContent(const KORIDOMElement& list,
                                                                  bool success,
                                                                  const KORUnicodeString& message) {
    TAVPLMCSAClientTraceStep step(g_traceDetails,
                                  "TAVXPLMCSAGetLocalModStatusCmdHdlr::CreateResponseContent");
    if (FAILED(CheckObjects())) {
        step.Trace(" Invalid Arguments!!");
        return step.Return(E_INVALIDARG);
    }
    HRESULT hr = S_OK;
    if (!success) {
        hr = CreateFailureResponseContent(message, "", false);
        if (FAILED(hr)) {
            step.Trace(" Failed in TAVPLMCSACmdHdlr::CreateFailureResponseContent.");
            return step.Return(hr);
        }
    } else {
        // Each step runs only if the one before it succeeded, so hr keeps the first failure.
        // "info" has to be added first because the call for "cadobjectlist" names it.
        hr = CreateSuccessResponseContent(false, "");
        KORIDOMElement added;
        if (SUCCEEDED(hr)) {
            hr = AddTagToResponseContent("info", added, "", "", "");
        }
        KORIDOMElement objects;
        if (SUCCEEDED(hr)) {
            hr = AddTagToResponseContent("cadobjectlist", objects, "info", "", "");
        }
        if (FAILED(hr) || objects.IsNull()) {
            step.Trace(" Failed in TAVPLMCSACmdHdlr::AddTagToResponseContent.");
            return step.Return(FAILED(hr) ? hr : E_FAIL);
        }
        // Visits the child elements in order and writes one "cadobject" for each, whatever the tag
        // name of the child.
        for (KORIDOMElement object = list.GetFirstChildElement(); !object.IsNull();
             object.MoveToNextSiblingElement()) {
            KORIDOMElement out = objects.AppendNewElement("cadobject");
            if (out.IsNull()) {
                step.Trace(" Failed in TAVPLMCSACmdHdlr::AddTagToResponseContent.");
                return step.Return(E_FAIL);
            }
            // Both attributes in one walk over the object's attributes.
            static constexpr std::string_view names[] = {"cadid", "status"};
            // Positions follow the names array: values[0] is the cadid and values[1] the status.
            // The views own no text, so they are used up before the loop moves to the next object.
            std::array<std::string_view, 2> values{};
            object.GetAttributeViews(names, values);
            // A failure to set either attribute is traced only; the object stays in the answer and
            // the loop goes on.
            if (FAILED(out.SetAttribute("cadid", values[0]))) {
                step.Trace(" Failed in SetAttribute.");
            }
            if (FAILED(out.SetAttribute("status", values[1]))) {
                step.Trace(" Failed in SetAttribute.");
            }
        }
    }
    KORUnicodeString text;
    hr = WriteResponseContent(text);
    if (FAILED(hr)) {
        step.Trace(" Failed in TAVPLMCSACmdHdlr::WriteResponseContent.");
    }
    return step.Return(hr);
}
