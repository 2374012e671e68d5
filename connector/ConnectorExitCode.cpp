#include "ConnectorExitCode.h"

#include "xml/KORIXMLDOMDocumentBuilder.h"

#include <string_view>

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The document element's start tag closed as an empty element (<response result=".."/>),
// or empty when the text does not begin with one after a declaration, comments and blanks.
std::string RootStartTag(std::string_view text) {
    std::size_t at = 0;
    for (;;) {
        while (at < text.size() && IsBlank(text[at])) {
            ++at;
        }
        if (text.substr(at).starts_with("<?")) {
            at = text.find("?>", at);
        } else if (text.substr(at).starts_with("<!--")) {
            at = text.find("-->", at);
        } else {
            break;
        }
        if (at == std::string_view::npos) {
            return {};
        }
        at += 2;
    }
    if (at >= text.size() || text[at] != '<' || text.substr(at).starts_with("<!")) {
        return {};
    }
    char quote = 0;
    for (std::size_t i = at + 1; i < text.size(); ++i) {
        const char c = text[i];
        if (quote != 0) {
            quote = c == quote ? 0 : quote;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            std::string tag(text.substr(at, i - at));
            return tag + (tag.ends_with("/") ? ">" : "/>");
        }
    }
    return {};
}

} // namespace

int ConnectorExitCode::ForResponse(const std::string& responseText, HRESULT result,
                                   std::string& problem) {
    KORIXMLDOMDocumentBuilder builder;
    KORIDOMDocument document;
    // A success is told by the document element alone: a large answer is not parsed again
    // (it is the connector's own serialisation). Anything else is read in full.
    if (SUCCEEDED(result)) {
        const std::string tag = RootStartTag(responseText);
        if (!tag.empty() && SUCCEEDED(builder.Parse(tag, document))) {
            const KORUnicodeString outcome = document.GetDocumentElement().GetAttribute("result");
            if (outcome == "success" || outcome == "request") {
                return Success;
            }
        }
    }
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
