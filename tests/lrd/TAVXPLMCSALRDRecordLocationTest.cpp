// Whether a record can be written, looked at before anything changes; the hash a record keeps
// when a server answer reports another; the mode records are created with.
#include "LRDTestSupport.h"
#include "lrd/TAVXPLMCSALRDObject.h"
#include "lrd/TAVXPLMCSALRDRecordFile.h"

#include <filesystem>
#include <sys/stat.h>

namespace {

// The stages share one temporary folder and the one path .VANTIRO, so each obstacle has to be
// removed before the next is set up. The order therefore matters: a leftover file or link would
// make the later S_OK expectations fail for the wrong reason.
TEST(TAVXPLMCSALRDRecordLocationTest, CheckWritableRefusesWhatWriteWouldRefuse) {
    TestTempDir dir;
    TestTempDir::WriteText(dir.Path("a.prt"), "data");
    KORUnicodeString cause;
    // No record folder yet: Write creates it.
    EXPECT_EQ(TAVXPLMCSALRDRecordFile::CheckWritable(dir.Path(), "a.prt", cause), S_OK);
    // A refused name.
    EXPECT_EQ(TAVXPLMCSALRDRecordFile::CheckWritable(dir.Path(), "../a.prt", cause), E_INVALIDARG);
    // A folder that is not there.
    EXPECT_EQ(TAVXPLMCSALRDRecordFile::CheckWritable(dir.Path("gone"), "a.prt", cause), E_FAIL);
    // The record folder a file.
    TestTempDir::WriteText(dir.Path(".VANTIRO"), "x");
    EXPECT_EQ(TAVXPLMCSALRDRecordFile::CheckWritable(dir.Path(), "a.prt", cause), E_FAIL);
    EXPECT_NE(cause.str().find(".VANTIRO"), std::string::npos) << cause.str();
    std::filesystem::remove(dir.Path(".VANTIRO"));
    // The record folder a link to a folder: Write never writes through it.
    std::filesystem::create_directories(dir.Path("elsewhere"));
    // The link leads to an existing folder, so a check that followed links would find nothing to
    // object to. E_FAIL shows that the link itself is looked at.
    std::filesystem::create_directory_symlink(dir.Path("elsewhere"), dir.Path(".VANTIRO"));
    EXPECT_EQ(TAVXPLMCSALRDRecordFile::CheckWritable(dir.Path(), "a.prt", cause), E_FAIL);
    TAVXIPLMCSALRDObject_var object = TAVXPLMCSALRDObject::Create();
    object->SetCadid("c1");
    object->SetFolder(dir.Path());
    object->SetFileName("a.prt");
    EXPECT_TRUE(FAILED(TAVXPLMCSALRDRecordFile::Write(object)));
    // Removing a symlink deletes the link and leaves its target, so .VANTIRO is free again for a
    // real folder.
    std::filesystem::remove(dir.Path(".VANTIRO"));
    // A real record folder, with a folder where the record would be.
    std::filesystem::create_directories(dir.Path(".VANTIRO/a.prt.lrd"));
    EXPECT_EQ(TAVXPLMCSALRDRecordFile::CheckWritable(dir.Path(), "a.prt", cause), E_FAIL);
    std::filesystem::remove(dir.Path(".VANTIRO/a.prt.lrd"));
    EXPECT_EQ(TAVXPLMCSALRDRecordFile::CheckWritable(dir.Path(), "a.prt", cause), S_OK);
    EXPECT_EQ(TAVXPLMCSALRDRecordFile::Write(object), S_OK);
    // A regular record already in place is no obstacle, since Write replaces it.
    EXPECT_EQ(TAVXPLMCSALRDRecordFile::CheckWritable(dir.Path(), "a.prt", cause), S_OK);
}

TEST(TAVXPLMCSALRDRecordLocationTest, CheckLRDObjectsWritableNamesTheObject) {
    TestTempDir dir;
    TestTempDir::WriteText(dir.Path("a.prt"), "data");
    const auto handler = MakeHandler(MakeContext());
    TAVXPLMCSALRDObjectDictionary objects(53);
    const KORIDOMDocument request = ParseXml(Request(CadObject("c1", dir.Path(), "a.prt")));
    ASSERT_EQ(handler->Recognize(request.GetDocumentElement(), objects), S_OK);
    KORUnicodeString problem;
    EXPECT_EQ(handler->CheckLRDObjectsWritable(objects, problem), S_OK);
    // This plain file can be put here only because the successful check above did not create
    // .VANTIRO as a folder.
    TestTempDir::WriteText(dir.Path(".VANTIRO"), "x");
    EXPECT_TRUE(FAILED(handler->CheckLRDObjectsWritable(objects, problem)));
    // One bad object fails the check for the whole dictionary, so the message has to carry its
    // cadid for the caller to know which one.
    EXPECT_NE(problem.str().find("c1"), std::string::npos) << problem.str();
    EXPECT_FALSE(std::filesystem::is_directory(dir.Path(".VANTIRO")));
}

// The object's hash is what its caller verified; the answer's only fills a gap.
TEST(TAVXPLMCSALRDRecordLocationTest, AnAnswerHashDoesNotReplaceTheVerifiedOne) {
    const std::string verified = "0123456789abcdef0123456789abcdef";
    // In the first three rows the object already has a hash, and the answer's is ignored whether
    // it is valid, malformed or empty. In the last two it has none: "ABCDEF01" is taken over in
    // lower case, while "not hex!" is dropped and the record is still saved with an empty hash.
    const struct {
        const char* objectHash;
        const char* answerHash;
        const char* recorded;
    } cases[] = {
        {verified.c_str(), "00000000000000000000000000000000", verified.c_str()},
        {verified.c_str(), "not hex!", verified.c_str()},
        {verified.c_str(), "", verified.c_str()},
        {"", "ABCDEF01", "abcdef01"},
        {"", "not hex!", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.objectHash) + " | " + c.answerHash);
        TestTempDir dir;
        TestTempDir::WriteText(dir.Path("a.prt"), "data");
        const auto handler = MakeHandler(MakeContext());
        TAVXPLMCSALRDObjectDictionary objects(53);
        const KORIDOMDocument request = ParseXml(Request(CadObject("c1", dir.Path(), "a.prt")));
        ASSERT_EQ(handler->Recognize(request.GetDocumentElement(), objects), S_OK);
        // The request carries no hash, so it is set on the object the dictionary holds, which is
        // the one SaveLRDObjects then writes.
        objects.Find("c1")->SetHashCode(c.objectHash);
        const KORIDOMDocument answer =
            ParseXml(std::string("<response><info><cadobjectlist><cadobject cadid=\"c1\" "
                                 "phid=\"p1\" type=\"Part\" hashcode=\"") +
                     c.answerHash + "\"/></cadobjectlist></info></response>");
        ASSERT_EQ(handler->SaveLRDObjects(answer.GetDocumentElement(), objects), S_OK);
        const std::string record = TestTempDir::ReadText(dir.Path(".VANTIRO/a.prt.lrd"));
        // The line feed in the search text pins the whole value: an empty expected hash matches
        // only a bare "hashcode=" line.
        EXPECT_NE(record.find(std::string("hashcode=") + c.recorded + "\n"), std::string::npos)
            << record;
    }
}

TEST(TAVXPLMCSALRDRecordLocationTest, RecordsAreCreatedWithTheUmask) {
    for (const mode_t mask : {mode_t(022), mode_t(027), mode_t(077)}) {
        TestTempDir dir;
        TAVXIPLMCSALRDObject_var object = TAVXPLMCSALRDObject::Create();
        object->SetCadid("c1");
        object->SetFolder(dir.Path());
        object->SetFileName("a.prt");
        // The umask belongs to the whole process. It is put back right after Write and before the
        // first ASSERT, because a failing ASSERT leaves the test at once and would pass the mask
        // on to later tests.
        const mode_t previous = ::umask(mask);
        const HRESULT hr = TAVXPLMCSALRDRecordFile::Write(object);
        ::umask(previous);
        ASSERT_EQ(hr, S_OK);
        struct stat info {};
        ASSERT_EQ(::stat(dir.Path(".VANTIRO/a.prt.lrd").c_str(), &info), 0);
        // The file type bits are masked off first. Of 0666, the mask 022 leaves 0644, 027 leaves
        // 0640 and 077 leaves 0600.
        EXPECT_EQ(info.st_mode & 0777, 0666u & ~mask) << std::oct << mask;
    }
}

} // namespace
