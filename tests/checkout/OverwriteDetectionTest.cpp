// The overwrite check of a check-out over many folders at once: the parallel pass sorts every
// object into the table its file and record call for, takes the same stamps as a look at each
// file by itself, and reads each record once.
#include "CheckoutTables.h"
#include "checkout/TAVXPLMCSACheckoutExKeys.h"
#include "checkout/TAVXPLMCSAIdToXmlNodeCache.h"
#include "checkout/TAVXPLMCSASimpleCache.h"
#include "host/TAVXPLMCSALRDObject.h"
#include "host/TAVXPLMCSALRDRecordFile.h"
#include "overwrite/TAVXPLMCSACheckoutExActionOverwrite.h"
#include "overwrite/TAVXPLMCSALocalFileStamps.h"
#include "support/TestTempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

enum Table { Missing, Overwrite, UpToDate };

// What is on disk for one case, in its folder.
enum class Setup {
    Unchanged,        // file and record agree
    ChangedContent,   // rewritten after the record was written: other bytes, other time
    ChangedStampOnly, // same bytes, another modification time
    ChangedOnServer,  // the server's hash code is not the record's
    HashLetterCase,   // the same hash code in other letter case
    MissingFile,      // a record, no file
    MissingRecord,    // a file, no record
    BrokenRecord,     // a record that does not parse
    OtherFilesRecord, // the record of another file copied to this file's record name
    ReadOnlyFile,     // unchanged, but the file may not be written
    FolderInPlace,    // a folder where the file goes
    LinkToFile,       // a link to a file, its record written for the link's name
    RefusedPath,      // a name with a separator: looked at by its path, no record
    RefusedMissing,   // such a name with nothing there
    NoFileName,       // no "filename"
    WorkingDirectory, // no "dirname": the request's "workingdirectory" is the folder
    MissingFolder,    // the folder does not exist
};

struct Case {
    const char* name;
    Setup setup;
    Table expected;
};

const Case kCases[] = {
    {"unchanged.prt", Setup::Unchanged, UpToDate},
    {"content.prt", Setup::ChangedContent, Overwrite},
    {"stamp.prt", Setup::ChangedStampOnly, Overwrite},
    {"server.prt", Setup::ChangedOnServer, Overwrite},
    {"case.prt", Setup::HashLetterCase, UpToDate},
    {"missing.prt", Setup::MissingFile, Missing},
    {"norecord.prt", Setup::MissingRecord, Overwrite},
    {"broken.prt", Setup::BrokenRecord, Overwrite},
    {"other.prt", Setup::OtherFilesRecord, Overwrite},
    {"readonly.prt", Setup::ReadOnlyFile, UpToDate},
    {"folder.prt", Setup::FolderInPlace, Missing},
    {"link.prt", Setup::LinkToFile, UpToDate},
    {"sub/refused.prt", Setup::RefusedPath, Overwrite},
    {"sub/nothing.prt", Setup::RefusedMissing, Missing},
    {"", Setup::NoFileName, Missing},
    {"wd.prt", Setup::WorkingDirectory, UpToDate},
    {"nofolder.prt", Setup::MissingFolder, Missing},
};

constexpr const char* kHash = "0123456789abcdef0123456789abcdef";

void SetTime(const std::string& path, std::int64_t nanoseconds) {
    const timespec times[2] = {{nanoseconds / 1000000000LL, nanoseconds % 1000000000LL},
                               {nanoseconds / 1000000000LL, nanoseconds % 1000000000LL}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

void WriteRecord(const std::string& folder, const std::string& name, const char* hash,
                 std::int64_t stamp) {
    const TAVXIPLMCSALRDObject_var record = TAVXPLMCSALRDObject::Create();
    record->SetFolder(folder);
    record->SetFileName(name);
    record->SetCadid(name);
    record->SetHashCode(hash);
    record->SetObjectChangeStamp(KORUnicodeString::FromInt64(stamp));
    ASSERT_EQ(TAVXPLMCSALRDRecordFile::Write(record), S_OK) << folder << "/" << name;
}

// Puts one case into folder; the file's time is a fixed one, so that a changed time differs.
void Prepare(const Case& c, const std::string& folder, const std::string& workingDirectory) {
    const std::string place = c.setup == Setup::WorkingDirectory ? workingDirectory : folder;
    const std::string path = place + "/" + c.name;
    const std::int64_t time = 1700000000LL * 1000000000LL + 123456789;
    switch (c.setup) {
    case Setup::MissingFile:
        WriteRecord(place, c.name, kHash, time);
        return;
    case Setup::FolderInPlace:
        std::filesystem::create_directories(path);
        return;
    case Setup::RefusedPath:
        std::filesystem::create_directories(place + "/sub");
        std::ofstream(path) << c.name;
        return;
    case Setup::RefusedMissing:
    case Setup::NoFileName:
    case Setup::MissingFolder:
        return;
    case Setup::LinkToFile:
        std::ofstream(place + "/target.bin") << c.name;
        SetTime(place + "/target.bin", time);
        std::filesystem::create_symlink(place + "/target.bin", path);
        WriteRecord(place, c.name, kHash, time);
        return;
    default:
        break;
    }
    std::ofstream(path) << c.name;
    SetTime(path, time);
    switch (c.setup) {
    case Setup::MissingRecord:
        break;
    case Setup::ChangedOnServer:
        WriteRecord(place, c.name, "fedcba9876543210fedcba9876543210", time);
        break;
    case Setup::BrokenRecord:
        std::filesystem::create_directories(place + "/.VANTIRO");
        std::ofstream(place + "/.VANTIRO/" + c.name + ".lrd") << "not a record\n";
        break;
    case Setup::OtherFilesRecord:
        WriteRecord(place, "elsewhere.prt", kHash, time);
        std::filesystem::copy_file(place + "/.VANTIRO/elsewhere.prt.lrd",
                                   place + "/.VANTIRO/" + c.name + ".lrd");
        break;
    default:
        WriteRecord(place, c.name, kHash, time);
        break;
    }
    if (c.setup == Setup::ChangedContent) {
        std::ofstream(path) << c.name << " changed";
        SetTime(path, time + 5000000000LL);
    } else if (c.setup == Setup::ChangedStampOnly) {
        SetTime(path, time + 1);
    } else if (c.setup == Setup::ReadOnlyFile) {
        ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    }
}

class OverwriteDetectionTest : public ::testing::Test {
protected:
    void SetUp() override { TAVPLMCSACache::Clear(); }
    void TearDown() override { TAVPLMCSACache::Clear(); }
};

// The file name of a case in folder number f: the files in the one working directory need
// names of their own.
std::string NameOf(const Case& c, int f) {
    return c.setup == Setup::WorkingDirectory ? "wd" + std::to_string(f) + ".prt" : c.name;
}

// Every case in each of many folders, the objects of one folder far apart in the request, so
// that the pass runs on several threads and opens each folder more than once.
TEST_F(OverwriteDetectionTest, ManyFoldersSortAsEachFileAndRecordSay) {
    TestTempDir dir;
    ASSERT_TRUE(dir.IsValid());
    constexpr int kFolders = 40;
    const std::string workingDirectory = dir.Path("wd");
    std::filesystem::create_directories(workingDirectory);
    std::string objects;
    std::vector<std::pair<std::string, Table>> expected;
    std::uint64_t reads = 0; // one per file that is there, not a folder, under a plain name
    for (const Case& c : kCases) {
        for (int f = 0; f < kFolders; ++f) {
            std::string folder = dir.Path("f" + std::to_string(f));
            if (c.setup == Setup::MissingFolder) {
                folder += "/absent";
            } else {
                std::filesystem::create_directories(folder);
            }
            Case named = c;
            const std::string name = NameOf(c, f);
            named.name = name.c_str();
            Prepare(named, folder, workingDirectory);
            const std::string cadid = std::to_string(f) + "/" + std::to_string(expected.size());
            expected.emplace_back(cadid, c.expected);
            switch (c.setup) {
            case Setup::MissingFile:
            case Setup::FolderInPlace:
            case Setup::RefusedPath:
            case Setup::RefusedMissing:
            case Setup::NoFileName:
            case Setup::MissingFolder:
                break;
            default:
                ++reads;
            }
            objects +=
                "<cadobject cadid=\"" + cadid + "\" oid=\"O" + cadid + "\"" +
                (name.empty() ? std::string() : " filename=\"" + name + "\"") +
                (c.setup == Setup::WorkingDirectory ? std::string()
                                                    : " dirname=\"" + folder + "\"") +
                " hashcode=\"" +
                (c.setup == Setup::HashLetterCase ? "0123456789ABCDEF0123456789ABCDEF" : kHash) +
                "\"/>";
        }
    }
    KORIXMLDOMDocumentBuilder builder;
    KORIDOMDocument request;
    ASSERT_EQ(builder.Parse("<request cse=\"KESTREL\" workingdirectory=\"" + workingDirectory +
                                "\"><cadobjectlist>" + objects + "</cadobjectlist></request>",
                            request),
              S_OK);
    TAVXPLMCSAIdToXmlNodeMap table(53);
    FillTableByCadid(request, table);
    ASSERT_EQ(table.Size(), expected.size());

    KORVar<TAVXPLMCSACheckoutExActionOverwrite> action(new TAVXPLMCSACheckoutExActionOverwrite());
    KORIDOMElement answer;
    KORUnicodeString problem;
    const std::uint64_t readsBefore = TAVXPLMCSALRDRecordFile::GetReadCount();
    ASSERT_EQ(action->DetectAction(request.GetDocumentElement(), table, answer, problem), S_OK);
    EXPECT_EQ(TAVXPLMCSALRDRecordFile::GetReadCount() - readsBefore, reads);

    const auto missing = TAVXPLMCSAIdToXmlNodeCache_var::Cast(
        TAVPLMCSACache::GetCache(TAVXPLMCSACheckoutExKeys::FileNotPresentTable));
    const auto overwrite = TAVXPLMCSAIdToXmlNodeCache_var::Cast(
        TAVPLMCSACache::GetCache(TAVXPLMCSACheckoutExKeys::OverwriteDataTable));
    ASSERT_TRUE(missing && overwrite);
    std::vector<std::string> warned;
    for (const auto& [cadid, table] : expected) {
        const std::size_t at = std::stoul(cadid.substr(cadid.find('/') + 1));
        const char* name = kCases[at / kFolders].name;
        EXPECT_EQ(missing->Get().Contains(cadid), table == Missing) << cadid << " " << name;
        EXPECT_EQ(overwrite->Get().Contains(cadid), table == Overwrite) << cadid << " " << name;
        EXPECT_EQ(action->GetUpToDate().Contains(cadid), table == UpToDate) << cadid << " " << name;
        if (table == Overwrite) {
            warned.push_back(cadid);
        }
    }
    EXPECT_EQ(missing->Get().Size() + overwrite->Get().Size() + action->GetUpToDate().Size(),
              expected.size());

    // The warning lists the changed files in the request's order.
    ASSERT_FALSE(answer.IsNull());
    std::vector<std::string> listed;
    const KORIDOMElement files = answer.GetFirstChildElement("info").GetFirstChildElement();
    for (KORIDOMElement e = files.GetFirstChildElement(); !e.IsNull();
         e.MoveToNextSiblingElement()) {
        listed.push_back(e.GetAttribute("cadid").str());
    }
    EXPECT_EQ(listed, warned);

    // The stamps remembered for the user's answer are each file's own.
    const auto stamps = TAVXPLMCSASimpleCache_var::Cast(
        TAVPLMCSACache::GetCache(TAVXPLMCSACheckoutExKeys::LocalFileStamps));
    ASSERT_TRUE(stamps);
    ASSERT_EQ(stamps->Get().Size(), table.Size());
    for (const auto& [cadid, object] : table) {
        EXPECT_EQ(stamps->Get().Find(cadid).str(), TAVXPLMCSALocalFileStamps::Stamp(object).str())
            << cadid.str();
    }
    EXPECT_TRUE(TAVXPLMCSALocalFileStamps::Changed(table).empty());
}

// Nothing changed: no warning, every object up to date, and a file touched afterwards is
// seen as changed since the look.
TEST_F(OverwriteDetectionTest, NothingChangedGivesNoWarning) {
    TestTempDir dir;
    ASSERT_TRUE(dir.IsValid());
    std::string objects;
    for (int i = 0; i < 600; ++i) {
        const std::string folder = dir.Path("f" + std::to_string(i % 7));
        std::filesystem::create_directories(folder);
        const std::string name = "p" + std::to_string(i) + ".prt";
        Prepare({name.c_str(), Setup::Unchanged, UpToDate}, folder, folder);
        objects += "<cadobject cadid=\"" + std::to_string(i) + "\" filename=\"" + name +
                   "\" dirname=\"" + folder + "\" hashcode=\"" + kHash + "\"/>";
    }
    KORIXMLDOMDocumentBuilder builder;
    KORIDOMDocument request;
    ASSERT_EQ(
        builder.Parse("<request><cadobjectlist>" + objects + "</cadobjectlist></request>", request),
        S_OK);
    TAVXPLMCSAIdToXmlNodeMap table(53);
    FillTableByCadid(request, table);
    KORVar<TAVXPLMCSACheckoutExActionOverwrite> action(new TAVXPLMCSACheckoutExActionOverwrite());
    KORIDOMElement answer;
    KORUnicodeString problem;
    ASSERT_EQ(action->DetectAction(request.GetDocumentElement(), table, answer, problem), S_OK);
    EXPECT_TRUE(answer.IsNull());
    EXPECT_EQ(action->GetUpToDate().Size(), table.Size());
    EXPECT_FALSE(TAVPLMCSACache::IsKeyPresentInCache(TAVXPLMCSACheckoutExKeys::OverwriteDataTable));
    SetTime(dir.Path("f3/p3.prt"), 1600000000LL * 1000000000LL);
    const std::vector<KORUnicodeString> changed = TAVXPLMCSALocalFileStamps::Changed(table);
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0].str(), "3");
}

} // namespace
