/*
 * Checks how a file is judged "unchanged" or "modified" against its record, with the cheapest
 * evidence first. The change stamp and the size are compared without reading the file; where they
 * cannot settle the matter, the answer is null and the hash has to decide. For that the files are
 * first collected, then hashed together, and only then asked about one by one. Whatever cannot be
 * shown to be the same counts as modified.
 */
#include "lrd/TAVXPLMCSALRDFileCheck.h"
#include "LRDTestSupport.h"
#include "hash/TAVPLMCSAFileHashMultiThread.h"
#include "lrd/TAVXPLMCSALRDConstants.h"
#include "lrd/TAVXPLMCSALRDObject.h"

#include <cstring>

namespace {

TAVXIPLMCSALRDObject_var RecordWith(const char* stamp, const char* size, const char* hash) {
    TAVXIPLMCSALRDObject_var record = TAVXPLMCSALRDObject::Create();
    record->SetCadid("c");
    record->SetObjectChangeStamp(stamp);
    record->SetFileSize(size);
    record->SetHashCode(hash);
    return record;
}

// Null means that stamp and size leave the question open. It needs a text of its own, since a
// std::string may not be made from a null pointer.
std::string Status(const char* status) {
    return status ? status : "(hash)";
}

} // namespace

TEST(TAVXPLMCSALRDFileCheckTest, StampAndSizeDecideWithoutReading) {
    // A file on disk with modification time 1000 and size 20; the records hold the same facts as
    // texts, so "1000" and "20" match it.
    const TAVXPLMCSALRDFileCheck::FileState file{true, 1000, 20};
    struct Case {
        const char* stamp;
        const char* size;
        const char* hash;
        const char* expected;
    };
    const Case cases[] = {
        {"1000", "20", "ab", "unchanged"}, // stamp and size match: not read
        {"1000", "", "ab", "unchanged"},   // an older record without size: the stamp decides
        {"1000", "21", "ab", "modified"},  // another size is another content
        {"999", "21", "ab", "modified"},
        {"999", "20", "ab", "(hash)"}, // touched, copied back, restored: the hash decides
        {"999", "", "ab", "(hash)"},
        {"", "20", "ab", "(hash)"},    // a record without stamp
        {"999", "20", "", "modified"}, // nothing else can tell
        {"", "", "", "modified"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Status(TAVXPLMCSALRDFileCheck::DecideByStamp(RecordWith(c.stamp, c.size, c.hash),
                                                               file)),
                  c.expected)
            << c.stamp << " " << c.size << " " << c.hash;
    }
    // A missing file is modified even though the record has a hash, as there is nothing left to
    // read.
    EXPECT_EQ(Status(TAVXPLMCSALRDFileCheck::DecideByStamp(RecordWith("1000", "20", "ab"),
                                                           {false, -1, -1})),
              "modified");
}

TEST(TAVXPLMCSALRDFileCheckTest, StatGivesTimeAndSizeOfRegularFilesOnly) {
    TestTempDir dir;
    TestTempDir::WriteText(dir.Path("a.prt"), "12345");
    const auto state = TAVXPLMCSALRDFileCheck::Stat(dir.Path("a.prt"));
    EXPECT_TRUE(state.onDisk);
    EXPECT_EQ(state.size, 5);
    EXPECT_GT(state.modificationTime, 0);
    // The folder itself exists, but is not a regular file.
    EXPECT_FALSE(TAVXPLMCSALRDFileCheck::Stat(dir.Path()).onDisk);
    EXPECT_FALSE(TAVXPLMCSALRDFileCheck::Stat(dir.Path("none")).onDisk);
    EXPECT_FALSE(TAVXPLMCSALRDFileCheck::Stat("").onDisk);
}

TEST(TAVXPLMCSALRDFileCheckTest, HashesDecideForTheCollectedFiles) {
    TestTempDir dir;
    TestTempDir::WriteText(dir.Path("same.prt"), "same");
    TestTempDir::WriteText(dir.Path("other.prt"), "other");
    KORUnicodeString same;
    ASSERT_EQ(TAVPLMCSAFileHashMultiThread::ComputeMD5(dir.Path("same.prt"), same), S_OK);
    TAVXPLMCSALRDFileCheck check;
    check.AddFileToHash(dir.Path("same.prt"));
    check.AddFileToHash(dir.Path("same.prt"));
    check.AddFileToHash(dir.Path("other.prt"));
    check.AddFileToHash(dir.Path("gone.prt"));
    // Three, not four: the path added twice counts once. The missing file counts too, since adding
    // a path does not look at the disk.
    EXPECT_EQ(check.GetFileToHashCount(), 3u);
    // One unreadable file does not fail the whole run; it shows only in the answer for that file.
    ASSERT_EQ(check.HashFiles(), S_OK);
    // The hash is compared without regard to case.
    EXPECT_EQ(Status(check.DecideByHash(dir.Path("same.prt"), same.ToUpper())), "unchanged");
    EXPECT_EQ(Status(check.DecideByHash(dir.Path("other.prt"), same)), "modified");
    EXPECT_EQ(Status(check.DecideByHash(dir.Path("gone.prt"), same)), "modified");
    EXPECT_EQ(Status(check.DecideByHash(dir.Path("same.prt"), "")), "modified");
    // A file that was not collected has no computed hash, so it cannot match.
    EXPECT_EQ(Status(check.DecideByHash(dir.Path("never-added.prt"), same)), "modified");
}
