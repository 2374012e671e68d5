#include "ConnectorExitCode.h"

#include "xml/KORIXMLDOMDocumentBuilder.h"

int ConnectorExitCode::ForResponse(const std::string& responseText, HRESULT result,
                                   std::string& problem) {
    KORIXMLDOMDocumentBuilder builder;
    KORIDOMDocument document;
    if (FAILED(builder.Parse(responseText, document)) || document.GetDocumentElement().IsNull()) {
        problem = "the response is not readable XML";
        return Failure;
    }
    const KORIDOMElement root = document.GetDocumentElement();
    const KORUnicodeString outcome = root.GetAttribute("result");
    // "request": the command stopped at a question for the user (a size or overwrite warning
    // of a check-out); the follow-up command carries the answer. Nothing failed.
    if ((outcome == "success" || outcome == "request") && SUCCEEDED(result)) {
        return Success;
    }
    if (outcome == "success" || outcome == "request" || outcome == "failure") {
        problem = root.GetFirstChildElement("error").IsNull()
                      ? std::string()
                      : root.GetFirstChildElement("error").GetTextContent().str();
        return Failure;
    }
    problem = "the response names no result";
    return Failure;
}
