// The writer of many records: one look at each record folder, the folder it opened is the one
// written (never a link put in its place later), the exact record text, and the state of the
// CAD file that callers hand in instead of a second look at the file.
#include "lrd/TAVXPLMCSALRDRecordWriter.h"
#include "LRDTestSupport.h"
#include "fs/TAVPLMCSASystemUtils.h"
#include "lrd/TAVXPLMCSALRDObject.h"
#include "lrd/TAVXPLMCSALRDRecordFile.h"

#include <filesystem>
#include <string>
#include <vector>

namespace {

TAVXIPLMCSALRDObject_var Record(const std::string& folder, const std::string& name,
                                const std::string& cadid = "c1") {
    TAVXIPLMCSALRDObject_var object = TAVXPLMCSALRDObject::Create();
    object->SetCadid(cadid);
    object->SetPhid("p1");
    object->SetType("Part");
    object->SetFolder(folder);
    object->SetFileName(name);
    object->SetHashCode("ab");
    return object;
}

// Every entry below root whose name ends in ".tmp".
std::vector<std::string> TemporaryFiles(const std::string& root) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.path().extension() == ".tmp") {
            found.push_back(entry.path().string());
        }
    }
    return found;
}

TEST(TAVXPLMCSALRDRecordWriterTest, WritesTheRecordTextOfVersionOne) {
    TestTempDir dir;
    TAVXIPLMCSALRDObject_var object = Record(dir.Path(), "wheel.prt");
    object->SetObjectChangeStamp("1700000000123456789");
    object->SetFileSize("4096");
    object->SetFlag("TRUE");
    object->SetRevision("A.1");
    object->SetLockedBy("jane\tdoe");
    object->SetIntegration("KESTREL");
    object->SetTypeKinds({"TYPE_CAD_MODEL_LIKE", "", "K%2"});
    TAVXIPLMCSALRDObject_var related = TAVXPLMCSALRDObject::Create();
    related->SetCadid("c2");
    object->AddRelatedLRDObject(related);
    TAVXPLMCSALRDRecordWriter writer;
    ASSERT_EQ(writer.Write(object), S_OK);
    EXPECT_EQ(TestTempDir::ReadText(dir.Path(".VANTIRO/wheel.prt.lrd")),
              "plmcsa-lrd 1\ncadid=c1\nphid=p1\ntype=Part\nfilename=wheel.prt\nhashcode=ab\n"
              "changestamp=1700000000123456789\nsize=4096\nflag=TRUE\nrevision=A.1\n"
              "lockedby=jane%09doe\nintegration=KESTREL\ntypekind=TYPE_CAD_MODEL_LIKE\n"
              "typekind=K%252\nrelated=c2\nend\n");
    EXPECT_EQ(object->GetLRDFilePath(), dir.Path(".VANTIRO/wheel.prt.lrd"));
}

TEST(TAVXPLMCSALRDRecordWriterTest, LooksAtEachRecordFolderOnce) {
    TestTempDir dir;
    TAVXPLMCSALRDRecordWriter writer;
    for (int i = 0; i < 10; ++i) {
        for (const char* folder : {"a", "b"}) {
            ASSERT_EQ(writer.Write(Record(dir.Path(folder), "f" + std::to_string(i) + ".prt")),
                      S_OK);
        }
    }
    EXPECT_EQ(writer.GetOpenedFolderCount(), 2u);
    EXPECT_EQ(dir.List("a/.VANTIRO").size(), 10u);
    EXPECT_EQ(dir.List("b/.VANTIRO").size(), 10u);
}

TEST(TAVXPLMCSALRDRecordWriterTest, MoreFoldersThanItHoldsOpenAreAllWritten) {
    TestTempDir dir;
    TAVXPLMCSALRDRecordWriter writer;
    const std::size_t folders = TAVXPLMCSALRDRecordWriter::MaxOpenFolders + 6;
    for (int round = 0; round < 2; ++round) {
        for (std::size_t i = 0; i < folders; ++i) {
            TAVXIPLMCSALRDObject_var object = Record(dir.Path("f" + std::to_string(i)), "a.prt");
            object->SetRevision(std::to_string(round));
            ASSERT_EQ(writer.Write(object), S_OK) << i;
        }
    }
    for (std::size_t i = 0; i < folders; ++i) {
        const std::string text =
            TestTempDir::ReadText(dir.Path("f" + std::to_string(i) + "/.VANTIRO/a.prt.lrd"));
        EXPECT_NE(text.find("\nrevision=1\n"), std::string::npos) << i;
    }
}

// A link put in place of a record folder after the writer opened it: the records go on into
// the folder opened, nothing goes through the link, and a new writer refuses the link.
TEST(TAVXPLMCSALRDRecordWriterTest, ALinkInPlaceOfAnOpenedFolderIsNotWrittenThrough) {
    TestTempDir dir;
    std::filesystem::create_directories(dir.Path("work"));
    std::filesystem::create_directories(dir.Path("elsewhere"));
    TAVXPLMCSALRDRecordWriter writer;
    ASSERT_EQ(writer.Write(Record(dir.Path("work"), "a.prt")), S_OK);
    std::filesystem::rename(dir.Path("work/.VANTIRO"), dir.Path("work/moved"));
    std::filesystem::create_directory_symlink(dir.Path("elsewhere"), dir.Path("work/.VANTIRO"));

    EXPECT_EQ(writer.Write(Record(dir.Path("work"), "b.prt")), S_OK);
    EXPECT_TRUE(dir.List("elsewhere").empty());
    EXPECT_EQ(dir.List("work/moved"), (std::vector<std::string>{"a.prt.lrd", "b.prt.lrd"}));

    TAVXPLMCSALRDRecordWriter fresh;
    EXPECT_EQ(fresh.Write(Record(dir.Path("work"), "c.prt")), E_FAIL);
    EXPECT_TRUE(dir.List("elsewhere").empty());
    EXPECT_TRUE(TemporaryFiles(dir.Path()).empty());
}

TEST(TAVXPLMCSALRDRecordWriterTest, AnOpenedFolderRemovedSinceIsMadeAgain) {
    TestTempDir dir;
    TAVXPLMCSALRDRecordWriter writer;
    ASSERT_EQ(writer.Write(Record(dir.Path(), "a.prt")), S_OK);
    std::filesystem::remove_all(dir.Path(".VANTIRO"));
    EXPECT_EQ(writer.Write(Record(dir.Path(), "b.prt")), S_OK);
    EXPECT_EQ(dir.List(".VANTIRO"), (std::vector<std::string>{"b.prt.lrd"}));
    EXPECT_EQ(writer.GetOpenedFolderCount(), 2u);
}

// Each failure leaves the older record byte for byte and no temporary file, and the same
// writer writes the record once the cause is gone.
TEST(TAVXPLMCSALRDRecordWriterTest, AFailedWriteLeavesTheOldRecordAndTheNextOneWorks) {
    const std::string old = "plmcsa-lrd 1\ncadid=old\nend\n";
    const std::string longName(240, 'n'); // its record fits, its temporary name does not
    const struct {
        const char* cause;
        std::string file;
        void (*breakIt)(const TestTempDir&, const std::string& record);
        void (*mendIt)(const TestTempDir&, const std::string& record);
    } cases[] = {
        {"the disk fills during the write", "a.prt",
         [](const TestTempDir&, const std::string&) { TAVPLMCSASystemUtils::FailWriteForTest(1); },
         [](const TestTempDir&, const std::string&) { TAVPLMCSASystemUtils::FailWriteForTest(0); }},
        {"a folder stands where the record goes", "a.prt",
         [](const TestTempDir& dir, const std::string& record) {
             std::filesystem::rename(record, dir.Path("kept"));
             std::filesystem::create_directories(record + "/x");
         },
         [](const TestTempDir& dir, const std::string& record) {
             std::filesystem::remove_all(record);
             std::filesystem::rename(dir.Path("kept"), record);
         }},
        {"the temporary name is too long", longName, [](const TestTempDir&, const std::string&) {},
         [](const TestTempDir&, const std::string&) {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cause);
        TestTempDir dir;
        const std::string record = dir.Path(".VANTIRO/" + c.file + ".lrd");
        std::filesystem::create_directories(dir.Path(".VANTIRO"));
        TestTempDir::WriteText(record, old);
        TAVXPLMCSALRDRecordWriter writer;
        ASSERT_EQ(writer.Write(Record(dir.Path(), "b.prt")), S_OK); // the folder is open
        c.breakIt(dir, record);
        EXPECT_EQ(writer.Write(Record(dir.Path(), c.file, "new")), E_FAIL);
        c.mendIt(dir, record);
        EXPECT_EQ(TestTempDir::ReadText(record), old);
        EXPECT_TRUE(TemporaryFiles(dir.Path()).empty());
        if (c.file == longName) {
            continue; // that name never fits
        }
        ASSERT_EQ(writer.Write(Record(dir.Path(), c.file, "new")), S_OK);
        EXPECT_NE(TestTempDir::ReadText(record).find("cadid=new\n"), std::string::npos);
    }
}

// The state of the CAD file a caller hands in stamps the record; without one the file is
// looked at. Either way the state is forgotten once the record is written.
TEST(TAVXPLMCSALRDRecordWriterTest, TheFileStateHandedInStampsTheRecord) {
    TestTempDir dir;
    TestTempDir::WriteText(dir.Path("a.prt"), "four");
    const auto handler = MakeHandler(MakeContext());
    TAVXIPLMCSALRDObject_var object = Record(dir.Path(), "a.prt");
    object->SetFileState(1700000000000000001, 77);
    ASSERT_EQ(handler->PostDownloadLRDObjects({object}), S_OK);
    std::string text = TestTempDir::ReadText(dir.Path(".VANTIRO/a.prt.lrd"));
    EXPECT_NE(text.find("\nchangestamp=1700000000000000001\nsize=77\n"), std::string::npos) << text;
    std::int64_t time = 0;
    std::int64_t size = 0;
    EXPECT_FALSE(object->GetFileState(time, size));

    ASSERT_EQ(handler->PostDownloadLRDObjects({object}), S_OK);
    text = TestTempDir::ReadText(dir.Path(".VANTIRO/a.prt.lrd"));
    EXPECT_NE(
        text.find("\nchangestamp=" +
                  std::to_string(TAVPLMCSASystemUtils::GetModificationTime(dir.Path("a.prt"))) +
                  "\nsize=4\n"),
        std::string::npos)
        << text;
}

// The records to update after a download carry the look at the file that chose them.
TEST(TAVXPLMCSALRDRecordWriterTest, RecordsToUpdateCarryTheLookAtTheirFile) {
    TestTempDir dir;
    TestTempDir::WriteText(dir.Path("a.prt"), "downloaded");
    const auto handler = MakeHandler(MakeContext());
    const KORIDOMDocument answer =
        ParseXml(Request(CadObject("c1", dir.Path(), "a.prt", "phid=\"p1\"")));
    TAVXPLMCSALRDObjectDictionary byPhid(53);
    ASSERT_EQ(handler->GetLRDObjectsFromNode(answer.GetDocumentElement(), byPhid), S_OK);
    TAVXPLMCSALRDObjectDictionary toUpdate(53);
    KORStringList skipped;
    ASSERT_EQ(
        handler->GetLRDObjectsToUpdate(answer.GetDocumentElement(), byPhid, toUpdate, skipped),
        S_OK);
    ASSERT_TRUE(toUpdate.Find("c1"));
    std::int64_t time = 0;
    std::int64_t size = 0;
    ASSERT_TRUE(toUpdate.Find("c1")->GetFileState(time, size));
    EXPECT_EQ(time, TAVPLMCSASystemUtils::GetModificationTime(dir.Path("a.prt")));
    EXPECT_EQ(size, 10);
}

} // namespace
