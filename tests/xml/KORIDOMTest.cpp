/*
 * Checks how XML text is parsed into documents, changed through node handles and written back as
 * text. Most tests build a document with MustParse or Create, act on it through handles, then
 * compare the written text or parse it again and look at the result, so parser and serialiser
 * check each other. Handles share ownership of their document, and several tests let the document
 * variable go out of scope or replace its root to prove that. Failures are expected as negative
 * HRESULTs or null handles, with the reason held by the builder that parsed.
 */
#include "support/TestTempDir.h"
#include "xml/KORIXMLDOMDocumentBuilder.h"
#include "xml/KORXMLCharacters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A failed parse is recorded with EXPECT, which does not stop the caller: it goes on with whatever
// document Parse left. The builder is gone on return, so the document must not depend on it.
KORIDOMDocument MustParse(const std::string& text) {
    KORIXMLDOMDocumentBuilder builder;
    KORIDOMDocument document;
    EXPECT_EQ(builder.Parse(text, document), S_OK) << builder.GetLastError().str();
    return document;
}

// Uses the default options of Serialize, so compare its result only with text written the same
// way.
std::string Serialized(const KORIDOMDocument& document) {
    KORUnicodeString text;
    EXPECT_EQ(document.Serialize(text), S_OK);
    return text.str();
}

TEST(KORIXMLDOMDocumentBuilder, RefusesDocumentTypeAndEntityDeclarations) {
    const struct {
        const char* what;
        const char* text;
    } cases[] = {
        {"external entity",
         "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
         "<r>&x;</r>"},
        {"internal entity expansion",
         "<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;\">]><r>&b;</r>"},
        {"external DTD", "<!DOCTYPE r SYSTEM \"http://evil.example/x.dtd\"><r/>"},
        {"public DTD", "<!DOCTYPE r PUBLIC \"-//X//DTD X//EN\" \"x.dtd\"><r/>"},
        {"bare DOCTYPE", "<!DOCTYPE r><r/>"},
        {"DOCTYPE after a comment", "<!-- c --><!DOCTYPE r><r/>"},
        {"DOCTYPE inside the root", "<r><!DOCTYPE x></r>"},
        {"entity declaration without DOCTYPE", "<!ENTITY x \"y\"><r/>"},
        {"entity declaration inside the root", "<r><!ENTITY x \"y\"></r>"},
    };
    // Each text is parsed into a document that already holds an element. This shows both that the
    // text is refused and that the refusal does not overwrite the caller's document.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KORIXMLDOMDocumentBuilder builder;
        KORIDOMDocument document = MustParse("<kept/>");
        // Failed HRESULTs are negative, so this accepts whatever error code the builder chooses.
        EXPECT_LT(builder.Parse(c.text, document), 0);
        EXPECT_FALSE(builder.GetLastError().IsEmpty());
        EXPECT_EQ(document.GetDocumentElement().GetTagName(), "kept")
            << "a refused text leaves the caller's document alone";
    }

    // The same holds for files, and the reason names the declaration.
    TestTempDir dir;
    ASSERT_TRUE(dir.IsValid());
    // Reuses the external entity case, so the file path is held to the same rule as text in
    // memory.
    TestTempDir::WriteText(dir.Path("Request.xml"), cases[0].text);
    KORIXMLDOMDocumentBuilder builder;
    KORIDOMDocument document;
    EXPECT_LT(builder.ParseFile(dir.Path("Request.xml"), document), 0);
    EXPECT_TRUE(builder.GetLastError().Contains("document type")) << builder.GetLastError().str();
    // The document was null before the call, and a refused file must not leave a partly built tree
    // in it.
    EXPECT_TRUE(document.IsNull());
}

TEST(KORIXMLDOMDocumentBuilder, MalformedOrEmptyInputFailsWithAReason) {
    // The elements are std::string because the last case has a NUL inside. Its length is given as
    // 8 (3 for the start tag, 1 for the NUL, 4 for the end tag); built from the plain literal it
    // would stop after the start tag and repeat an earlier case.
    const std::string cases[] = {
        "",          "   \n",   "<!-- only a comment -->", "<?xml version=\"1.0\"?>",
        "<r>",       "<r></s>", "<r a=\"1></r>",           "<r a=1/>",
        "just text", "<1r/>",   "<r><![CDATA[open</r>",    std::string("<r>\0</r>", 8),
    };
    for (const auto& text : cases) {
        // PrintToString quotes and escapes the text, so the empty, blank and NUL cases can be told
        // apart in a failure message.
        SCOPED_TRACE(testing::PrintToString(text));
        KORIXMLDOMDocumentBuilder builder;
        KORIDOMDocument document;
        EXPECT_LT(builder.Parse(text, document), 0);
        EXPECT_FALSE(builder.GetLastError().IsEmpty());
        EXPECT_TRUE(document.IsNull());
    }

    // The reason carries no document content.
    KORIXMLDOMDocumentBuilder builder;
    KORIDOMDocument document;
    // The value has no closing quote, so the error lies within the secret itself, where a message
    // quoting the nearby text would reveal it.
    EXPECT_LT(builder.Parse("<r password=\"Hunter2Secret></r>", document), 0);
    EXPECT_FALSE(builder.GetLastError().Contains("Hunter2Secret"));

    // Size limit and files.
    KORIXMLDOMDocumentBuilder small(16);
    // The limit is 16 and the whole text has 23 bytes: 16 of content and 7 of tags.
    EXPECT_LT(small.Parse("<r>0123456789abcdef</r>", document), 0);
    EXPECT_FALSE(small.GetLastError().IsEmpty());
    EXPECT_LT(builder.ParseFile("/nonexistent/Request.xml", document), 0);
    EXPECT_FALSE(builder.GetLastError().IsEmpty());
    TestTempDir dir;
    ASSERT_TRUE(dir.IsValid());
    // A path that exists but is no regular file has to fail like a missing one.
    EXPECT_LT(builder.ParseFile(dir.Path(), document), 0) << "a folder";
    TestTempDir::WriteText(dir.Path("big.xml"), "<r>" + std::string(64, 'x') + "</r>");
    // The file has 71 bytes, 64 of content and 7 of tags, so it is over the limit of 16. The next
    // check reads the same file with the default limit, which proves that the size was the cause.
    EXPECT_LT(small.ParseFile(dir.Path("big.xml"), document), 0);
    EXPECT_EQ(builder.ParseFile(dir.Path("big.xml"), document), S_OK);
    EXPECT_TRUE(builder.GetLastError().IsEmpty()) << "a success clears the last reason";
}

TEST(KORIDOMElement, CDATAHoldingTheEndMarkerRoundTrips) {
    // A CDATA section ends at the first end marker. Written as one section, the first text would
    // end after its "a" and leave "b" and a second marker outside. The text "]]" is the opposite
    // edge: it runs into the closing marker as "]]]]>", and both brackets must survive. The script
    // case tries to close the section, add an element and open a new section.
    const std::string texts[] = {
        "a]]>b",
        "]]>",
        "]]>]]>",
        "x]]]]>>y",
        "]]",
        "<script>]]><injected attr=\"1\"/><![CDATA[",
        "{\"k\":\"]]>\",\"u\":\"\u00C4\u20AC\"}",
    };
    for (const auto& text : texts) {
        SCOPED_TRACE(text);
        KORIDOMDocument document = KORIDOMDocument::Create();
        KORIDOMElement root = document.CreateDocumentElement("response");
        KORIDOMElement info = root.AppendNewElement("info");
        ASSERT_EQ(info.AppendCDATA(text), S_OK);
        // A sibling after the CDATA shows that the section ended where it should and did not
        // swallow what follows.
        root.AppendNewElement("after").SetAttribute("ok", "1");

        // Pretty printing may add white space between elements, but none of it may reach the text
        // of info.
        for (const bool pretty : {false, true}) {
            KORUnicodeString serialized;
            ASSERT_EQ(document.Serialize(serialized, pretty), S_OK);
            const KORIDOMDocument again = MustParse(serialized.str());
            const KORIDOMElement reparsed = again.GetDocumentElement();
            ASSERT_FALSE(reparsed.IsNull()) << serialized.str();
            // The text content has to come back whole, however many sections it was written in.
            EXPECT_EQ(reparsed.GetFirstChildElement("info").GetTextContent(), text);
            // The two children are info and after. A section that ended early would let the
            // injected element appear as a third child or deeper down.
            EXPECT_EQ(reparsed.GetChildElements().size(), 2u) << "nothing was injected";
            EXPECT_TRUE(reparsed.FindFirstDescendant("injected").IsNull());
            EXPECT_EQ(reparsed.GetFirstChildElement("after").GetAttribute("ok"), "1");
        }
        // The element's own serialisation is safe as well.
        KORUnicodeString fragment;
        ASSERT_EQ(info.Serialize(fragment), S_OK);
        // The fragment has to be a complete document by itself, with info as its root.
        EXPECT_EQ(MustParse(fragment.str()).GetDocumentElement().GetTextContent(), text);
    }
}

TEST(KORIDOMElement, TextAndAttributeValuesAreEscaped) {
    KORIDOMDocument document = KORIDOMDocument::Create();
    KORIDOMElement root = document.CreateDocumentElement("r");
    // Holds both kinds of quote, so escaping is needed whichever one encloses the attribute value.
    // The end marker at its end is also not allowed to stand unescaped in ordinary text.
    const std::string nasty = "a<b>&c\"d'e]]>";
    root.SetAttribute("v", nasty);
    root.AppendNewElement("t").SetTextContent(nasty);
    const KORIDOMDocument again = MustParse(Serialized(document));
    EXPECT_EQ(again.GetDocumentElement().GetAttribute("v"), nasty);
    EXPECT_EQ(again.GetDocumentElement().GetFirstChildElement("t").GetTextContent(), nasty);
    // An unescaped quote would end the value early and could turn its rest into further
    // attributes, so the list of names is compared as a whole.
    EXPECT_EQ(again.GetDocumentElement().GetAttributeNames(), std::vector<KORUnicodeString>{"v"});
}

TEST(KORIDOMElement, AppendChildFromAnotherDocumentCopiesAndTheCopySurvives) {
    KORIDOMDocument target = KORIDOMDocument::Create();
    KORIDOMElement list = target.CreateDocumentElement("response").AppendNewElement("list");
    KORIDOMNode copy;
    {
        KORIDOMDocument source = MustParse(
            "<src><cadobject cadid=\"7\" filename=\"bolt.prt\"><file>b<![CDATA[x]]></file>"
            "</cadobject></src>");
        KORIDOMElement original = source.GetDocumentElement().GetFirstChildElement("cadobject");
        // The source document is destroyed at the end of this block while copy lives on, so the
        // append has to make a node that belongs to the target.
        copy = list.AppendChild(original);
        ASSERT_FALSE(copy.IsNull());
        // Handles compare by the node they refer to, not by content: the copy looks the same as
        // the original but is another node.
        EXPECT_FALSE(copy == original);
        EXPECT_EQ(copy.GetOwnerDocument().Document(), target.Document());

        // Changing the source afterwards does not reach the copy.
        original.SetAttribute("cadid", "changed");
        source.GetDocumentElement().RemoveAllChildren();
        // The source was changed in two ways, a new attribute value and the removal of its
        // children. The copy still reads the value from before.
        EXPECT_EQ(copy.ToElement().GetAttribute("cadid"), "7");
    } // the source document is gone now
    const KORIDOMElement element = copy.ToElement();
    EXPECT_EQ(element.GetAttribute("cadid"), "7");
    EXPECT_EQ(element.GetAttribute("filename"), "bolt.prt");
    // Text content joins the plain text "b" and the CDATA "x" into "bx", so both kinds of child
    // were copied.
    EXPECT_EQ(element.GetFirstChildElement("file").GetTextContent(), "bx");
    EXPECT_EQ(element.GetParentNode(), list);
    const std::string text = Serialized(target);
    EXPECT_NE(text.find("<cadobject cadid=\"7\" filename=\"bolt.prt\">"), std::string::npos)
        << text;

    // A whole document appends its root element.
    const KORIDOMNode fromDocument = list.AppendChild(MustParse("<other a=\"1\"/>"));
    // The argument was a temporary document that no longer exists here, so the name is read from
    // the copy.
    EXPECT_EQ(fromDocument.GetNodeName(), "other");
    EXPECT_EQ(list.GetChildElements().size(), 2u);
}

TEST(KORIDOMElement, AppendChildWithinOneDocument) {
    KORIDOMDocument document = MustParse("<r><a><b x=\"1\"/></a><c/></r>");
    KORIDOMElement a = document.GetDocumentElement().GetFirstChildElement("a");
    KORIDOMElement c = document.GetDocumentElement().GetFirstChildElement("c");
    KORIDOMElement b = a.GetFirstChildElement("b");

    // A node of the same document is copied: the original stays where it is.
    EXPECT_FALSE(c.AppendChild(b).IsNull());
    // One b under each parent shows a copy; a move would leave none under a.
    EXPECT_EQ(a.GetChildElements("b").size(), 1u);
    EXPECT_EQ(c.GetChildElements("b").size(), 1u);

    // An ancestor cannot go under its own descendant.
    EXPECT_TRUE(b.AppendChild(a).IsNull());
    EXPECT_TRUE(b.AppendChild(b).IsNull());
    EXPECT_TRUE(a.AppendChild(KORIDOMNode()).IsNull());
    EXPECT_TRUE(KORIDOMElement().AppendChild(b).IsNull());
    KORUnicodeString text;
    // With both flags false the output has no added white space and starts at the root element, so
    // it can be compared literally. The exact text also shows that the refused appends changed
    // nothing.
    ASSERT_EQ(document.Serialize(text, false, false), S_OK);
    EXPECT_EQ(text, "<r><a><b x=\"1\"/></a><c><b x=\"1\"/></c></r>");

    // Importing an element of the document itself as its new root keeps the element.
    EXPECT_EQ(document.ImportDocumentElement(b).GetAttribute("x"), "1");
    EXPECT_EQ(document.GetDocumentElement().GetTagName(), "b");
}

TEST(KORIDOMNode, HandleKeepsItsDocumentAlive) {
    KORIDOMElement kept;
    KORIDOMNode text;
    {
        KORIDOMDocument document =
            MustParse("<r><cadobjectlist><cadobject cadid=\"1\">t</cadobject>"
                      "</cadobjectlist></r>");
        kept = document.GetDocumentElement().FindFirstDescendant("cadobject");
        // Only kept and this text node remain when the block ends. The variable that held the
        // document is gone, so the handles must keep the whole tree, not just their own node.
        text = kept.GetFirstChild();
    }
    ASSERT_FALSE(kept.IsNull());
    EXPECT_EQ(kept.GetAttribute("cadid"), "1");
    EXPECT_EQ(text.GetNodeType(), KORDOMNodeType::Text);
    EXPECT_EQ(text.GetNodeValue(), "t");
    // Going upwards reaches nodes for which no handle was held.
    EXPECT_EQ(kept.GetParentNode().GetNodeName(), "cadobjectlist");
    EXPECT_EQ(kept.GetOwnerDocument().GetDocumentElement().GetTagName(), "r");
    kept.SetAttribute("status", "new");
    KORUnicodeString out;
    EXPECT_EQ(kept.Serialize(out), S_OK);
    // An element writes just itself, without its parents, and the attribute set last comes last.
    EXPECT_EQ(out, "<cadobject cadid=\"1\" status=\"new\">t</cadobject>");

    // A clone is independent of its original.
    KORIDOMDocument original = kept.GetOwnerDocument();
    // The clone is taken before the original is emptied. If both shared one tree, the search below
    // would find nothing.
    KORIDOMDocument clone = original.Clone();
    original.GetDocumentElement().RemoveAllChildren();
    EXPECT_FALSE(clone.GetDocumentElement().FindFirstDescendant("cadobject").IsNull());
}

TEST(KORIDOMElement, NullHandlesAreHarmless) {
    KORIDOMElement none;
    EXPECT_TRUE(none.IsNull());
    // On a null handle getters give an empty value, searches give a null handle or an empty list,
    // and setters give a failure code, so calls can be chained without testing each step.
    EXPECT_EQ(none.GetAttribute("x"), "");
    EXPECT_FALSE(none.HasAttribute("x"));
    EXPECT_LT(none.SetAttribute("x", "1"), 0);
    EXPECT_TRUE(none.GetFirstChildElement().IsNull());
    EXPECT_TRUE(none.GetElementsByTagName("x").empty());
    EXPECT_TRUE(none.AppendNewElement("x").IsNull());
    EXPECT_LT(none.SetTextContent("t"), 0);
    EXPECT_LT(none.AppendCDATA("t"), 0);
    // The preset value shows that a failed Serialize leaves its output argument alone.
    KORUnicodeString text = "unchanged";
    EXPECT_LT(none.Serialize(text), 0);
    EXPECT_LT(KORIDOMDocument().Serialize(text), 0);
    EXPECT_EQ(text, "unchanged");
    EXPECT_TRUE(KORIDOMDocument().GetDocumentElement().IsNull());
    KORIDOMDocument document = MustParse("<r><a/></r>");
    EXPECT_LT(document.GetDocumentElement().RemoveChild(none), 0);
    // The root is not its own child, so a valid handle that is no child of the element is refused
    // just like a null one.
    EXPECT_LT(document.GetDocumentElement().RemoveChild(document.GetDocumentElement()), 0);
}

TEST(KORIDOMElement, DeepNestingIsWalkedWithoutRecursion) {
    // A walk that calls itself once per level would need 100000 stack frames here and could
    // exhaust the stack.
    constexpr int kDepth = 100000;
    std::string text;
    // A level takes 7 bytes, 3 for the start tag and 4 for the end tag, so 8 per level is enough
    // without growing.
    text.reserve(kDepth * 8);
    for (int i = 0; i < kDepth; ++i) {
        // Every thousandth level, starting with the root at 0, is an m. That gives 100 m and 99900
        // a elements.
        text += (i % 1000 == 0) ? "<m>" : "<a>";
    }
    // Counts down so that the innermost element closes first and each level gets the end tag
    // matching its start tag.
    for (int i = kDepth - 1; i >= 0; --i) {
        text += (i % 1000 == 0) ? "</m>" : "</a>";
    }
    KORIXMLDOMDocumentBuilder builder;
    KORIDOMDocument document;
    const HRESULT hr = builder.Parse(text, document);
    // A parser with a depth limit may refuse the text. The counts below then have no document to
    // work on, so the test ends here.
    if (FAILED(hr)) {
        // Refusing such a document is fine, as long as it is refused cleanly.
        EXPECT_FALSE(builder.GetLastError().IsEmpty());
        return;
    }
    const KORIDOMElement root = document.GetDocumentElement();
    EXPECT_EQ(root.GetElementsByTagName("a").size(), static_cast<std::size_t>(kDepth - 100));
    EXPECT_EQ(root.GetElementsByTagName("m").size(), 99u) << "the root itself is not counted";
    // An empty name matches every element: 100000 levels less the root gives 99999.
    EXPECT_EQ(root.GetElementsByTagName({}).size(), static_cast<std::size_t>(kDepth - 1));
    // A name that does not occur forces a walk to the very bottom and back.
    EXPECT_TRUE(root.FindFirstDescendant("none").IsNull());
    // It serialises and reads back the same.
    KORUnicodeString out;
    EXPECT_EQ(document.Serialize(out, false, false), S_OK);
    KORIDOMDocument again;
    ASSERT_EQ(builder.Parse(out.str(), again), S_OK);
    EXPECT_EQ(again.GetDocumentElement().GetElementsByTagName("a").size(),
              static_cast<std::size_t>(kDepth - 100));
    KORIDOMDocument target = KORIDOMDocument::Create();
    // Copying into another document has to manage the same depth as searching and writing.
    EXPECT_FALSE(target.CreateDocumentElement("t").AppendChild(root).IsNull());
}

TEST(KORIDOMElement, ElementsByTagNameInDocumentOrder) {
    const KORIDOMDocument document = MustParse(
        "<r><x id=\"1\"><x id=\"2\"/><y/><x id=\"3\"><x id=\"4\"/></x></x><y><x id=\"5\"/></y>"
        "<!-- <x id=\"c\"/> --><x id=\"6\"/></r>");
    std::string ids;
    // Document order is the order of the start tags: 1 comes before the 2, 3 and 4 inside it, and
    // 5 follows although it lies under y. The x in the comment is text, not an element, so "c"
    // must not appear.
    for (const auto& e : document.GetDocumentElement().GetElementsByTagName("x")) {
        ids += e.GetAttribute("id").str();
    }
    EXPECT_EQ(ids, "123456");
    // This is the first x, with id 1. Below it are 2, 3 and 4, and the element itself is left out
    // of the count.
    const KORIDOMElement three = document.GetDocumentElement().FindFirstDescendant("x");
    ASSERT_EQ(three.GetElementsByTagName("x").size(), 3u) << "only descendants of the element";
    KORIDOMElement walker = document.GetDocumentElement().GetFirstChildElement("x");
    int count = 0;
    // The handle converts to false once no further sibling matches. Starting at 1, the loop passes
    // over y and the comment to 6, which makes two; nested x elements are not siblings.
    while (walker) {
        ++count;
        walker.MoveToNextSiblingElement("x");
    }
    EXPECT_EQ(count, 2);
}

} // namespace

namespace {

// A handle is a value that keeps its document alive: replacing the document element must not
// leave handles to the old elements pointing at freed memory. They either still read what they
// held or read as empty.
TEST(KORIDOMDocument, ReplacingTheDocumentElementLeavesOldHandlesSafe) {
    std::string text = "<r>";
    for (int i = 0; i < 4000; ++i) {
        text += "<cadobject cadid=\"value-" + std::to_string(i) + "\"/>";
    }
    text += "</r>";
    for (const bool import : {false, true}) {
        SCOPED_TRACE(import ? "ImportDocumentElement" : "CreateDocumentElement");
        KORIDOMDocument document = MustParse(text);
        // The last of the 4000 elements holds "value-3999". Its handle is taken before the root is
        // replaced and read afterwards.
        const KORIDOMElement last =
            document.GetDocumentElement().GetElementsByTagName("cadobject").back();
        const KORIDOMDocument other = MustParse("<fresh/>");
        // Both ways of replacing the root end with an element of the same name, so the checks
        // below serve both.
        if (import) {
            document.ImportDocumentElement(other.GetDocumentElement());
        } else {
            document.CreateDocumentElement("fresh");
        }
        EXPECT_EQ(document.GetDocumentElement().GetTagName(), "fresh");
        const std::string cadid = last.GetAttribute("cadid").str();
        // Both answers are allowed, since an implementation may keep the old tree or detach it.
        // Other content would mean that the handle reads reused memory.
        EXPECT_TRUE(cadid == "value-3999" || cadid.empty()) << testing::PrintToString(cadid);
    }
}

// A new document element that takes over the element children of the old one writes the same
// text as a new document holding copies of them, and what was moved is still reachable through
// the handles taken before.
TEST(KORIDOMDocument, RenewingTheDocumentElementMovesTheChildrenWithoutCopies) {
    // The second text has loose text and a comment directly under the root. Only element children
    // are taken over, so these must vanish, while the CDATA inside cadobject stays. The third has
    // no children at all.
    const char* const texts[] = {
        "<answer state=\"ok\"><info><cadobjectlist><cadobject cadid=\"1\" n=\"a&amp;b\"/>"
        "<cadobject cadid=\"2\"><![CDATA[x]]></cadobject></cadobjectlist></info>"
        "<commanddata>t</commanddata></answer>",
        "<answer>loose text<a/>more<b x=\"1\"><c/></b><!-- c --></answer>",
        "<answer/>",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        // What a fresh document with copies of the element children gives.
        KORIDOMDocument expected = KORIDOMDocument::Create();
        KORIDOMElement copyRoot = expected.CreateDocumentElement("response");
        copyRoot.SetAttribute("result", "success");
        const KORIDOMDocument source = MustParse(text);
        // AppendChild copies from the other document, so child stays in source and its next
        // sibling can still be reached.
        for (KORIDOMElement child = source.GetDocumentElement().GetFirstChildElement();
             !child.IsNull(); child.MoveToNextSiblingElement()) {
            copyRoot.AppendChild(child);
        }

        KORIDOMDocument document = MustParse(text);
        // Collects every element below the old root, five for the first text, before the change.
        // The third text gives an empty list, so the loop over it does nothing.
        const std::vector<KORIDOMElement> before =
            document.GetDocumentElement().GetElementsByTagName("");
        KORIDOMElement root = document.RenewDocumentElement("response");
        ASSERT_FALSE(root.IsNull());
        root.SetAttribute("result", "success");
        // The expected root carries only result, so this also proves that attributes of the old
        // root, such as state, are not carried over.
        EXPECT_EQ(Serialized(document), Serialized(expected));
        EXPECT_EQ(document.GetDocumentElement(), root);
        // Every element that was below the old root is below the new one, the same node.
        for (const KORIDOMElement& element : before) {
            bool below = false;
            // Climbs from each old handle until there is no parent. A handle to a node that was
            // copied instead of moved would never meet the new root.
            for (KORIDOMNode up = element.GetParentNode(); !up.IsNull(); up = up.GetParentNode()) {
                below = below || up == root;
            }
            EXPECT_TRUE(below) << element.GetTagName().str();
        }
    }
    // Of a document without element, or under a name that is no XML name: nothing.
    KORIDOMDocument empty;
    EXPECT_TRUE(empty.RenewDocumentElement("response").IsNull());
    KORIDOMDocument document = MustParse("<a><b/></a>");
    // The name is refused because of its space, and the next check shows that the old root and its
    // child are untouched.
    EXPECT_TRUE(document.RenewDocumentElement("no name").IsNull());
    EXPECT_EQ(Serialized(document), Serialized(MustParse("<a><b/></a>")));
}

// Element and attribute names that are no XML names are refused, so a document can never be
// written as something that is not well-formed or that holds elements nobody added.
TEST(KORIDOMElement, NamesThatAreNoXmlNamesAreRefused) {
    // Written unchecked, the first name would close its own tag and open another element. The
    // others each break one rule: a space, an equals sign, a leading digit, a markup character, a
    // slash or a quote.
    const std::string badNames[] = {
        "x><injected a=\"1\"", "two words", "a=\"1\" b", "1starts-with-digit", "<", "a/b", "a\"",
    };
    for (const auto& name : badNames) {
        SCOPED_TRACE(name);
        KORIDOMDocument document = KORIDOMDocument::Create();
        KORIDOMElement root = document.CreateDocumentElement("r");
        // The same name is tried as an element and as an attribute, since both would be written
        // into a tag.
        const KORIDOMElement added = root.AppendNewElement(name);
        const HRESULT attribute = root.SetAttribute(name, "v");
        EXPECT_TRUE(added.IsNull());
        EXPECT_LT(attribute, 0);
        KORUnicodeString serialized;
        ASSERT_EQ(document.Serialize(serialized), S_OK);
        KORIXMLDOMDocumentBuilder builder;
        KORIDOMDocument again;
        // After the refusals the document must still be written as text that parses, with nothing
        // left over from the bad name.
        EXPECT_EQ(builder.Parse(serialized.str(), again), S_OK) << serialized.str();
        EXPECT_TRUE(again.GetDocumentElement().FindFirstDescendant("injected").IsNull());
    }
    // Ordinary names work.
    KORIDOMDocument document = KORIDOMDocument::Create();
    KORIDOMElement root = document.CreateDocumentElement("r");
    // Underscore, hyphen, dot and digits are allowed after the first character. The next checks
    // add a colon in an attribute name and a letter outside ASCII.
    EXPECT_FALSE(root.AppendNewElement("cadobject_list-2.x").IsNull());
    EXPECT_EQ(root.SetAttribute("xml:lang", "de"), S_OK);
    EXPECT_FALSE(root.AppendNewElement("\u00C4nderung").IsNull());
}

} // namespace

namespace {

TEST(KORXMLCharacters, ReplacesWhatXmlDoesNotAllowByOneReplacementPerByte) {
    // EF BF BD is U+FFFD, the replacement character. F4 90 80 80 would be U+110000, above the
    // Unicode limit, and gives four of them; ED A0 80 is a surrogate and gives three; a C3 cut off
    // at the end gives one. 7F is allowed by XML and stays. Some literals are split because a hex
    // escape takes in every hex digit that follows, so an unsplit \x02 would swallow the 89.
    const struct {
        std::string text;
        std::string mended;
    } cases[] = {
        {"tab\tnewline\ncr\r", "tab\tnewline\ncr\r"},
        {"\x01", "\xEF\xBF\xBD"},
        {"\xff\xfe", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xf4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xf0\x9f\x94\xa9 bolt", "\xf0\x9f\x94\xa9 bolt"},
        {"plain ascii, then \x7f and \x1f", "plain ascii, then \x7f and \xEF\xBF\xBD"},
        {"ascii then \xc3\xbc then \xc3", "ascii then \xc3\xbc then \xEF\xBF\xBD"},
        {"0123456789abcdef\x1f", "0123456789abcdef\xEF\xBF\xBD"},
        {"01234567\x02"
         "89abcdef",
         "01234567\xEF\xBF\xBD"
         "89abcdef"},
        {"0123456\x7f"
         "89abcdef~ ",
         "0123456\x7f"
         "89abcdef~ "},
        {"012345\x01"
         "789abcdefgh",
         "012345\xEF\xBF\xBD"
         "789abcdefgh"},
        {"0123456789\xc3\xbc"
         "abcdefgh\xed\xa0\x80",
         "0123456789\xc3\xbc"
         "abcdefgh\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        // A node's text (up to its NUL) is judged as the same text with its length.
        EXPECT_EQ(KORXMLCharacters::IsAllowed(c.text.c_str()), c.text == c.mended) << c.text;
        // A text is allowed exactly when mending would not change it, so comparing the two columns
        // gives the expected answer.
        EXPECT_EQ(KORXMLCharacters::IsAllowed(std::string_view(c.text)), c.text == c.mended);
        std::string text = c.text;
        KORXMLCharacters::Replace(text);
        EXPECT_EQ(text, c.mended);
        // The result is itself allowed, so mending twice changes nothing more.
        EXPECT_TRUE(KORXMLCharacters::IsAllowed(text));
    }
}

} // namespace

namespace {

TEST(KORIDOMDocument, WritingWellFormedGivesTheTextOfMendingFirst) {
    // The parser accepts all these texts, even with characters XML forbids, so it is the writing
    // that has to mend them. The case of a reference as text holds the plain characters of a
    // reference, which must not be taken for a control character. U+FFFE is valid UTF-8 but still
    // no XML character.
    const struct {
        const char* what;
        std::string xml;
    } cases[] = {
        {"plain", "<r a=\"bolt\"><c n=\"x\">text</c></r>"},
        {"tab, line feed, return in a value", "<r a=\"x&#9;y&#10;z&#13;w\">t\tn\nr</r>"},
        {"control character in a value", "<r a=\"x&#1;y\"/>"},
        {"control character in a text", "<r>a&#11;b</r>"},
        {"raw control character", "<r a=\"x\x01y\">\x02</r>"},
        {"control character in CDATA", "<r><![CDATA[a\x01]]></r>"},
        {"not UTF-8", "<r a=\"\xff\">\xfe</r>"},
        {"a reference as text", "<r a=\"&amp;#01;\">&amp;#01;<![CDATA[&#01;]]></r>"},
        {"U+FFFE", "<r>\xef\xbf\xbe</r>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KORIDOMDocument once;
        KORIDOMDocument mendedFirst;
        ASSERT_EQ(KORIXMLDOMDocumentBuilder().Parse(c.xml, once), S_OK);
        // Parsed a second time because mending changes the document, and the two ways must start
        // from equal trees.
        ASSERT_EQ(KORIXMLDOMDocumentBuilder().Parse(c.xml, mendedFirst), S_OK);
        mendedFirst.ReplaceInvalidCharacters();
        KORUnicodeString expected;
        ASSERT_EQ(mendedFirst.Serialize(expected), S_OK);
        KORUnicodeString text;
        // Mends and writes in one call; the result must match the two separate steps above.
        ASSERT_EQ(once.SerializeWellFormed(text), S_OK);
        EXPECT_EQ(text, expected);
        // The document itself is left as mending leaves it.
        KORUnicodeString again;
        once.Serialize(again);
        EXPECT_EQ(again, expected);
        EXPECT_TRUE(KORXMLCharacters::IsAllowed(text.view()));
        KORIDOMDocument reread;
        EXPECT_EQ(KORIXMLDOMDocumentBuilder().Parse(text.str(), reread), S_OK) << text.str();
    }
}

// Parsed where it is, a text gives the same document as a copy of it would, the document
// outlives the text's owner, and the text is taken either way.
TEST(KORIXMLDOMDocumentBuilder, ParsingInPlaceGivesTheSameDocumentAndTakesTheText) {
    const struct {
        const char* text;
        bool ok;
    } cases[] = {
        {"<response state=\"S\"><a x=\"1 &amp; 2\">t&lt;u</a><![CDATA[c]]></response>", true},
        {"<?xml version=\"1.0\"?><r>\xc3\xa9</r>", true},
        {"<r><unclosed></r>", false},
        {"<!DOCTYPE r [<!ENTITY e \"x\">]><r>&e;</r>", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        KORIDOMDocument copied;
        KORIXMLDOMDocumentBuilder builder;
        // Parse gets a constant text and cannot use it up, so its outcome is the measure for the
        // in-place parse.
        const HRESULT expected = builder.Parse(c.text, copied);
        EXPECT_EQ(SUCCEEDED(expected), c.ok);
        KORIDOMDocument inPlace;
        {
            std::string text = c.text;
            EXPECT_EQ(SUCCEEDED(KORIXMLDOMDocumentBuilder().ParseTaking(text, inPlace)), c.ok);
            // The text is emptied after a refusal too, so a caller must not expect to use it
            // again, for instance to report it.
            EXPECT_TRUE(text.empty());
        }
        if (c.ok) {
            // The string that held the text is already destroyed here, so the document must own
            // what it reads.
            EXPECT_EQ(Serialized(inPlace), Serialized(copied));
            // Written to afterwards, as any document.
            inPlace.GetDocumentElement().SetAttribute("added", std::string(1000, 'v'));
            // The new value is longer than the whole original text, so it cannot be stored within
            // the space taken over from it.
            EXPECT_EQ(inPlace.GetDocumentElement().GetAttribute("added").Length(), 1000u);
        }
    }
}

} // namespace
