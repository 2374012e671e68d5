// The outline scan that finds the root's children in a text without building its document:
// the shapes it reads (with the exact ranges of the children) and those it leaves to a parse.
#include "xml/KORXMLRootScan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// When read is false the scan must decline the text; the fields after it stay empty and are not
// compared.
struct Case {
    const char* name;
    std::string text;
    bool read;
    std::string root;
    bool rootEmpty;
    // Each child's whole text, as the ranges cut it out.
    std::vector<std::string> children;
};

TEST(KORXMLRootScanTest, ReadsTheRootAndTheRangesOfItsChildren) {
    // The readable cases hide markup where a plain search would go wrong: a tag in a comment, a
    // '>' in a quoted value, an end tag in CDATA, and an info inside an info, which needs the
    // depth counted.
    const std::vector<Case> cases = {
        {"children",
         "<response state=\"S\"><info><a x=\"1\"/><b>t</b></info><commanddata>{}"
         "</commanddata></response>",
         true,
         "response",
         false,
         {"<info><a x=\"1\"/><b>t</b></info>", "<commanddata>{}</commanddata>"}},
        {"prolog and comments",
         "<?xml version=\"1.0\"?>\n<!-- c --><r>\n <e/> <!-- <x> --> <f a='>'></f ></r>\n",
         true,
         "r",
         false,
         {"<e/>", "<f a='>'></f >"}},
        {"empty root", "<response state=\"S\"/>", true, "response", true, {}},
        {"cdata with markup",
         "<r><c><![CDATA[</c><d>]]></c></r>",
         true,
         "r",
         false,
         {"<c><![CDATA[</c><d>]]></c>"}},
        {"nested same name",
         "<r><info><info/><info>x</info></info></r>",
         true,
         "r",
         false,
         {"<info><info/><info>x</info></info>"}},
        {"quoted slash", "<r><e a=\"/\">x</e></r>", true, "r", false, {"<e a=\"/\">x</e>"}},
        {"doctype", "<!DOCTYPE r><r/>", false, "", false, {}},
        {"cut", "<r><info>", false, "", false, {}},
        {"cut tag", "<r><info a=\"x", false, "", false, {}},
        {"wrong end", "<r><a></b></r>", false, "", false, {}},
        {"two roots", "<r/><r/>", false, "", false, {}},
        {"text beside", "x<r/>", false, "", false, {}},
        {"cdata outside", "<![CDATA[x]]><r/>", false, "", false, {}},
        {"open comment", "<r><!-- </r>", false, "", false, {}},
        {"no root", "  ", false, "", false, {}},
        {"lt in tag", "<r><a <b/></r>", false, "", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KORXMLRootScan scan;
        ASSERT_EQ(scan.Read(c.text), c.read);
        if (!c.read) {
            continue;
        }
        EXPECT_EQ(scan.GetRootName(), c.root);
        EXPECT_EQ(scan.IsRootEmpty(), c.rootEmpty);
        // Finds the root's start tag and the first '>' after it, which holds because no root here
        // has a '>' in an attribute. For "<r><c>" that is index 2, so the tag ends at 3; for an
        // empty root the position lies behind "/>".
        const std::size_t tagEnd = c.text.find('>', c.text.find("<" + c.root)) + 1;
        EXPECT_EQ(scan.GetRootTagEnd(), tagEnd);
        std::vector<std::string> children;
        for (const KORXMLRootScan::Child& child : scan.GetChildren()) {
            // A range starts at the child's '<' and ends one past its last '>'. In the quoted
            // slash case it is 3 to 17, which cuts out 14 characters.
            children.push_back(c.text.substr(child.begin, child.end - child.begin));
            // The name follows directly after the '<', hence the offset of 1.
            EXPECT_EQ(children.back().substr(1, child.name.size()), child.name);
        }
        EXPECT_EQ(children, c.children);
    }
}

} // namespace
