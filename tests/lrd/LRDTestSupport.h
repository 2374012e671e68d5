// Shared pieces of the local repository tests: a client context, a configuration with a
// type without file, request documents and CAD files in a temporary folder.
#pragma once

#include "framework/TAVIPLMCSAGlobalConfigObject.h"
#include "framework/TAVPLMCSAClientContextAdapter.h"
#include "lrd/TAVXPLMCSARecognitionFactory.h"
#include "support/TestTempDir.h"
#include "xml/KORIXMLDOMDocumentBuilder.h"

#include <gtest/gtest.h>

#include <string>

// A parse failure is reported together with the text that caused it, but the check does not end
// the test: the document is returned as it stands and the caller goes on.
inline KORIDOMDocument ParseXml(const std::string& text) {
    KORIXMLDOMDocumentBuilder builder;
    KORIDOMDocument document;
    EXPECT_EQ(builder.Parse(text, document), S_OK) << text;
    return document;
}

// Builds a new configuration on each call, so a test that changes one does not affect the next.
inline TAVIPLMCSAGlobalConfigObject_var MakeGco() {
    const KORIDOMDocument config =
        ParseXml("<globalconfig integration=\"KESTREL\"><typekind "
                 "name=\"TYPE_OBJECT_WITHOUT_FILE\"><type>Drawing Set</type></typekind>"
                 "</globalconfig>");
    TAVIPLMCSAGlobalConfigObject_var gco(new TAVIPLMCSAGlobalConfigObject());
    EXPECT_EQ(gco->Initialize(config.GetDocumentElement()), S_OK);
    return gco;
}

inline TAVIPLMCSAClientContext_var MakeContext() {
    return TAVIPLMCSAClientContext_var(new TAVPLMCSAClientContextAdapter());
}

// The default integration is the one MakeGco writes into its configuration; a test that passes
// another name gets a handler whose integration differs from the configuration's.
inline TAVXIPLMCSARecognitionHandler_var
MakeHandler(const TAVIPLMCSAClientContext_var& context,
            const KORUnicodeString& integration = "KESTREL") {
    TAVXPLMCSARecognitionFactory factory(context);
    TAVXIPLMCSARecognitionHandler_var handler;
    EXPECT_EQ(factory.GetRecognitionHandler(integration, MakeGco(), KORIDOMElement(), handler),
              S_OK);
    return handler;
}

// One cadobject element.
inline std::string CadObject(const std::string& cadid, const std::string& folder,
                             const std::string& file, const std::string& extra = {}) {
    // The values go in unescaped, so a quote, "<" or "&" in them would break the XML. An empty
    // argument still writes its attribute, as dirname="", and extra must hold whole attributes
    // such as lockedby="u".
    return "<cadobject cadid=\"" + cadid + "\" type=\"Part\" dirname=\"" + folder +
           "\" filename=\"" + file + "\" " + extra + "/>";
}

inline std::string Request(const std::string& objects) {
    return "<command cname=\"checkinEx\"><cadobjectlist>" + objects + "</cadobjectlist></command>";
}

// The first match in document order wins; without a match the result is an empty element, so a
// following GetAttribute check does not name the missing cadid.
inline KORIDOMElement FindObject(const KORIDOMDocument& document, const std::string& cadid) {
    for (const auto& element : document.GetDocumentElement().GetElementsByTagName("cadobject")) {
        if (element.GetAttribute("cadid") == cadid) {
            return element;
        }
    }
    return {};
}
