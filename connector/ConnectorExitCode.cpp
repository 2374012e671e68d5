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
    if (outcome == "success" && SUCCEEDED(result)) {
        return Success;
    }
    if (outcome == "success" || outcome == "failure") {
        problem = root.GetFirstChildElement("error").IsNull()
                      ? std::string()
                      : root.GetFirstChildElement("error").GetTextContent().str();
        return Failure;
    }
    problem = "the response names no result";
    return Failure;
}
