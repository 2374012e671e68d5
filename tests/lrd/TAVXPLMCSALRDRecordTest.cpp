/*
 * Checks the text form of a single record and the rules for where it may be stored. The tests
 * write an object through a handler and then look at the raw text, or plant a text by hand and
 * read it back, so writer and reader are held to the same format from both sides. Refusals are
 * checked twice, by the result code and by what is left on disk. Each test works in its own
 * temporary folder, and state passes between steps only through the record file and the object in
 * hand.
 */
#include "LRDTestSupport.h"
#include "fs/TAVPLMCSASystemUtils.h"
#include "lrd/TAVXPLMCSALRDConstants.h"
#include "lrd/TAVXPLMCSALRDObject.h"
#include "lrd/TAVXPLMCSALRDRecordFile.h"
#include "lrd/TAVXPLMCSALRDRecordFormat.h"
#include "lrd/TAVXPLMCSALRDXMLFactory.h"

#include <filesystem>

namespace {

// Several values are picked to be awkward in a format of one key per line: phid holds a line break
// and a percent sign, lockedby a tab, and the hash is in upper case. The related object has just a
// cadid, which is what a record keeps of it.
TAVXIPLMCSALRDObject_var FullObject(const std::string& folder) {
    TAVXIPLMCSALRDObject_var object = TAVXPLMCSALRDObject::Create();
    object->SetCadid("cad-1");
    object->SetPhid("1234.5678.9\r\nphid%2");
    object->SetType("Part");
    object->SetFolder(folder);
    object->SetFileName("wheel.prt");
    object->SetHashCode("D41D8CD98F00B204E9800998ECF8427E");
    object->SetObjectChangeStamp("1700000000123456789");
    object->SetFileSize("204800");
    object->SetFlag("TRUE");
    object->SetRevision("A.1");
    object->SetLockedBy("jane\tdoe");
    object->SetIntegration("KESTREL");
    object->SetTypeKinds({"TYPE_CAD_MODEL_LIKE", "TYPE_REPRESENTATION_LIKE"});
    TAVXIPLMCSALRDObject_var related = TAVXPLMCSALRDObject::Create();
    related->SetCadid("cad-2");
    object->AddRelatedLRDObject(related);
    return object;
}

// Reading and writing records works with a null context. The check is an EXPECT because ASSERT
// cannot be used in a function that returns a value; if it fails, the caller gets an empty handle.
TAVXIPLMCSALRDXMLHandler_var Handler() {
    TAVXIPLMCSALRDXMLHandler_var handler;
    EXPECT_EQ(TAVXPLMCSALRDXMLFactory::GetLRDXMLHandler(nullptr, handler), S_OK);
    return handler;
}

} // namespace

TEST(TAVXPLMCSALRDRecordTest, RoundTripKeepsEveryValue) {
    TestTempDir dir;
    TAVXIPLMCSALRDObject_var object = FullObject(dir.Path());
    ASSERT_EQ(Handler()->WriteLRDFile(object), S_OK);
    const std::string path = dir.Path(".VANTIRO/wheel.prt.lrd");
    EXPECT_EQ(object->GetLRDFilePath(), path);
    const std::string text = TestTempDir::ReadText(path);
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(text.rfind("plmcsa-lrd 1\n", 0), 0u);
    // The line break is stored as %0D%0A, as a raw one would end the line early. The percent sign
    // becomes %25, which turns "phid%2" into "phid%252"; unescaped, it would read back as a cut
    // escape.
    EXPECT_NE(text.find("phid=1234.5678.9%0D%0Aphid%252\n"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 4), "end\n");

    TAVXIPLMCSALRDObject_var read;
    ASSERT_EQ(Handler()->ReadLRDFile(path, read), S_OK);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->GetCadid(), "cad-1");
    EXPECT_EQ(read->GetPhid(), "1234.5678.9\r\nphid%2");
    EXPECT_EQ(read->GetType(), "Part");
    // The record text has no folder line, so the reader derives the folder from the path it is
    // given.
    EXPECT_EQ(read->GetFolder(), dir.Path());
    EXPECT_EQ(read->GetFileName(), "wheel.prt");
    EXPECT_EQ(read->GetHashCode(), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(read->GetObjectChangeStamp(), "1700000000123456789");
    EXPECT_EQ(read->GetFileSize(), "204800");
    EXPECT_TRUE(read->IsFlagSet());
    EXPECT_EQ(read->GetRevision(), "A.1");
    EXPECT_EQ(read->GetLockedBy(), "jane\tdoe");
    EXPECT_EQ(read->GetIntegration(), "KESTREL");
    EXPECT_EQ(read->GetTypeKinds(),
              (KORStringList{"TYPE_CAD_MODEL_LIKE", "TYPE_REPRESENTATION_LIKE"}));
    ASSERT_EQ(read->GetRelatedLRDObjects().size(), 1u);
    EXPECT_EQ(read->GetRelatedLRDObjects()[0]->GetCadid(), "cad-2");
    EXPECT_EQ(read->GetLRDFilePath(), path);
}

TEST(TAVXPLMCSALRDRecordTest, MissingRecordIsNoRecord) {
    TestTempDir dir;
    TAVXIPLMCSALRDObject_var read;
    // A missing record is S_FALSE and a broken one E_FAIL. S_FALSE passes a SUCCEEDED test, so
    // callers have to look at the code or the handle before using the object.
    EXPECT_EQ(Handler()->ReadLRDFile(dir.Path(".VANTIRO/none.prt.lrd"), read), S_FALSE);
    EXPECT_FALSE(read);
}

TEST(TAVXPLMCSALRDRecordTest, BrokenRecordsAreUnrecognised) {
    TestTempDir dir;
    TAVXIPLMCSALRDObject_var object = FullObject(dir.Path());
    ASSERT_EQ(Handler()->WriteLRDFile(object), S_OK);
    const std::string path = dir.Path(".VANTIRO/wheel.prt.lrd");
    const std::string good = TestTempDir::ReadText(path);

    // Everything after the first line stays valid, so the version number alone causes the refusal.
    const std::string versionTwo = "plmcsa-lrd 2" + good.substr(good.find('\n'));
    const std::vector<std::string> broken = {
        "",
        good.substr(0, good.size() / 2),                  // cut in a line
        good.substr(0, good.rfind("end\n")),              // cut at a line end
        versionTwo,                                       // unknown version
        "<lrd><cadid>cad-1</cadid></lrd>\n",              // garbage
        "plmcsa-lrd 1\ncadid=x\nchangestamp=12ab\nend\n", // stamp not decimal
        "plmcsa-lrd 1\ncadid=x\nhashcode=xyz\nend\n",     // hash not hex
        "plmcsa-lrd 1\ncadid=x\nsize=-1\nend\n",          // size not decimal
        "plmcsa-lrd 1\ncadid=x\nsize=1\nsize=1\nend\n",   // size twice
        "plmcsa-lrd 1\ncadid=x\ncadid=y\nend\n",          // repeated key
        "plmcsa-lrd 1\ncadid=x%4\nend\n",                 // bad escape
        "plmcsa-lrd 1\ncadid=x%00\nend\n",                // escaped NUL
        "plmcsa-lrd 1\nphid=1\nend\n",                    // no cadid
        "plmcsa-lrd 1\ncadid=x\nend\nmore\n",             // text after the end
        good + std::string(70000, 'x'),                   // too large
    };
    for (const auto& text : broken) {
        TestTempDir::WriteText(path, text);
        TAVXIPLMCSALRDObject_var read;
        EXPECT_EQ(Handler()->ReadLRDFile(path, read), E_FAIL) << text.substr(0, 80);
        // The handle stays empty after a failure, so a caller never gets a half-filled object.
        EXPECT_FALSE(read);
    }
    // Keys added by a later writer of the same version are skipped.
    TestTempDir::WriteText(path, "plmcsa-lrd 1\ncadid=x\nfuturekey=1\nend\n");
    TAVXIPLMCSALRDObject_var read;
    EXPECT_EQ(Handler()->ReadLRDFile(path, read), S_OK);
}

TEST(TAVXPLMCSALRDRecordTest, FailedWriteLeavesTheOldRecord) {
    TestTempDir dir;
    // A name whose record fits but whose temporary name is too long for the file system:
    // the write fails after the old record was there.
    const std::string name(240, 'n');
    // With ".lrd" the name has 244 characters, under the usual limit of 255 for a file name.
    const std::string path = dir.Path(".VANTIRO/" + name + ".lrd");
    std::filesystem::create_directories(dir.Path(".VANTIRO"));
    const std::string old = "plmcsa-lrd 1\ncadid=old\nend\n";
    TestTempDir::WriteText(path, old);

    TAVXIPLMCSALRDObject_var object = FullObject(dir.Path());
    object->SetFileName(name);
    EXPECT_TRUE(FAILED(Handler()->WriteLRDFile(object)));
    EXPECT_EQ(TestTempDir::ReadText(path), old);

    // A record that would be too large is refused before anything is written.
    object = FullObject(dir.Path());
    TestTempDir::WriteText(dir.Path(".VANTIRO/wheel.prt.lrd"), old);
    object->SetLockedBy(std::string(70000, 'x'));
    // The refusal is E_INVALIDARG, as the object's data is at fault and not the disk.
    EXPECT_EQ(Handler()->WriteLRDFile(object), E_INVALIDARG);
    EXPECT_EQ(TestTempDir::ReadText(dir.Path(".VANTIRO/wheel.prt.lrd")), old);
    // The full listing also shows that neither failed write left a temporary file behind.
    EXPECT_EQ(dir.List(".VANTIRO"), (std::vector<std::string>{name + ".lrd", "wheel.prt.lrd"}));
}

TEST(TAVXPLMCSALRDRecordTest, HostileNamesAreRefused) {
    TestTempDir dir;
    std::filesystem::create_directories(dir.Path("work"));
    // The names cover steps to a parent, both kinds of separator, a drive prefix, Windows device
    // names with and without an extension, an empty name and a control character. They are refused
    // on whichever platform the test runs.
    for (const char* name : {"../evil.prt", "..", "a/b.prt", "a\\b.prt", "c:evil.prt", "CON",
                             "nul.prt", "", "bad\nname"}) {
        KORUnicodeString recordPath;
        EXPECT_EQ(TAVXPLMCSALRDRecordFile::GetRecordPath(dir.Path("work"), name, recordPath),
                  E_INVALIDARG)
            << name;
        TAVXIPLMCSALRDObject_var object = FullObject(dir.Path("work"));
        object->SetFileName(name);
        EXPECT_EQ(Handler()->WriteLRDFile(object), E_INVALIDARG) << name;
    }
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"work"}));
    // Names are checked before the record folder is made, so a refused write leaves no empty
    // .VANTIRO either.
    EXPECT_TRUE(dir.List("work").empty());
    KORUnicodeString recordPath;
    // The path is worked out from the text alone, as this folder need not exist: backslashes
    // become slashes, and the trailing one does not lead to a double separator.
    EXPECT_EQ(TAVXPLMCSALRDRecordFile::GetRecordPath("C:\\work\\", "a.prt", recordPath), S_OK);
    EXPECT_EQ(recordPath, "C:/work/.VANTIRO/a.prt.lrd");
}

TEST(TAVXPLMCSALRDRecordTest, LinkInPlaceOfTheRecordFolderIsNotFollowed) {
    TestTempDir dir;
    std::filesystem::create_directories(dir.Path("work"));
    std::filesystem::create_directories(dir.Path("elsewhere"));
    std::filesystem::create_directory_symlink(dir.Path("elsewhere"), dir.Path("work/.VANTIRO"));
    TAVXIPLMCSALRDObject_var object = FullObject(dir.Path("work"));
    EXPECT_EQ(Handler()->WriteLRDFile(object), E_FAIL);
    EXPECT_TRUE(dir.List("elsewhere").empty());
}

TEST(TAVXPLMCSALRDRecordTest, EscapeRoundTrip) {
    const std::string value = "a%b\r\nc\x01%";
    const std::string escaped = TAVXPLMCSALRDRecordFormat::Escape(value);
    // Step by step: "%" gives %25, CR and LF give %0D%0A, the control character 1 gives %01 and
    // the last "%" gives %25. Letters pass through unchanged.
    EXPECT_EQ(escaped, "a%25b%0D%0Ac%01%25");
    std::string back;
    EXPECT_TRUE(TAVXPLMCSALRDRecordFormat::Unescape(escaped, back));
    EXPECT_EQ(back, value);
    // An escape needs two hex digits after the percent sign; here they are absent, and in the next
    // case "G" is not one.
    EXPECT_FALSE(TAVXPLMCSALRDRecordFormat::Unescape("%", back));
    EXPECT_FALSE(TAVXPLMCSALRDRecordFormat::Unescape("%G1", back));
}

TEST(TAVXPLMCSALRDRecordTest, RecordsWithoutSizeStillReadAndSizeIsWrittenOnlyWhenKnown) {
    TestTempDir dir;
    const std::string path = dir.Path(".VANTIRO/wheel.prt.lrd");
    std::filesystem::create_directories(dir.Path(".VANTIRO"));
    // A record as version 1 wrote it before sizes were kept.
    TestTempDir::WriteText(path, "plmcsa-lrd 1\ncadid=x\nphid=p\ntype=Part\nfilename=wheel.prt\n"
                                 "hashcode=ab\nchangestamp=17\nflag=\nrevision=\nlockedby=\n"
                                 "integration=KESTREL\nend\n");
    TAVXIPLMCSALRDObject_var read;
    ASSERT_EQ(Handler()->ReadLRDFile(path, read), S_OK);
    EXPECT_EQ(read->GetFileSize(), "");
    EXPECT_EQ(read->GetObjectChangeStamp(), "17");
    // The object can go straight back to the same path, because reading filled in its folder and
    // file name.
    ASSERT_EQ(Handler()->WriteLRDFile(read), S_OK);
    // An unknown size leaves the line out altogether, unlike flag or revision, whose lines may
    // stand empty.
    EXPECT_EQ(TestTempDir::ReadText(path).find("size="), std::string::npos);
    read->SetFileSize("42");
    ASSERT_EQ(Handler()->WriteLRDFile(read), S_OK);
    EXPECT_NE(TestTempDir::ReadText(path).find("\nsize=42\n"), std::string::npos);
    TAVXIPLMCSALRDObject_var again;
    ASSERT_EQ(Handler()->ReadLRDFile(path, again), S_OK);
    EXPECT_EQ(again->GetFileSize(), "42");
    read->SetFileSize("4x");
    // The writer applies the reader's rule that a size is decimal, so it does not produce a record
    // that would be refused later.
    EXPECT_EQ(Handler()->WriteLRDFile(read), E_INVALIDARG);
}
