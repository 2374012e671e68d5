// The model of a request's CAD objects: one reading of the object list, one rule for where an
// object's file is, and one write-back into the document.
#include "lrd/TAVXPLMCSACADObjectList.h"
#include "LRDTestSupport.h"
#include "lrd/TAVXPLMCSACADFileLocator.h"

namespace {

// The first five columns are the input of Locate, the other five what it must give. The two paths
// differ in their separators: filePath has forward slashes throughout, so "C:\w" gives
// "C:/w/a.prt", while wirePath keeps the folder as it is and joins the name with a backslash, so
// "/w" gives "/w\a.prt". The folder "/" is the exception to the stripping of trailing separators:
// it stays "/", and its filePath is "/a.prt" with one slash.
TEST(TAVXPLMCSACADFileLocatorTest, OneRuleForFoldersNamesAndSeparators) {
    const struct {
        const char* dirname;
        const char* filename;
        const char* qvdirname;
        const char* qvfilename;
        const char* workingdirectory;
        const char* localFolder;
        const char* storedFolder;
        const char* storedName;
        const char* filePath;
        const char* wirePath;
    } cases[] = {
        {"/w", "a.prt", "", "", "", "/w", "/w", "a.prt", "/w/a.prt", "/w\\a.prt"},
        // trailing separators of both kinds, any number
        {"C:\\w\\\\", "a.prt", "", "", "", "C:\\w", "C:\\w", "a.prt", "C:/w/a.prt", "C:\\w\\a.prt"},
        {"/w//", "a.prt", "", "", "", "/w", "/w", "a.prt", "/w/a.prt", "/w\\a.prt"},
        {"/w/\\", "a.prt", "", "", "", "/w", "/w", "a.prt", "/w/a.prt", "/w\\a.prt"},
        {"/", "a.prt", "", "", "", "/", "/", "a.prt", "/a.prt", "/\\a.prt"},
        // no "dirname": the request's working directory
        {"", "a.prt", "", "", "/work/", "/work", "/work", "a.prt", "/work/a.prt", "/work\\a.prt"},
        // "dirname" wins over the working directory
        {"/w", "a.prt", "", "", "/work", "/w", "/w", "a.prt", "/w/a.prt", "/w\\a.prt"},
        // the stored folder and name default to the local ones, and win when given
        {"/w", "a.prt", "/s\\", "", "/work", "/w", "/s", "a.prt", "/s/a.prt", "/s\\a.prt"},
        {"/w", "a.prt", "", "b.prt", "", "/w", "/w", "b.prt", "/w/b.prt", "/w\\b.prt"},
        {"", "a.prt", "/s", "b.prt", "", "", "/s", "b.prt", "/s/b.prt", "/s\\b.prt"},
        // nothing to join: no path
        {"", "a.prt", "", "", "", "", "", "a.prt", "", ""},
        {"/w", "", "", "", "", "/w", "/w", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.dirname) + " | " + c.filename + " | " + c.qvdirname + " | " +
                     c.qvfilename + " | " + c.workingdirectory);
        const auto location = TAVXPLMCSACADFileLocator::Locate(c.dirname, c.filename, c.qvdirname,
                                                               c.qvfilename, c.workingdirectory);
        EXPECT_EQ(location.localFolder, c.localFolder);
        // The local name is the given filename in every case; a qvfilename changes only the stored
        // name and the paths built from it.
        EXPECT_EQ(location.localName, c.filename);
        EXPECT_EQ(location.storedFolder, c.storedFolder);
        EXPECT_EQ(location.storedName, c.storedName);
        EXPECT_EQ(location.filePath, c.filePath);
        EXPECT_EQ(location.wirePath, c.wirePath);
    }
}

// Two dots inside a name are fine, as in "a..b.prt"; what is refused is a name that is ".." or
// holds a separator of either kind, a colon or a quote, and a device name such as CON. The folder
// counts as well: an empty one or one with a line break is refused.
TEST(TAVXPLMCSACADFileLocatorTest, ANameThatLeavesTheFolderIsNotAcceptable) {
    const struct {
        const char* folder;
        const char* filename;
        const char* qvfilename;
        bool acceptable;
    } cases[] = {
        {"/w", "a.prt", "", true},
        {"/w", "a..b.prt", "", true},
        {"/w", "../a.prt", "", false},
        {"/w", "..\\a.prt", "", false},
        {"/w", "sub/a.prt", "", false},
        {"/w", "sub\\a.prt", "", false},
        {"/w", "..", "", false},
        {"/w", "a.prt:stream", "", false},
        {"/w", "a\"b.prt", "", false},
        {"/w", "CON", "", false},
        {"/w", "a.prt", "../b.prt", false},
        {"/w", "../a.prt", "b.prt", false}, // the local name is checked too
        {"", "a.prt", "", false},
        {"/w\n", "a.prt", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.folder) + " | " + c.filename + " | " + c.qvfilename);
        // The stored folder and the working directory are passed empty, so the folder column alone
        // decides where the file is. With an empty folder there is nothing to fall back on, and
        // the location is refused however good the name is.
        const auto location =
            TAVXPLMCSACADFileLocator::Locate(c.folder, c.filename, "", c.qvfilename, "");
        EXPECT_EQ(TAVXPLMCSACADFileLocator::IsAcceptable(location), c.acceptable);
    }
}

// The first object carries nearly every attribute, so that a getter reading the wrong one shows
// up; the second carries few, to show the defaults and fallbacks. The first list sits one level
// deeper than the second, so "first" means document order, not nearness to the root.
TEST(TAVXPLMCSACADObjectListTest, ReadsTheFirstListIntoTypedObjects) {
    const KORIDOMDocument document = ParseXml(
        "<request workingdirectory=\"/work\"><x><cadobjectlist>"
        "<cadobject cadid=\"c1\" phid=\"p1\" type=\"Part\" qv_type=\"QPart\" dirname=\"/w/\" "
        "filename=\"a.prt\" selected=\"TRUE\" hashcode=\"ab\" parentid=\"c0\" "
        "hasVisualization=\"true\" visuFileSize=\"12\" savewithoutvisu=\"True\" status=\"new\" "
        "streamkind=\"S\" authfilesize=\"99\" keyforfilesync=\"K\" macroceStamp=\"M\" "
        "download=\"false\" oid=\"O\" revision=\"B\" lockedby=\"jane\" classification=\"a|b\"/>"
        "text<!-- comment --><other cadid=\"c2\" bustype=\"Bus\" filename=\"b.prt\" "
        "cadorigin=\"\"/></cadobjectlist></x>"
        "<cadobjectlist><cadobject cadid=\"second-list\"/></cadobjectlist></request>");
    TAVXPLMCSACADObjectList list;
    ASSERT_EQ(list.Read(document.GetDocumentElement()), S_OK);
    // Two objects: the text and the comment between the elements are skipped, the element named
    // "other" counts like a cadobject, and the list that follows adds nothing.
    ASSERT_EQ(list.Size(), 2u);
    EXPECT_EQ(list.GetWorkingDirectory(), "/work");
    EXPECT_EQ(list.Find("second-list"), nullptr);

    const TAVXPLMCSACADObject& a = list[0];
    EXPECT_EQ(a.GetCadid(), "c1");
    EXPECT_EQ(a.GetPhid(), "p1");
    EXPECT_EQ(a.GetType(), "Part");
    // This object has both a type and a qv_type: GetType keeps "Part", while the PLM type comes
    // from qv_type. The second object has only a bustype, and its PLM type comes from there.
    EXPECT_EQ(a.GetPlmType(), "QPart");
    EXPECT_EQ(a.GetLocalFolder(), "/w");
    EXPECT_EQ(a.GetFilePath(), "/w/a.prt");
    // The flags are read without regard to case: "TRUE" here, "true" for hasVisualization and
    // "True" for savewithoutvisu all count as set.
    EXPECT_TRUE(a.IsSelected());
    EXPECT_EQ(a.GetHashCode(), "ab");
    EXPECT_EQ(a.GetParentId(), "c0");
    EXPECT_TRUE(a.HasVisualization());
    EXPECT_EQ(a.GetVisuFileSize(), "12");
    EXPECT_TRUE(a.IsSaveWithoutVisu());
    EXPECT_EQ(a.GetStatus(), "new");
    // The attribute is absent here. The second object has it with an empty value, and the two must
    // stay distinguishable although both give an empty text.
    EXPECT_FALSE(a.HasCadOrigin());
    EXPECT_EQ(a.GetStreamKind(), "S");
    EXPECT_EQ(a.GetAuthFileSize(), "99");
    EXPECT_EQ(a.GetKeyForFileSync(), "K");
    EXPECT_EQ(a.GetMacroCeStamp(), "M");
    EXPECT_EQ(a.GetDownload(), "false");
    EXPECT_EQ(a.GetOid(), "O");
    EXPECT_EQ(a.GetRevision(), "B");
    EXPECT_EQ(a.GetLockedBy(), "jane");
    EXPECT_EQ(a.GetClassification(), "a|b");
    // Reading the list does not fill in the size: it stays -1 even though authfilesize is 99 and
    // visuFileSize is 12, which are texts of their own.
    EXPECT_EQ(a.GetSize(), -1);

    const TAVXPLMCSACADObject* b = list.Find("c2");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetPlmType(), "Bus");
    EXPECT_TRUE(b->HasCadOrigin()); // present, though empty
    EXPECT_EQ(b->GetCadOrigin(), "");
    EXPECT_FALSE(b->IsSelected());
    EXPECT_EQ(b->GetFilePath(), "/work/b.prt"); // no "dirname": the working directory

    // A request without a list is a valid request with no objects, so the read succeeds. An empty
    // element is a caller's error and is refused.
    TAVXPLMCSACADObjectList none;
    EXPECT_EQ(none.Read(ParseXml("<request/>").GetDocumentElement()), S_OK);
    EXPECT_TRUE(none.IsEmpty());
    EXPECT_EQ(none.Read(KORIDOMElement()), E_INVALIDARG);
}

// Read also accepts the cadobjectlist element itself. The working directory is then not on the
// element passed in but on the document's root, two levels up, and still has to reach objects
// without a dirname.
TEST(TAVXPLMCSACADObjectListTest, ReadsAListGivenItselfWithTheDocumentsWorkingDirectory) {
    const KORIDOMDocument document =
        ParseXml("<response workingdirectory=\"/wd\"><info><cadobjectlist><cadobject "
                 "cadid=\"c1\" filename=\"a.prt\"/></cadobjectlist></info></response>");
    TAVXPLMCSACADObjectList list;
    ASSERT_EQ(list.Read(document.GetDocumentElement().FindFirstDescendant("cadobjectlist")), S_OK);
    ASSERT_EQ(list.Size(), 1u);
    EXPECT_EQ(list[0].GetFilePath(), "/wd/a.prt");
}

// Each setter has to change two places, the object's own copy and the element in the request, so
// every write is checked through the getter and again through the document.
TEST(TAVXPLMCSACADObjectListTest, WritesReachTheDocumentAndTheObject) {
    // The second object starts with an empty cadid, the state in which AssignCadid gives an object
    // its first one.
    const KORIDOMDocument document =
        ParseXml(Request(CadObject("c1", "/w", "a.prt") + CadObject("", "/w", "b.prt")));
    TAVXPLMCSACADObjectList list;
    ASSERT_EQ(list.Read(document.GetDocumentElement()), S_OK);
    TAVXPLMCSACADObject& a = list[0];
    EXPECT_EQ(a.SetHashCode("ff"), S_OK);
    EXPECT_EQ(a.SetStatus("modified"), S_OK);
    // One call writes two attributes: the flag becomes "true" and the size becomes the text "42".
    EXPECT_EQ(a.SetVisualization(42), S_OK);
    // The attribute keeps the folder exactly as given, "/v\", while the location is worked out
    // from the stripped "/v", which makes the path "/v/a.prt".
    EXPECT_EQ(a.SetDirName("/v\\"), S_OK);
    EXPECT_EQ(a.GetHashCode(), "ff");
    EXPECT_EQ(a.GetStatus(), "modified");
    EXPECT_TRUE(a.HasVisualization());
    EXPECT_EQ(a.GetVisuFileSize(), "42");
    EXPECT_EQ(a.GetFilePath(), "/v/a.prt"); // the location follows a written folder
    // The element refers to the node in the document and is not a snapshot: the removal of
    // hashcode further down is checked through this same variable.
    const KORIDOMElement element = FindObject(document, "c1");
    EXPECT_EQ(element.GetAttribute("hashcode"), "ff");
    EXPECT_EQ(element.GetAttribute("status"), "modified");
    EXPECT_EQ(element.GetAttribute("hasVisualization"), "true");
    EXPECT_EQ(element.GetAttribute("visuFileSize"), "42");
    EXPECT_EQ(element.GetAttribute("dirname"), "/v\\");
    EXPECT_EQ(a.Remove("hashcode"), S_OK);
    EXPECT_EQ(a.GetHashCode(), "");
    EXPECT_FALSE(element.HasAttribute("hashcode"));

    // A cadid written back is found under its new value, and no longer under the old one.
    EXPECT_EQ(list.AssignCadid(list[1], "c2"), S_OK);
    // Find gives the address of the object inside the list, so comparing addresses proves that it
    // is this very object and not an equal one.
    EXPECT_EQ(list.Find("c2"), &list[1]);
    EXPECT_EQ(FindObject(document, "c2").GetAttribute("filename"), "b.prt");
    EXPECT_EQ(list.AssignCadid(a, "c3"), S_OK);
    EXPECT_EQ(list.Find("c1"), nullptr);
    EXPECT_EQ(list.Find("c3"), &list[0]);

    // An object that was not read from a list has no element to write to, so the setter refuses
    // instead of changing only the object's own copy.
    TAVXPLMCSACADObject detached;
    EXPECT_EQ(detached.SetHashCode("ff"), E_INVALIDARG);
}

// Every location the object gives (folders shared between objects, paths joined when asked
// for) is the locator's for the element, on a list long enough to be read on several threads,
// after writes to the location's attributes, and in copies that outlive their list.
TEST(TAVXPLMCSACADObjectListTest, LocationsAreTheLocatorsWhateverIsSharedOrWritten) {
    // The values mix folders that differ only in trailing separators, the root, a missing folder,
    // a name that leaves its folder and a missing name, so that objects with equal and with
    // different folders lie next to each other.
    const char* const dirnames[] = {"/w", "/w/", "C:\\w\\\\", "/", "", "/other/folder"};
    const char* const filenames[] = {"a.prt", "", "../x.prt", "b c.asm"};
    const char* const qvdirnames[] = {"", "/w", "/s\\", "/w/"};
    const char* const qvfilenames[] = {"", "q.prt"};
    std::string objects;
    int n = 0;
    // One round makes 6 * 4 * 4 * 2 = 192 combinations, so eight rounds make 1536 objects, above
    // the 1024 that the test asserts before it checks anything. Shortening a value list or the
    // rounds can drop the count below that.
    for (int round = 0; round < 8; ++round) {
        for (const char* dir : dirnames) {
            for (const char* file : filenames) {
                for (const char* qvdir : qvdirnames) {
                    for (const char* qvfile : qvfilenames) {
                        // An empty value leaves the attribute out altogether, so these objects
                        // have it absent, not empty.
                        const auto attribute = [](const char* name, const char* value) {
                            return *value ? std::string(" ") + name + "=\"" + value + "\""
                                          : std::string();
                        };
                        objects += "<cadobject cadid=\"o" + std::to_string(n++) + "\"" +
                                   attribute("dirname", dir) + attribute("filename", file) +
                                   attribute("qvdirname", qvdir) + attribute("qvfilename", qvfile) +
                                   "/>";
                    }
                }
            }
        }
    }
    // The trailing separators have to go here too: an object without a dirname lies in "/work".
    const KORIDOMDocument document = ParseXml("<request workingdirectory=\"/work//\">"
                                              "<cadobjectlist>" +
                                              objects + "</cadobjectlist></request>");
    // The expected location is worked out from the element's attributes at the moment of the call.
    // The same check therefore serves before and after the writes, and fails if a write reaches
    // only the document or only the object.
    const auto check = [](const TAVXPLMCSACADObject& object) {
        const KORIDOMElement& e = object.GetElement();
        SCOPED_TRACE(e.GetAttribute("cadid").str());
        const auto expected = TAVXPLMCSACADFileLocator::Locate(e);
        EXPECT_EQ(object.GetLocalFolder(), expected.localFolder);
        EXPECT_EQ(object.GetFileName(), expected.localName);
        EXPECT_EQ(object.GetStoredFolder(), expected.storedFolder);
        EXPECT_EQ(object.GetStoredName(), expected.storedName);
        EXPECT_EQ(object.GetFilePath(), expected.filePath);
        EXPECT_EQ(object.GetWirePath(), expected.wirePath);
        EXPECT_EQ(object.GetDirName(), e.GetAttribute("dirname"));
        EXPECT_EQ(object.HasAcceptableLocation(), TAVXPLMCSACADFileLocator::IsAcceptable(expected));
        // The location given as a whole must agree with the one given piece by piece by the
        // getters above.
        const auto location = object.GetLocation();
        EXPECT_EQ(location.filePath, expected.filePath);
        EXPECT_EQ(location.wirePath, expected.wirePath);
        EXPECT_EQ(location.localFolder, expected.localFolder);
        EXPECT_EQ(location.storedFolder, expected.storedFolder);
    };
    // Declared outside the block so that the list is gone when the copies are checked: they may
    // not depend on anything the list owned.
    std::vector<TAVXPLMCSACADObject> copies;
    {
        TAVXPLMCSACADObjectList list;
        ASSERT_EQ(list.Read(document.GetDocumentElement()), S_OK);
        ASSERT_EQ(list.Size(), static_cast<std::size_t>(n));
        ASSERT_GT(list.Size(), 2 * 512u); // read on more than one thread
        for (const TAVXPLMCSACADObject& object : list) {
            check(object);
        }
        // Writes to the location of some objects; their neighbours keep theirs.
        for (std::size_t i = 0; i < list.Size(); i += 7) {
            TAVXPLMCSACADObject& object = list[i];
            // Steps of 7 taken modulo 5 reach every case in turn: objects 0, 7, 14, 21 and 28 go
            // to cases 0, 2, 4, 1 and 3. With a step that is a multiple of 5, only the first case
            // would run.
            switch (i % 5) {
            case 0:
                EXPECT_EQ(object.SetDirName("/v\\"), S_OK);
                break;
            case 1:
                EXPECT_EQ(object.SetFileName("new.prt"), S_OK);
                break;
            case 2:
                EXPECT_EQ(object.Write("qvdirname", "/w"), S_OK);
                break;
            case 3:
                EXPECT_EQ(object.Write("qvfilename", ""), S_OK);
                break;
            default:
                // Any success code will do, because some of these objects have no dirname to
                // remove: object 154, for one, comes from the empty entry of the folder list.
                EXPECT_TRUE(SUCCEEDED(object.Remove("dirname")));
                break;
            }
        }
        // All objects are checked again, not just the written ones, since a write that changed a
        // folder shared with other objects would show up in those.
        for (const TAVXPLMCSACADObject& object : list) {
            check(object);
        }
        // 200 objects cover one full round of 192 combinations and include written as well as
        // untouched ones.
        copies.assign(list.begin(), list.begin() + 200);
    }
    for (const TAVXPLMCSACADObject& object : copies) {
        check(object);
    }
}

} // namespace

// The lookup by cadid on a long list: every cadid finds its first object (a cadid given twice,
// the first of the two), and cadids written back many times over (the index grows and forgets)
// find only their object, never one whose cadid was taken from it.
// An object's texts share one buffer: texts of every length (none, short, one whose length
// needs more than a byte, one with bytes above 0x7f), read with the element or written
// through the object, replaced by shorter and longer ones and emptied in turn, read back as
// written, leave the others alone, and are the same in a copy that outlives its list.
TEST(TAVXPLMCSACADObjectListTest, TextsOfAnyLengthReadBackWhateverTheirNeighboursHold) {
    // The lengths 254 and 255 stand at the upper end of what one byte can hold, 300 is beyond it,
    // and 70000 is beyond the 65535 of two bytes. The last value is five bytes long, though it
    // shows four characters.
    const std::string values[] = {"",
                                  "a",
                                  std::string(15, 'b'),
                                  std::string(254, 'c'),
                                  std::string(255, 'd'),
                                  std::string(300, 'e'),
                                  std::string(70000, 'f'),
                                  "caf\xc3\xa9"};
    // The getters return views, not strings of their own. A view kept across a write could point
    // at text that has been moved or replaced, so the test fetches each one anew after every
    // write.
    struct Text {
        const char* attribute;
        std::string_view (TAVXPLMCSACADObject::*get)() const;
    };
    // The texts the object writes back as fields, in no particular order.
    const Text written[] = {{"status", &TAVXPLMCSACADObject::GetStatus},
                            {"cadid", &TAVXPLMCSACADObject::GetCadid},
                            {"keyforfilesync", &TAVXPLMCSACADObject::GetKeyForFileSync},
                            {"hashcode", &TAVXPLMCSACADObject::GetHashCode},
                            {"phid", &TAVXPLMCSACADObject::GetPhid},
                            {"download", &TAVXPLMCSACADObject::GetDownload},
                            {"macroceStamp", &TAVXPLMCSACADObject::GetMacroCeStamp},
                            {"authfilesize", &TAVXPLMCSACADObject::GetAuthFileSize},
                            {"visuFileSize", &TAVXPLMCSACADObject::GetVisuFileSize}};
    // 404 characters, so a text that is not written in this test also has a length beyond one
    // byte.
    const std::string longName = std::string(400, 'n') + ".prt";
    const KORIDOMDocument document = ParseXml(
        Request(CadObject("c1", "/w", longName,
                          "classification=\"" + std::string(70000, 't') + "\" lockedby=\"u\"")));
    TAVXPLMCSACADObjectList list;
    ASSERT_EQ(list.Read(document.GetDocumentElement()), S_OK);
    TAVXPLMCSACADObject& object = list[0];
    // Checks the texts this test does not write: long and short ones, and the revision, which the
    // request lacks and which has to stay empty whatever is written around it.
    const auto unchanged = [&](const TAVXPLMCSACADObject& o) {
        EXPECT_EQ(o.GetFileName(), longName);
        EXPECT_EQ(o.GetClassification(), std::string(70000, 't'));
        EXPECT_EQ(o.GetType(), "Part");
        EXPECT_EQ(o.GetLockedBy(), "u");
        EXPECT_EQ(o.GetRevision(), "");
    };
    std::vector<std::string> expected(std::size(written));
    // The cadid is the only one of the written texts that the request already gives. The index is
    // its place in the table above, so the two have to be changed together.
    expected[1] = "c1";
    // Sixteen rounds take every text through all eight values twice, so each is replaced by a
    // shorter and by a longer one, and the second pass starts from a buffer that has already been
    // through the first.
    for (std::size_t round = 0; round < 2 * std::size(values); ++round) {
        for (std::size_t i = 0; i < std::size(written); ++i) {
            // The factor 3 shares no divisor with 8, so neighbouring texts get different values
            // and the nine texts of a round use all eight. In round 0 the status is emptied, the
            // cadid gets 254 characters and keyforfilesync gets 70000.
            const std::string& value = values[(round + 3 * i) % std::size(values)];
            ASSERT_EQ(object.Write(written[i].attribute, KORUnicodeString(value)), S_OK);
            expected[i] = value;
            // All nine texts are compared after each single write, so a failure names the write
            // that did the damage. The assertion ends the test there, because later mismatches
            // would only follow from the first.
            for (std::size_t j = 0; j < std::size(written); ++j) {
                ASSERT_EQ((object.*written[j].get)(), expected[j])
                    << written[j].attribute << " after " << written[i].attribute << " in round "
                    << round;
            }
            unchanged(object);
        }
    }
    const TAVXPLMCSACADObject copy = object;
    // Replacing the list ends the life of the object that the reference above names; from here on
    // only the copy may be used.
    list = TAVXPLMCSACADObjectList();
    for (std::size_t j = 0; j < std::size(written); ++j) {
        EXPECT_EQ((copy.*written[j].get)(), expected[j]) << written[j].attribute;
    }
    unchanged(copy);
}

// Covers the lookup in three stages: cadids given twice in the request, cadids rewritten for every
// object several times over, and a cadid that becomes a duplicate through a write.
TEST(TAVXPLMCSACADObjectListTest, FindsTheFirstObjectOfEveryCadidAfterManyWrites) {
    constexpr int kObjects = 300;
    std::string objects;
    for (int i = 0; i < kObjects; ++i) {
        // Every tenth object repeats the cadid of the one before it.
        const int id = i % 10 == 9 ? i - 1 : i;
        // The filename keeps the object's own number, so two objects that share a cadid still
        // differ.
        objects += "<cadobject cadid=\"c" + std::to_string(id) + "\" filename=\"f" +
                   std::to_string(i) + "\"/>";
    }
    const KORIDOMDocument document =
        ParseXml("<request><cadobjectlist>" + objects + "</cadobjectlist></request>");
    TAVXPLMCSACADObjectList list;
    ASSERT_EQ(list.Read(document.GetDocumentElement()), S_OK);
    ASSERT_EQ(list.Size(), static_cast<std::size_t>(kObjects));
    for (int i = 0; i < kObjects; ++i) {
        const int first = i % 10 == 9 ? i - 1 : i;
        // For i = 9 this looks up "c8" a second time and expects object 8 again, not object 9,
        // which carries the same cadid.
        EXPECT_EQ(list.Find("c" + std::to_string(first)), &list[static_cast<std::size_t>(first)]);
    }
    // No object ever had this cadid: object 9 was given "c8".
    EXPECT_EQ(list.Find("c9"), nullptr);
    EXPECT_EQ(list.Find(""), nullptr);
    // Each object in turn is given new cadids, three rounds over: only the last one finds it.
    for (int round = 1; round <= 3; ++round) {
        for (int i = 0; i < kObjects; ++i) {
            const std::string cadid = "r" + std::to_string(round) + "-" + std::to_string(i);
            // The checks follow only once all objects are renamed, as duplicates lose their cadid
            // in two steps: after object 8 is renamed, object 9 still carries "c8" until its own
            // turn.
            ASSERT_EQ(list.AssignCadid(list[static_cast<std::size_t>(i)], cadid), S_OK);
        }
        for (int i = 0; i < kObjects; ++i) {
            const std::string mine = "r" + std::to_string(round) + "-" + std::to_string(i);
            // Before the first round the cadids had the form "c8", afterwards "r1-8" and so on.
            // For every tenth object the old name of round 1, such as "c9", was never in use, and
            // is not found either.
            const std::string old = round == 1
                                        ? "c" + std::to_string(i)
                                        : "r" + std::to_string(round - 1) + "-" + std::to_string(i);
            EXPECT_EQ(list.Find(mine), &list[static_cast<std::size_t>(i)]) << mine;
            EXPECT_EQ(list.Find(old), nullptr) << old;
        }
    }
    // A cadid written onto a second object keeps finding the first one.
    ASSERT_EQ(list.AssignCadid(list[1], "r3-0"), S_OK);
    // Object 1 now has the same cadid as object 0. The place in the list decides, not the order of
    // the writes, so the later write does not take the cadid over.
    EXPECT_EQ(list.Find("r3-0"), &list[0]);
    // The cadid that object 1 had before is forgotten even though its new one does not lead to it.
    EXPECT_EQ(list.Find("r3-1"), nullptr);
    // The element is written all the same: being second affects only the lookup.
    EXPECT_EQ(list[1].GetElement().GetAttribute("cadid"), "r3-0");
}
