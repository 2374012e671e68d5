// The check-out rules that need no server, case by case.
#include "CheckoutTables.h"
#include "checkout/TAVXPLMCSACheckoutExActionFileSizeCheck.h"
#include "checkout/TAVXPLMCSACheckoutExFactory.h"
#include "checkout/TAVXPLMCSACheckoutExKeys.h"
#include "checkout/TAVXPLMCSACheckoutExMode.h"
#include "checkout/TAVXPLMCSACheckoutExModeDownload.h"
#include "checkout/TAVXPLMCSAFileSizeCache.h"
#include "checkout/TAVXPLMCSASimpleCache.h"
#include "checkout/TAVXPLMCSATicketRequestBody.h"
#include "checkout/TAVXPLMCSAXmlNodeCache.h"
#include "host/TAVPLMCSAFCSError.h"
#include "host/TAVPLMCSASystemUtils.h"
#include "host/TAVXPLMCSALRDObject.h"
#include "host/TAVXPLMCSALRDRecordFile.h"
#include "overwrite/TAVXPLMCSACheckoutExActionOverwrite.h"
#include "support/TestTempDir.h"
#include "support/TraceCapture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

namespace {

// Uses EXPECT because a fatal ASSERT needs a function returning void. After a parse failure the
// test is marked failed but runs on with whatever the document holds, so later failures in the
// same test may just be consequences.
KORIDOMDocument Parse(const std::string& xml) {
    KORIXMLDOMDocumentBuilder builder;
    KORIDOMDocument document;
    EXPECT_EQ(builder.Parse(xml, document), S_OK) << xml;
    return document;
}

// Serializes the element with its subtree. Tests compare this text literally, so attribute order
// and escaping are part of what they pin down.
std::string Text(const KORIDOMElement& element) {
    KORUnicodeString text;
    element.Serialize(text);
    return text.str();
}

// Joins the cadids with commas in document order, so one string comparison checks both the values
// and their sequence. The list is found through GetObjectList, as the response form keeps it below
// an info element.
std::string Cadids(const KORIDOMElement& root) {
    std::string out;
    const KORIDOMElement list = TAVXPLMCSACheckoutExMode::GetObjectList(root);
    for (KORIDOMElement o = list.GetFirstChildElement(); !o.IsNull();
         o.MoveToNextSiblingElement()) {
        out += (out.empty() ? "" : ",") + o.GetAttribute("cadid").str();
    }
    return out;
}

// The cache is reached through static calls and outlives a single test. It is cleared before each
// test so that earlier entries cannot steer it, and afterwards so that nothing leaks into other
// suites in the same process.
class CheckoutPiecesTest : public ::testing::Test {
protected:
    void SetUp() override { TAVPLMCSACache::Clear(); }
    void TearDown() override { TAVPLMCSACache::Clear(); }
};

TEST_F(CheckoutPiecesTest, ObjectsWithoutCadidGetNumbersNoObjectUses) {
    // Numbers are handed out from 0 in document order, skipping those already taken. In the third
    // case the first object gets 1, because the object after it already uses 0. So the existing
    // cadids must be known before the first number is given. Cadids that are present stay
    // untouched.
    struct Case {
        const char* objects;
        const char* expected;
    } cases[] = {
        {R"(<o/><o/><o/>)", "0,1,2"},
        {R"(<o cadid="7"/><o/><o/>)", "7,0,1"},
        {R"(<o/><o cadid="0"/><o/>)", "1,0,2"},
        {R"(<o cadid="A"/><o cadid="B"/>)", "A,B"},
    };
    for (const Case& c : cases) {
        const KORIDOMDocument document = Parse(std::string("<response><info><cadobjectlist>") +
                                               c.objects + "</cadobjectlist></info></response>");
        EXPECT_EQ(TAVXPLMCSACheckoutExMode::updateInputXMLWithCadId(document.GetDocumentElement()),
                  S_OK);
        EXPECT_EQ(Cadids(document.GetDocumentElement()), c.expected) << c.objects;
    }
    // Without a cadobjectlist there is nothing to number, and that is reported as E_FAIL instead
    // of passing quietly.
    const KORIDOMDocument none = Parse("<request/>");
    EXPECT_EQ(TAVXPLMCSACheckoutExMode::updateInputXMLWithCadId(none.GetDocumentElement()), E_FAIL);
}

TEST_F(CheckoutPiecesTest, AnswerTakesTheCommandsAttributesAndTheServersChildren) {
    // The command carries a result of its own, which must end up in the answer. In the expected
    // text result stands first although the command has it last, so the order is not simply the
    // command's.
    const KORIDOMDocument command = Parse(R"(<request cse="KESTREL" result="request"/>)");
    const KORIDOMDocument server = Parse(
        R"(<response><info><cadobjectlist><cadobject cadid="1"/></cadobjectlist></info></response>)");
    KORIDOMElement answer = server.GetDocumentElement();
    EXPECT_EQ(
        TAVXPLMCSACheckoutExMode::AddCommandNodeToResponse(command.GetDocumentElement(), answer),
        S_OK);
    EXPECT_EQ(Text(answer), R"(<response result="request" cse="KESTREL"><info><cadobjectlist>)"
                            R"(<cadobject cadid="1"/></cadobjectlist></info></response>)");
    // A null answer is accepted too: the call then creates a response element that has the
    // command's attributes and no children.
    KORIDOMElement empty;
    TAVXPLMCSACheckoutExMode::AddCommandNodeToResponse(command.GetDocumentElement(), empty);
    EXPECT_EQ(Text(empty), R"(<response result="request" cse="KESTREL"/>)");
}

// The answer built in the server's own tree is, byte for byte, the one built by copies, and the
// objects a table held are the answer's objects.
TEST_F(CheckoutPiecesTest, AnAnswerBuiltInPlaceIsTheAnswerBuiltByCopies) {
    // The trees cover what a rebuild could lose: escaped characters, CDATA, text between elements,
    // a root without children, and a command without attributes. No expected text is written out,
    // since the copying method supplies it.
    const struct {
        const char* command;
        const char* server;
    } cases[] = {
        {R"(<request cse="KESTREL" result="request"/>)",
         R"(<response state="StateSuccessful"><info><cadobjectlist><cadobject cadid="1" )"
         R"(filename="a&amp;b.prt"/><cadobject cadid="2"><x>t</x></cadobject></cadobjectlist>)"
         R"(</info><commanddata><![CDATA[{"a":1}]]></commanddata></response>)"},
        {R"(<request/>)", R"(<response>loose<info/>text<other a="1"/></response>)"},
        {R"(<request a="1" b="2"/>)", R"(<response/>)"},
        // The command is the tree itself (a cached download command).
        {nullptr, R"(<request mode="download" workingdirectory="/w"><cadobjectlist>)"
                  R"(<cadobject cadid="7"/></cadobjectlist></request>)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.server);
        // Both ways get a parse of their own, because each works on the tree it is handed and the
        // in-place one rebuilds it. Where no command is given, the document serves as command and
        // server answer at once, so its attributes are read from the very tree being changed.
        const KORIDOMDocument copySource = Parse(c.server);
        const KORIDOMDocument command = c.command ? Parse(c.command) : copySource;
        KORIDOMElement copied = copySource.GetDocumentElement();
        ASSERT_EQ(TAVXPLMCSACheckoutExMode::AddCommandNodeToResponse(command.GetDocumentElement(),
                                                                     copied),
                  S_OK);

        const KORIDOMDocument server = Parse(c.server);
        const KORIDOMDocument ownCommand = c.command ? Parse(c.command) : server;
        // Collected before the rebuild. The later comparison with the same search afterwards shows
        // that handles taken earlier still name the objects of the answer, which a table filled
        // beforehand depends on.
        const std::vector<KORIDOMElement> objects =
            server.GetDocumentElement().GetElementsByTagName("cadobject");
        KORIDOMElement answer = server.GetDocumentElement();
        ASSERT_EQ(TAVXPLMCSACheckoutExMode::TakeCommandNodeIntoResponse(
                      ownCommand.GetDocumentElement(), answer),
                  S_OK);
        KORUnicodeString expected;
        KORUnicodeString actual;
        // The owner documents are serialized, not just the elements, so content outside the root
        // would show up as a difference as well.
        copied.GetOwnerDocument().Serialize(expected);
        answer.GetOwnerDocument().Serialize(actual);
        EXPECT_EQ(actual.str(), expected.str());
        const std::vector<KORIDOMElement> after = answer.GetElementsByTagName("cadobject");
        EXPECT_EQ(after, objects);
    }
    // An element that is not the root of its document is copied, and its tree stays as it was.
    const KORIDOMDocument server = Parse(R"(<outer><response><info a="1"/></response></outer>)");
    // The null command also shows the default: with no result attribute to take over, the answer
    // says "success". After the call inner refers to the copy, while the document it came from
    // keeps its element without a result.
    KORIDOMElement inner = server.GetDocumentElement().GetFirstChildElement();
    ASSERT_EQ(TAVXPLMCSACheckoutExMode::TakeCommandNodeIntoResponse(KORIDOMElement(), inner), S_OK);
    EXPECT_EQ(Text(inner), R"(<response result="success"><info a="1"/></response>)");
    EXPECT_EQ(Text(server.GetDocumentElement()),
              R"(<outer><response><info a="1"/></response></outer>)");
}

// The call edits the server's tree in place and accepts a null command. Both size attributes go,
// while cadid and hashcode keep their values and order.
TEST_F(CheckoutPiecesTest, ExpandAnswersLoseTheirSizes) {
    const KORIDOMDocument server = Parse(
        R"(<response><info><cadobjectlist><cadobject cadid="1" authfilesize="5" visufilesize="2" hashcode="ab"/></cadobjectlist></info></response>)");
    EXPECT_EQ(TAVXPLMCSACheckoutExMode::FilterAndUpdateAttributesInResponse(
                  KORIDOMElement(), server.GetDocumentElement()),
              S_OK);
    EXPECT_NE(Text(server.GetDocumentElement()).find(R"(<cadobject cadid="1" hashcode="ab"/>)"),
              std::string::npos);
}

TEST_F(CheckoutPiecesTest, ServerFoldersStayInsideTheWorkingDirectory) {
    // With outside set to true, a folder beyond /w is refused; with false, the same /elsewhere is
    // accepted. The file name rules do not depend on it: a name with a path and the reserved
    // Windows device name CON are refused even with false. "/w/../x" starts with the working
    // directory but leads out of it, so comparing prefixes alone would not be enough.
    struct Case {
        const char* attributes;
        bool outside;
        bool accepted;
        const char* folder;
    } cases[] = {
        {R"(filename="a.prt")", true, true, "/w"},
        {R"(filename="a.prt" dirname="/w/sub")", true, true, "/w/sub"},
        {R"(filename="a.prt" dirname="/elsewhere")", true, false, ""},
        {R"(filename="a.prt" dirname="/elsewhere")", false, true, "/elsewhere"},
        {R"(filename="../a.prt")", true, false, ""},
        {R"(filename="sub/a.prt")", false, false, ""},
        {R"(filename="a.prt" dirname="/w/../x")", true, false, ""},
        {R"(filename="CON")", false, false, ""},
    };
    for (const Case& c : cases) {
        const KORIDOMDocument document = Parse(std::string("<cadobject ") + c.attributes + "/>");
        KORUnicodeString folder;
        KORUnicodeString problem;
        const HRESULT hr = TAVXPLMCSACheckoutExMode::ResolveLocation(
            document.GetDocumentElement(), "/w", c.outside, folder, problem);
        EXPECT_EQ(SUCCEEDED(hr), c.accepted) << c.attributes << " " << problem.str();
        // A refused location must leave the folder empty, so a caller cannot pick up a
        // half-resolved path.
        EXPECT_EQ(folder.str(), c.folder) << c.attributes;
    }
    // With neither a dirname nor a working directory there is no place to put the file. This fails
    // even though folders outside are permitted in this call.
    const KORIDOMDocument nowhere = Parse(R"(<cadobject filename="a.prt"/>)");
    KORUnicodeString folder;
    KORUnicodeString problem;
    EXPECT_EQ(TAVXPLMCSACheckoutExMode::ResolveLocation(nowhere.GetDocumentElement(), "", false,
                                                        folder, problem),
              E_INVALIDARG);
    EXPECT_NE(problem.str().find("no folder"), std::string::npos);
}

// Size check: objects (phid -> size), the limit, and what it answers.
TEST_F(CheckoutPiecesTest, SizeCheckComparesSixtyFourBitTotalsExactly) {
    // Reaching the limit is still fine: 600 + 400 against 1000 gives no warning, 1001 does. An
    // empty or unreadable size counts as nothing, so 600 and "x" stay within 600. An empty limit
    // switches the check off, but "0" is a real limit. Twice 3221225472 is 6442450944; cut to 32
    // bits it would be 2147483648 and slip under the limit of 5368709120.
    struct Case {
        std::vector<const char*> sizes;
        const char* limit;
        HRESULT result;
        const char* total; // "" for no warning
    } cases[] = {
        {{"600", "400"}, "1000", S_OK, ""},
        {{"600", "401"}, "1000", S_OK, "1001"},
        {{"600", ""}, "599", S_OK, "600"},
        {{"600", "x"}, "600", S_OK, ""},
        {{"600"}, "", S_OK, ""},
        {{"3221225472", "3221225472"}, "5368709120", S_OK, "6442450944"},
        {{"3221225472", "3221225472"}, "6442450944", S_OK, ""},
        {{"1"}, "0", S_OK, "1"},
        {{"1"}, "ten", E_INVALIDARG, ""},
    };
    for (const Case& c : cases) {
        // SetUp clears the cache once per test, not once per case. Without this, the data table
        // cached by a case that warned would still be there when a later case expects none.
        TAVPLMCSACache::Clear();
        std::string objects;
        TAVXPLMCSAFileSizeMap sizes(53);
        for (std::size_t i = 0; i < c.sizes.size(); ++i) {
            // The phid "P0" differs from the cadid "0" on purpose of the lookup: the objects table
            // is keyed by cadid and the size map by phid, so using the wrong id would find no
            // size.
            const std::string phid = "P" + std::to_string(i);
            objects += "<cadobject cadid=\"" + std::to_string(i) + "\" phid=\"" + phid + "\"/>";
            TAVXPLMCSAFileSize entry;
            entry.Insert("authfilesize", c.sizes[i]);
            sizes.Insert(phid, entry);
        }
        const KORIDOMDocument request = Parse(
            std::string(
                R"(<request cse="KESTREL" iid="4" ver="2" transactionid="T"><cadobjectlist>)") +
            objects + "</cadobjectlist></request>");
        TAVXPLMCSAIdToXmlNodeMap table(53);
        FillTableByCadid(request, table);
        KORStringDictionary limit;
        limit.Insert(TAVXPLMCSACheckoutExKeys::MaxSizeLimitOldOpen, c.limit);
        // The limit and the sizes reach the check through the cache and not through the request,
        // so both entries have to be in place before DetectAction runs.
        TAVPLMCSACache::AddCache(TAVXPLMCSACheckoutExKeys::MaxSizeLimitOldOpen,
                                 KORBaseUnknown_var(new TAVXPLMCSASimpleCache(limit)));
        TAVPLMCSACache::AddCache(TAVXPLMCSACheckoutExKeys::PhidFileSizeMap,
                                 KORBaseUnknown_var(new TAVXPLMCSAFileSizeCache(sizes)));
        KORVar<TAVXPLMCSACheckoutExActionFileSizeCheck> check(
            new TAVXPLMCSACheckoutExActionFileSizeCheck());
        KORIDOMElement answer;
        KORUnicodeString problem;
        EXPECT_EQ(check->DetectAction(request.GetDocumentElement(), table, answer, problem),
                  c.result)
            << c.limit;
        const std::string total = c.total;
        EXPECT_EQ(answer.IsNull(), total.empty()) << c.limit;
        // A warning leaves the objects in the cache for the user's answer that follows. Without a
        // warning, or with a limit that is not a number, no such entry may appear.
        EXPECT_EQ(TAVPLMCSACache::IsKeyPresentInCache(TAVXPLMCSACheckoutExKeys::CheckoutDataTable),
                  !total.empty());
        if (!total.empty()) {
            // The answer repeats the cse, transactionid, iid and ver of the request, and the total
            // appears twice, as an attribute and inside the sentence. Both must be the same
            // number.
            EXPECT_EQ(Text(answer),
                      R"(<response result="request" cname="checkoutEx" cse="KESTREL" )"
                      R"(action="fileSizeCheck" cancelcheckout="false" transactionid="T" iid="4" )"
                      R"(ver="2"><info><reason id="OMRADownloadLimitExceeded" totalfilesize=")" +
                          total +
                          R"(">Download limit exceeded. Total download file size in bytes is : )" +
                          total + "</reason></info></response>");
        }
    }
}

// One local file per case: what is on disk and in its record decides the table.
TEST_F(CheckoutPiecesTest, LocalFilesSortIntoMissingChangedAndUpToDate) {
    TestTempDir dir;
    ASSERT_TRUE(dir.IsValid());
    enum Table { Missing, Overwrite, UpToDate };
    // The rules, in the order of the rows: no file means missing; a file without a record, with a
    // recorded hash other than the server's, or with a changed time stamp would be overwritten;
    // equal hash and stamp mean up to date. Hashes compare without regard to case, so "ab" matches
    // "AB".
    struct Case {
        const char* name;
        bool file;
        bool record;
        const char* recordHash;
        bool sameStamp;
        const char* serverHash;
        Table expected;
    } cases[] = {
        {"missing.prt", false, false, "", false, "aa", Missing},
        {"norecord.prt", true, false, "", false, "aa", Overwrite},
        {"server.prt", true, true, "bb", true, "aa", Overwrite},
        {"local.prt", true, true, "aa", false, "aa", Overwrite},
        {"same.prt", true, true, "aa", true, "aa", UpToDate},
        {"case.prt", true, true, "ab", true, "AB", UpToDate},
    };
    std::string objects;
    for (const Case& c : cases) {
        // The content is just the file's name and has nothing to do with the hashes in the table.
        // That same.prt still counts as up to date shows that the recorded hash is used and the
        // file is not hashed again.
        if (c.file) {
            std::ofstream(dir.Path(c.name)) << c.name;
        }
        if (c.record) {
            const TAVXIPLMCSALRDObject_var record = TAVXPLMCSALRDObject::Create();
            record->SetFolder(dir.Path());
            record->SetFileName(c.name);
            record->SetCadid(c.name);
            record->SetHashCode(c.recordHash);
            // The stamp is read after the file was written, as it has to match the file's own
            // modification time. Taking 7 off it makes the record look as if the file had been
            // changed since.
            const std::int64_t stamp = TAVPLMCSASystemUtils::GetModificationTime(dir.Path(c.name));
            record->SetObjectChangeStamp(
                KORUnicodeString::FromInt64(c.sameStamp ? stamp : stamp - 7));
            ASSERT_EQ(TAVXPLMCSALRDRecordFile::Write(record), S_OK) << c.name;
        }
        objects += std::string("<cadobject cadid=\"") + c.name + "\" filename=\"" + c.name +
                   "\" dirname=\"" + dir.Path() + "\" hashcode=\"" + c.serverHash + "\" oid=\"O" +
                   c.name + "\"/>";
    }
    const KORIDOMDocument request =
        Parse(R"(<request cse="KESTREL" transactionid="T" iid="1"><cadobjectlist>)" + objects +
              "</cadobjectlist></request>");
    TAVXPLMCSAIdToXmlNodeMap table(53);
    FillTableByCadid(request, table);
    KORVar<TAVXPLMCSACheckoutExActionOverwrite> action(new TAVXPLMCSACheckoutExActionOverwrite());
    KORIDOMElement answer;
    KORUnicodeString problem;
    ASSERT_EQ(action->DetectAction(request.GetDocumentElement(), table, answer, problem), S_OK);
    // The missing and the overwritten files are handed on through the cache, while the up-to-date
    // ones are asked from the action itself. The assertion below guards the loop against a table
    // that was never stored.
    const auto missing = TAVXPLMCSAIdToXmlNodeCache_var::Cast(
        TAVPLMCSACache::GetCache(TAVXPLMCSACheckoutExKeys::FileNotPresentTable));
    const auto overwrite = TAVXPLMCSAIdToXmlNodeCache_var::Cast(
        TAVPLMCSACache::GetCache(TAVXPLMCSACheckoutExKeys::OverwriteDataTable));
    ASSERT_TRUE(missing && overwrite);
    // Each file is checked against the three tables, not just the expected one, so a file sorted
    // into two of them fails as well.
    for (const Case& c : cases) {
        EXPECT_EQ(missing->Get().Contains(c.name), c.expected == Missing) << c.name;
        EXPECT_EQ(overwrite->Get().Contains(c.name), c.expected == Overwrite) << c.name;
        EXPECT_EQ(action->GetUpToDate().Contains(c.name), c.expected == UpToDate) << c.name;
    }
    const std::string warning = Text(answer);
    EXPECT_EQ(warning.find(R"(<response result="request" cname="checkoutEx" cse="KESTREL" )"
                           R"(transactionid="T" iid="1" cancelcheckout="false"><info><filelist>)"),
              0u)
        << warning;
    // The objects have no phid, only an oid, and the expected text shows that oid under busid, lid
    // and phid alike.
    EXPECT_NE(warning.find(R"(<filedetails busid="Olocal.prt" lid="Olocal.prt" phid="Olocal.prt" )"
                           R"(qvtype="" filename="local.prt" workingsetdir=")" +
                           dir.Path() + R"(" selected="false" cadid="local.prt"/>)"),
              std::string::npos)
        << warning;
    // The user is asked just about files that would be replaced. A missing file can be fetched
    // without asking, and an up-to-date one needs no fetch.
    EXPECT_EQ(warning.find("missing.prt"), std::string::npos);
    EXPECT_EQ(warning.find("same.prt"), std::string::npos);
}

TEST_F(CheckoutPiecesTest, ANewConversationDropsOnlyCheckoutKeys) {
    TAVPLMCSAFCSError::Record(TAVPLMCSAFCSError::CheckinKey, "upload failed", E_FAIL);
    TAVPLMCSAFCSError::Record(TAVPLMCSAFCSError::CheckoutKey, "download failed", E_FAIL);
    // The keys come from ConversationKeys itself, so a key added there later is covered here
    // without touching the test. The check-in error recorded above stands for state that belongs
    // to another command and has to survive the removal.
    for (const KORUnicodeString& key : TAVXPLMCSACheckoutExKeys::ConversationKeys()) {
        TAVPLMCSACache::AddCache(key, KORBaseUnknown_var(new TAVXPLMCSASimpleCache()));
    }
    EXPECT_TRUE(TAVXPLMCSACheckoutExKeys::IsConversationPresent());
    TAVXPLMCSACheckoutExKeys::RemoveConversation();
    EXPECT_FALSE(TAVXPLMCSACheckoutExKeys::IsConversationPresent());
    EXPECT_TRUE(TAVPLMCSACache::IsKeyPresentInCache(TAVPLMCSAFCSError::CheckinKey));
}

// Without a Hold argument the cache node copies the element into a document of its own. A change
// to the original after caching must therefore not be visible through Get.
TEST_F(CheckoutPiecesTest, ACachedNodeIsACopyOfItsOwn) {
    const KORIDOMDocument document = Parse(R"(<request mode="download"><a/></request>)");
    const TAVXPLMCSAXmlNodeCache_var cached(
        new TAVXPLMCSAXmlNodeCache(document.GetDocumentElement()));
    document.GetDocumentElement().SetAttribute("mode", "changed");
    EXPECT_EQ(cached->Get().GetAttribute("mode"), "download");
    EXPECT_FALSE(cached->Get().GetOwnerDocument() == document);
}

// With Adopt no copy is made, so changes through either handle hit the same element. Release
// returns that element and empties the holder, and a later Get yields a null element that callers
// must expect.
TEST_F(CheckoutPiecesTest, AnAdoptedNodeIsTheElementItselfUntilReleased) {
    const KORIDOMDocument document = Parse(R"(<response><a/></response>)");
    const TAVXPLMCSAXmlNodeCache_var cached(new TAVXPLMCSAXmlNodeCache(
        document.GetDocumentElement(), TAVXPLMCSAXmlNodeCache::Hold::Adopt));
    EXPECT_EQ(cached->Get(), document.GetDocumentElement());
    EXPECT_EQ(cached->Release(), document.GetDocumentElement());
    EXPECT_TRUE(cached->Get().IsNull());
}

// An empty cache gives "download" as the default. Otherwise the mode comes from the cached command
// in lower case, so "GenericDownload" is returned as "genericdownload".
TEST_F(CheckoutPiecesTest, FactoryChoosesTheDownloadModeFromTheCachedCommand) {
    EXPECT_EQ(TAVXPLMCSACheckoutExFactory::GetDownloadMode(), "download");
    const KORIDOMDocument generic = Parse(R"(<request mode="GenericDownload"/>)");
    TAVPLMCSACache::AddCache(
        TAVXPLMCSACheckoutExKeys::DownloadCommand,
        KORBaseUnknown_var(new TAVXPLMCSAXmlNodeCache(generic.GetDocumentElement())));
    EXPECT_EQ(TAVXPLMCSACheckoutExFactory::GetDownloadMode(), "genericdownload");
    KORVar<TAVXPLMCSACheckoutExActionOverwrite> overwrite;
    EXPECT_EQ(TAVXPLMCSACheckoutExFactory::GetCheckoutExOverwriteInstance(nullptr, overwrite),
              S_OK);
    const KORIDOMDocument plain = Parse(R"(<request mode="download"/>)");
    // Adding under a key already in use replaces the entry; the mode read next is the new
    // command's and no longer the generic one.
    TAVPLMCSACache::AddCache(
        TAVXPLMCSACheckoutExKeys::DownloadCommand,
        KORBaseUnknown_var(new TAVXPLMCSAXmlNodeCache(plain.GetDocumentElement())));
    EXPECT_EQ(TAVXPLMCSACheckoutExFactory::GetDownloadMode(), "download");
    EXPECT_EQ(TAVXPLMCSACheckoutExFactory::GetCheckoutExOverwriteInstance(nullptr, overwrite),
              S_OK);
    EXPECT_TRUE(overwrite);
}

// The names are plain strings that the compiler does not check. A handler that is renamed, or no
// longer known to the runtime under its name, shows up here and not at build time.
TEST_F(CheckoutPiecesTest, CheckoutHandlersAreCreatedByClassName) {
    for (const char* name :
         {"TAVXPLMCSACheckoutExModeExpand", "TAVXPLMCSACheckoutExModePath",
          "TAVXPLMCSACheckoutExOneStepDownload", "TAVXPLMCSACheckoutExModeDownload",
          "TAVXPLMCSACheckoutExActionFileSizeCheck", "TAVXPLMCSACheckoutExActionOverwrite",
          "TAVXPLMCSACheckoutExModeGenericDownload", "TAVXPLMCSACheckoutExActionFileSizeCheckForGD",
          "TAVXPLMCSACheckoutExActionOverwriteForGD"}) {
        TAVIPLMCSACmdHdlr_var handler;
        EXPECT_EQ(KORComponentRuntime::CreateInstance(name, handler), S_OK) << name;
        EXPECT_TRUE(handler) << name;
    }
}

// Every handler of the user's answer to a warning refuses to run without its context,
// request and response, under its own name in the trace.
TEST_F(CheckoutPiecesTest, AnAnswerHandlerWithoutItsObjectsFailsUnderItsOwnName) {
    for (const std::string name :
         {"TAVXPLMCSACheckoutExActionFileSizeCheck", "TAVXPLMCSACheckoutExActionOverwrite",
          "TAVXPLMCSACheckoutExActionFileSizeCheckForGD",
          "TAVXPLMCSACheckoutExActionOverwriteForGD"}) {
        SCOPED_TRACE(name);
        TAVIPLMCSACmdHdlr_var handler;
        ASSERT_EQ(KORComponentRuntime::CreateInstance(name, handler), S_OK);
        ASSERT_TRUE(handler);
        // Capturing starts after the instance was created, so the trace holds nothing but the call
        // under test.
        TraceCapture capture;
        EXPECT_EQ(handler->ExecuteCommand(), E_INVALIDARG);
        const std::vector<std::string> lines = TraceCapture::Payloads(capture.Take());
        // 0x80070057 is E_INVALIDARG. Exactly an entry and an exit line are expected, so the
        // handler must refuse before it traces anything else, and the two ForGD handlers may not
        // log under the name of their plain counterparts.
        const std::vector<std::string> expected = {
            "> " + name + "::ExecuteCommand", "< " + name + "::ExecuteCommand result 0x80070057"};
        EXPECT_EQ(lines, expected);
    }
}

} // namespace

// The "failedids" of a ticket answer: cadids asked for that no ticket names.
TEST_F(CheckoutPiecesTest, FailedIdsOfTheTicketAnswerAreCheckedAgainstTheTable) {
    // Just the "ticket" member without the braces around it, so a case can append a "failedids"
    // member to the same response object. It holds one ticket, for cadid A.
    const std::string ticketA =
        R"("ticket":[{"FCS-1":{"locationQvFilesList":["V_a.prt"],"storeName":"S",)"
        R"("locationName":"L","locationURL":"http://127.0.0.1:1/fcs/download",)"
        R"("locationFilesList":["/x/a.prt"],"locationCadidList":["A"],)"
        R"("locationFileFormatsList":["generic"],"locationTicketInfo":"FCSD-1"}}])";
    struct Case {
        std::string json;
        bool accepted;
        std::string failed;
    };
    // Repeated ids are reported once, and ids from several response entries are joined in order.
    // The answer is refused when an id has a ticket and is also listed as failed, is not in the
    // table, is empty, or is not a string. The first case leaves B and C unmentioned and still
    // passes.
    const Case cases[] = {
        {R"({"response":[{)" + ticketA + "}]}", true, ""},
        {R"({"response":[{)" + ticketA + R"(,"failedids":["B","C","B"]}]})", true, "B,C"},
        {R"({"response":[{"ticket":[],"failedids":["A"]},{"failedids":["C"]}]})", true, "A,C"},
        {R"({"response":[{)" + ticketA + R"(,"failedids":["A"]}]})", false, ""},
        {R"({"response":[{)" + ticketA + R"(,"failedids":["Z"]}]})", false, ""},
        {R"({"response":[{"failedids":[""]}]})", false, ""},
        {R"({"response":[{"failedids":[7]}]})", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        KORIDOMDocument request =
            Parse("<request><cadobjectlist><cadobject cadid=\"A\" filename=\"a.prt\"/>"
                  "<cadobject cadid=\"B\" filename=\"b.prt\"/><cadobject cadid=\"C\"/>"
                  "</cadobjectlist></request>");
        TAVXPLMCSAIdToXmlNodeMap table(53);
        FillTableByCadid(request, table);
        // A new mode for each case, because the failed ids are kept in the object and those of an
        // earlier answer would otherwise blur the comparison.
        TAVXPLMCSACheckoutExModeDownload_var mode(new TAVXPLMCSACheckoutExModeDownload());
        const HRESULT hr = mode->ProcessFCSTicketResponse(KORUnicodeString(c.json), table);
        EXPECT_EQ(SUCCEEDED(hr), c.accepted) << mode->GetProblem().str();
        if (c.accepted) {
            std::string failed;
            for (const KORUnicodeString& cadid : mode->GetFailedIds()) {
                failed += (failed.empty() ? "" : ",") + cadid.str();
            }
            EXPECT_EQ(failed, c.failed);
        }
    }
}

// Many objects, resolved on several threads: each gets the folder its own location gives, in
// the list's order, and each refused one its reason.
TEST_F(CheckoutPiecesTest, ManyObjectsGetTheirFoldersInOrder) {
    // A trailing slash is dropped, both from "/work/sub/" and from the working directory "/work/"
    // passed below. An empty file name is not refused here; that object simply gets the working
    // directory.
    struct Case {
        const char* attributes;
        const char* folder; // "" when refused
        const char* reason;
    } cases[] = {
        {R"(filename="a.prt")", "/work", nullptr},
        {R"(filename="b.prt" dirname="/work/sub/")", "/work/sub", nullptr},
        {R"(filename="../c.prt")", "", "is not a plain name"},
        {R"(filename="d.prt" dirname="/elsewhere")", "", "lies outside the working directory"},
        {R"(filename="")", "/work", nullptr},
    };
    // 700 rounds of five cases make 3500 objects, of which 2100 are accepted and 1400 refused.
    // Neighbours always differ in their outcome or folder, so a result written to the wrong slot
    // is noticed.
    constexpr int kCopies = 700;
    std::string objects;
    for (int i = 0; i < kCopies; ++i) {
        for (std::size_t c = 0; c < std::size(cases); ++c) {
            objects += "<cadobject cadid=\"" + std::to_string(i) + "-" + std::to_string(c) + "\" " +
                       cases[c].attributes + "/>";
        }
    }
    const KORIDOMDocument answer =
        Parse("<response><info><cadobjectlist>" + objects + "</cadobjectlist></info></response>");
    TAVXPLMCSAIdToXmlNodeMap table(53);
    KORStringDictionary refused(53);
    ASSERT_EQ(TAVXPLMCSACheckoutExModeDownload::CollectObjects(answer.GetDocumentElement(),
                                                               "/work/", true, table, refused),
              S_OK);
    std::vector<std::string> expectedOrder;
    for (int i = 0; i < kCopies; ++i) {
        for (std::size_t c = 0; c < std::size(cases); ++c) {
            const std::string cadid = std::to_string(i) + "-" + std::to_string(c);
            // The empty folder doubles as the mark of a refused case. Each such row must have a
            // reason, because the search for it below cannot take a null pointer.
            if (*cases[c].folder) {
                expectedOrder.push_back(cadid);
                EXPECT_EQ(table.Find(cadid).GetAttribute("dirname").str(), cases[c].folder)
                    << cadid;
                EXPECT_FALSE(refused.Contains(cadid)) << cadid;
            } else {
                ASSERT_TRUE(refused.Contains(cadid)) << cadid;
                EXPECT_NE(refused.Find(cadid).str().find(cases[c].reason), std::string::npos)
                    << refused.Find(cadid).str();
                // An object ends up in one of the two tables, not in both: a refused one must be
                // missing from the table that the download works on.
                EXPECT_FALSE(table.Contains(cadid)) << cadid;
            }
        }
    }
    // Walking the table gives the order of insertion. However the threads finish, the objects have
    // to be inserted in the order of the list.
    std::vector<std::string> order;
    for (const auto& [cadid, object] : table) {
        order.push_back(cadid.str());
    }
    EXPECT_EQ(order, expectedOrder);
}

// The ticket request written as it goes is the text of the file details turned into a JSON
// value, whatever the objects hold.
TEST_F(CheckoutPiecesTest, TheStreamedTicketRequestIsTheRequestOfTheFileDetails) {
    // The second object holds a quote, a backslash, a tab and a non-ASCII letter, which the two
    // writers must escape alike. The others lack various attributes, and the last has an empty
    // cadid, so that both ways have to treat such gaps in the same manner.
    KORIDOMDocument request = Parse(
        R"(<request workingdirectory="/w"><cadobjectlist>)"
        R"(<cadobject cadid="1" phid="P1" type="part" bustype="B" filename="a.prt" dirname="/d"/>)"
        R"(<cadobject cadid="2" phid="P2" filename="q&quot;&lt;\&#9;é.prt" cadorigin=""/>)"
        R"(<cadobject cadid="3" streamkind="native" cadorigin="MCAD"/>)"
        R"(<cadobject cadid="" phid="P4" filename="never.prt"/>)"
        R"(</cadobjectlist></request>)");
    TAVXPLMCSAIdToXmlNodeMap table(53);
    FillTableByCadid(request, table);
    // The round without sizes has to come first: the cache entry made in the second round stays
    // until the test ends.
    for (const bool sizes : {false, true}) {
        SCOPED_TRACE(sizes ? "with the sizes of the expand" : "without sizes");
        if (sizes) {
            TAVXPLMCSAFileSizeMap map(53);
            TAVXPLMCSAFileSize size;
            size.Insert(TAVXPLMCSACheckoutExKeys::AuthFileSize, "4096");
            map.Insert("P1", size);
            // An empty size is stored for P2 to see that it is written like one that is not known,
            // next to the real value of P1.
            size.Insert(TAVXPLMCSACheckoutExKeys::AuthFileSize, "");
            map.Insert("P2", size);
            TAVPLMCSACache::AddCache(TAVXPLMCSACheckoutExKeys::PhidFileSizeMap,
                                     KORBaseUnknown_var(new TAVXPLMCSAFileSizeCache(map)));
        }
        TAVXPLMCSACheckoutExModeDownload_var mode(new TAVXPLMCSACheckoutExModeDownload());
        KORDictionary<KORStringDictionary> details(53);
        ASSERT_EQ(mode->GetFileDetailsForCheckoutDownload(table, details), S_OK);
        KORUnicodeString expected;
        ASSERT_EQ(TAVXPLMCSACheckoutExDownload::BuildJSONStringForCommandInfo(details, expected),
                  S_OK);
        KORUnicodeString streamed;
        ASSERT_EQ(TAVXPLMCSACheckoutExDownload::BuildTicketRequestBody(table, streamed), S_OK);
        EXPECT_EQ(streamed.str(), expected.str());
        // Guards against both texts being equally wrong. The size is written as a JSON string, and
        // when it is not known the member stays, with an empty value, instead of being left out.
        EXPECT_NE(
            streamed.str().find(R"("fileSizeInBytes":")" + std::string(sizes ? "4096" : "") + "\""),
            std::string::npos);
    }
}

// A size map keeps only the "authfilesize" of an object, read and written as the dictionary of
// that one entry was.
TEST_F(CheckoutPiecesTest, ASizeEntryKeepsTheAuthFileSizeOnly) {
    // The value is kept exactly as given, blanks included. Insert returns false for another name
    // and drops the value. A size never set and one set to an empty text both read as empty, so
    // callers cannot tell them apart.
    TAVXPLMCSAFileSize size;
    EXPECT_EQ(size.Find(TAVXPLMCSACheckoutExKeys::AuthFileSize).str(), "");
    EXPECT_TRUE(size.Insert(TAVXPLMCSACheckoutExKeys::AuthFileSize, " 4096 "));
    EXPECT_FALSE(size.Insert("visufilesize", "12"));
    EXPECT_EQ(size.Find(TAVXPLMCSACheckoutExKeys::AuthFileSize).str(), " 4096 ");
    EXPECT_EQ(size.GetAuthFileSize().str(), " 4096 ");
    EXPECT_EQ(size.Find("visufilesize").str(), "");
    EXPECT_TRUE(size.Insert(TAVXPLMCSACheckoutExKeys::AuthFileSize, ""));
    EXPECT_EQ(size.Find(TAVXPLMCSACheckoutExKeys::AuthFileSize).str(), "");
}

// The ticket request made while it is sent: whatever slices it is read in, and read again from
// its start after any part of it, it gives the text of the file details, GetSize bytes long.
TEST_F(CheckoutPiecesTest, TheTicketRequestBodyGivesTheSameTextInAnySlices) {
    std::string objects;
    // The objects vary so that a slice shifted by one would show: seven folders take turns, and
    // every third object has a cadorigin.
    for (int i = 0; i < 1500; ++i) { // well over one piece of text
        const std::string n = std::to_string(i);
        objects += "<cadobject cadid=\"" + n + "\" phid=\"P" + n + "\" type=\"part\" filename=\"f" +
                   n + ".prt\" dirname=\"/d/" + std::to_string(i % 7) + "\"" +
                   (i % 3 ? "" : " cadorigin=\"MCAD\"") + "/>";
    }
    objects += R"(<cadobject cadid="" phid="P-none" filename="never.prt"/>)";
    KORIDOMDocument request = Parse("<request workingdirectory=\"/w\"><cadobjectlist>" + objects +
                                    "</cadobjectlist></request>");
    TAVXPLMCSAIdToXmlNodeMap table(53);
    FillTableByCadid(request, table);
    TAVXPLMCSAFileSizeMap sizes(53);
    // Even objects alone get a size, from 4096 for P0 up to 5594 for P1498, so known and unknown
    // sizes alternate through the text.
    for (int i = 0; i < 1500; i += 2) {
        TAVXPLMCSAFileSize size;
        size.Insert(TAVXPLMCSACheckoutExKeys::AuthFileSize, std::to_string(4096 + i));
        sizes.Insert("P" + std::to_string(i), size);
    }
    // The reference text takes the sizes from the cache, while the body gets them as an argument.
    // Both must be given the same map, or the texts would differ for a reason that has nothing to
    // do with slicing.
    TAVPLMCSACache::AddCache(TAVXPLMCSACheckoutExKeys::PhidFileSizeMap,
                             KORBaseUnknown_var(new TAVXPLMCSAFileSizeCache(sizes)));
    TAVXPLMCSACheckoutExModeDownload_var mode(new TAVXPLMCSACheckoutExModeDownload());
    KORDictionary<KORStringDictionary> details(53);
    ASSERT_EQ(mode->GetFileDetailsForCheckoutDownload(table, details), S_OK);
    KORUnicodeString expected;
    ASSERT_EQ(TAVXPLMCSACheckoutExDownload::BuildJSONStringForCommandInfo(details, expected), S_OK);
    // Keeps the test meaningful: if the objects or their fields shrink until the text fits into
    // 100 KiB, this fails instead of letting the slices cover too little.
    ASSERT_GT(expected.str().size(), 100u * 1024);

    TAVXPLMCSATicketRequestBody body(table, sizes);
    // Prepare comes before GetSize and Read. The size must be exact before the first byte has been
    // read, and it counts bytes of the text, not characters.
    ASSERT_EQ(body.Prepare(), S_OK);
    EXPECT_EQ(body.GetSize(), static_cast<std::int64_t>(expected.str().size()));
    // Slices of 1 and 7 bytes cut through names and values, while the large ones take in many
    // objects per read. The same body is reused for each of them.
    for (const std::size_t slice : {std::size_t{1}, std::size_t{7}, std::size_t{4096},
                                    std::size_t{40000}, std::size_t{1} << 20}) {
        SCOPED_TRACE("slices of " + std::to_string(slice));
        // A part read first and dropped: the next reading starts again from the first byte.
        std::vector<char> buffer(slice);
        ASSERT_NE(body.Read(buffer.data(), buffer.size()), KORHttpBodySource::Failed);
        body.Rewind();
        std::string text;
        for (;;) {
            const std::size_t got = body.Read(buffer.data(), buffer.size());
            // Failed is checked first because it is returned in place of a length and would
            // otherwise be taken for one. Zero marks the end, and the bound on got protects the
            // append from reading past the buffer.
            ASSERT_NE(got, KORHttpBodySource::Failed);
            if (got == 0) {
                break;
            }
            ASSERT_LE(got, slice);
            text.append(buffer.data(), got);
        }
        EXPECT_EQ(text, expected.str());
        // The body stands at its end now. Without going back, the partial read of the next slice
        // size would get nothing.
        body.Rewind();
    }
}
