// Recognition through open folders: the statuses-only recognition agrees with the full one,
// a record read after another never keeps the other's values, folders opened relative to one
// another give the paths and results of the reads by full path, and no descriptor stays open.
#include "lrd/TAVXPLMCSARecognitionPass.h"
#include "LRDTestSupport.h"
#include "fs/TAVPLMCSAPath.h"
#include "fs/TAVPLMCSASystemUtils.h"
#include "lrd/TAVXPLMCSACADFileLocator.h"
#include "lrd/TAVXPLMCSALRDFolder.h"
#include "lrd/TAVXPLMCSALRDObject.h"
#include "lrd/TAVXPLMCSALRDRecordFile.h"
#include "support/TestMd5.h"

#include <chrono>
#include <filesystem>
#include <map>

namespace {

std::string ChangeStamp(const std::string& path) {
    return KORUnicodeString::FromInt64(TAVPLMCSASystemUtils::GetModificationTime(path)).str();
}

std::string Size(const std::string& path) {
    return std::to_string(std::filesystem::file_size(path));
}

// A record of file in folder, with the given key lines between header and end.
void WriteRecord(const std::string& folder, const std::string& file, const std::string& lines) {
    std::filesystem::create_directories(folder + "/.VANTIRO");
    TestTempDir::WriteText(folder + "/.VANTIRO/" + file + ".lrd",
                           "plmcsa-lrd 1\n" + lines + "end\n");
}

// The record a check-in leaves: hash, stamp and size of the file as it is now.
std::string Current(const std::string& cadid, const std::string& path, const std::string& text) {
    return "cadid=" + cadid + "\nphid=P" + cadid + "\nhashcode=" + TestMd5::OfText(text) +
           "\nchangestamp=" + ChangeStamp(path) + "\nsize=" + Size(path) + "\n";
}

void Touch(const std::string& path) {
    std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) +
                                               std::chrono::seconds(60));
}

std::size_t OpenDescriptors() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

} // namespace

TEST(TAVXPLMCSARecognitionPassTest, StatusOnlyRecognitionAgreesWithTheFullOne) {
    TestTempDir dir;
    const std::string d = dir.Path();
    struct Case {
        std::string cadid; // empty: the request gives none
        std::string file;
        std::string expected;
        std::string folder; // empty: the temporary folder
        std::string type = "Part";
    };
    std::vector<Case> cases;
    auto file = [&](const std::string& name, const std::string& text) {
        TestTempDir::WriteText(dir.Path(name), text);
        return dir.Path(name);
    };
    // New: a file without record.
    file("new.prt", "n");
    cases.push_back({"c-new", "new.prt", "new", ""});
    // Unchanged: stamp and size as recorded.
    WriteRecord(d, "same.prt", Current("c-same", file("same.prt", "s1"), "s1"));
    cases.push_back({"c-same", "same.prt", "unchanged", ""});
    // Another size: modified, nothing read.
    WriteRecord(d, "size.prt", Current("c-size", file("size.prt", "z1"), "z1"));
    file("size.prt", "z22");
    cases.push_back({"c-size", "size.prt", "modified", ""});
    // Touched but the same bytes: the hash says unchanged.
    WriteRecord(d, "touched.prt", Current("c-touched", file("touched.prt", "t1"), "t1"));
    Touch(dir.Path("touched.prt"));
    cases.push_back({"c-touched", "touched.prt", "unchanged", ""});
    // Touched and other bytes of the same size: the hash says modified.
    WriteRecord(d, "changed.prt", Current("c-changed", file("changed.prt", "h1"), "h1"));
    file("changed.prt", "h2");
    Touch(dir.Path("changed.prt"));
    cases.push_back({"c-changed", "changed.prt", "modified", ""});
    // A record without its file.
    WriteRecord(d, "gone.prt", "cadid=c-gone\n");
    cases.push_back({"c-gone", "gone.prt", "missing", ""});
    // A truncated record, and another file's record copied beside this one: new.
    file("broken.prt", "b");
    TestTempDir::WriteText(dir.Path(".VANTIRO/broken.prt.lrd"), "plmcsa-lrd 1\ncadid=c-broken\n");
    cases.push_back({"c-broken", "broken.prt", "new", ""});
    WriteRecord(d, "copy.prt", "cadid=c-other\nfilename=other.prt\n");
    file("copy.prt", "o");
    cases.push_back({"c-copy", "copy.prt", "new", ""});
    // An older record without size: its stamp alone decides.
    WriteRecord(d, "old.prt",
                "cadid=c-old\nchangestamp=" + ChangeStamp(file("old.prt", "old")) + "\n");
    cases.push_back({"c-old", "old.prt", "unchanged", ""});
    // No cadid in the request: the record's, or a fresh one for a new file.
    WriteRecord(d, "anon.prt", Current("c-anon", file("anon.prt", "a"), "a"));
    cases.push_back({"", "anon.prt", "unchanged", ""});
    file("anonnew.prt", "an");
    cases.push_back({"", "anonnew.prt", "new", ""});
    // A folder that is not there, a record folder that is a file, a refused name, a type
    // without file.
    cases.push_back({"c-nofolder", "a.prt", "missing", dir.Path("none")});
    std::filesystem::create_directories(dir.Path("flat"));
    TestTempDir::WriteText(dir.Path("flat/.VANTIRO"), "not a folder");
    TestTempDir::WriteText(dir.Path("flat/f.prt"), "f");
    cases.push_back({"c-flat", "f.prt", "new", dir.Path("flat")});
    cases.push_back({"c-refused", "..", "invalid", ""});
    cases.push_back({"c-drawing", "set.drw", "nofile", "", "Drawing Set"});

    std::string objects;
    for (const Case& c : cases) {
        objects += "<cadobject" + (c.cadid.empty() ? "" : " cadid=\"" + c.cadid + "\"") +
                   " type=\"" + c.type + "\" dirname=\"" + (c.folder.empty() ? d : c.folder) +
                   "\" filename=\"" + c.file + "\"/>";
    }
    const auto handler = MakeHandler(MakeContext());
    const KORIDOMDocument full = ParseXml(Request(objects));
    const KORIDOMDocument statuses = ParseXml(Request(objects));
    TAVXPLMCSALRDObjectDictionary found(53);
    ASSERT_EQ(handler->Recognize(full.GetDocumentElement(), found), S_OK);
    TAVXPLMCSALRDRecordFile::ResetReadCount();
    ASSERT_EQ(handler->RecognizeStatus(statuses.GetDocumentElement()), S_OK);
    // One read per object with an accepted location and a file type.
    EXPECT_EQ(TAVXPLMCSALRDRecordFile::GetReadCount(), cases.size() - 2);

    const auto fullObjects = full.GetDocumentElement().GetElementsByTagName("cadobject");
    const auto statusObjects = statuses.GetDocumentElement().GetElementsByTagName("cadobject");
    ASSERT_EQ(fullObjects.size(), cases.size());
    ASSERT_EQ(statusObjects.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.file + " " + c.expected);
        EXPECT_EQ(fullObjects[i].GetAttribute("status"), c.expected);
        EXPECT_EQ(statusObjects[i].GetAttribute("status"), c.expected);
        // The status-only recognition writes the status and a missing cadid, nothing else.
        EXPECT_FALSE(statusObjects[i].HasAttribute("lrdhashcode"));
        EXPECT_FALSE(statusObjects[i].HasAttribute("lrdchangestamp"));
        EXPECT_FALSE(statusObjects[i].HasAttribute("phid"));
        if (c.expected == "invalid") {
            continue;
        }
        ASSERT_FALSE(statusObjects[i].GetAttribute("cadid").IsEmpty());
        if (c.cadid.empty() && c.expected != "new") {
            EXPECT_EQ(statusObjects[i].GetAttribute("cadid"), "c-anon");
            EXPECT_EQ(fullObjects[i].GetAttribute("cadid"), "c-anon");
        }
        const auto object = found.Find(fullObjects[i].GetAttribute("cadid"));
        ASSERT_TRUE(object);
        EXPECT_EQ(object->GetStatus(), c.expected);
    }
}

TEST(TAVXPLMCSARecognitionPassTest, ARecordNeverKeepsAValueOfTheRecordReadBeforeIt) {
    TestTempDir dir;
    // Read one after the other on one thread: the first has phid, size and kinds, the second
    // none of them, and its file has another size than the first record's.
    TestTempDir::WriteText(dir.Path("a.prt"), "aaaa");
    TestTempDir::WriteText(dir.Path("b.prt"), "b");
    WriteRecord(dir.Path(), "a.prt",
                Current("ca", dir.Path("a.prt"), "aaaa") + "typekind=TYPE_CAD_MODEL_LIKE\n");
    WriteRecord(dir.Path(), "b.prt",
                "cadid=cb\nchangestamp=" + ChangeStamp(dir.Path("b.prt")) + "\n");
    const KORIDOMDocument request =
        ParseXml(Request("<cadobject cadid=\"ca\" dirname=\"" + dir.Path() +
                         "\" filename=\"a.prt\"/>"
                         "<cadobject cadid=\"cb\" dirname=\"" +
                         dir.Path() + "\" filename=\"b.prt\"/>"));
    const auto handler = MakeHandler(MakeContext());
    TAVXPLMCSALRDObjectDictionary found(53);
    ASSERT_EQ(handler->Recognize(request.GetDocumentElement(), found), S_OK);
    EXPECT_EQ(FindObject(request, "ca").GetAttribute("status"), "unchanged");
    EXPECT_EQ(FindObject(request, "cb").GetAttribute("status"), "unchanged");
    EXPECT_EQ(FindObject(request, "ca").GetAttribute("phid"), "Pca");
    EXPECT_FALSE(FindObject(request, "cb").HasAttribute("phid"));
    const auto b = found.Find("cb");
    ASSERT_TRUE(b);
    EXPECT_TRUE(b->GetPhid().IsEmpty());
    EXPECT_TRUE(b->GetFileSize().IsEmpty());
    EXPECT_TRUE(b->GetHashCode().IsEmpty());
    EXPECT_EQ(b->GetTypeKinds().Size(), 0u);
    EXPECT_EQ(FindObject(request, "cb").GetAttribute("lrdhashcode"), "");
}

TEST(TAVXPLMCSARecognitionPassTest, ObjectsOfManyFoldersListedInTurnAreEachLookedAtOnce) {
    TestTempDir dir;
    // More folders than a thread keeps open, the objects of each spread over the list, and
    // enough objects for several threads.
    constexpr int folders = 3 * TAVXPLMCSARecognitionPass::FoldersPerThread;
    constexpr int count = 900;
    std::string objects;
    for (int i = 0; i < count; ++i) {
        const std::string folder = dir.Path("f" + std::to_string(i % folders));
        std::filesystem::create_directories(folder);
        const std::string name = "p" + std::to_string(i) + ".prt";
        TestTempDir::WriteText(folder + "/" + name, std::to_string(i));
        if (i % 3 != 0) {
            WriteRecord(folder, name,
                        Current("c" + std::to_string(i), folder + "/" + name, std::to_string(i)));
        }
        objects += CadObject("c" + std::to_string(i), folder, name);
    }
    const KORIDOMDocument request = ParseXml(Request(objects));
    const auto handler = MakeHandler(MakeContext());
    const std::size_t descriptors = OpenDescriptors();
    TAVXPLMCSALRDRecordFile::ResetReadCount();
    ASSERT_EQ(handler->RecognizeStatus(request.GetDocumentElement()), S_OK);
    EXPECT_EQ(TAVXPLMCSALRDRecordFile::GetReadCount(), static_cast<std::uint64_t>(count));
    EXPECT_EQ(OpenDescriptors(), descriptors);
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(FindObject(request, "c" + std::to_string(i)).GetAttribute("status"),
                  i % 3 != 0 ? "unchanged" : "new")
            << i;
    }
}

TEST(TAVXPLMCSARecognitionPassTest, AnOpenFolderGivesWhatTheReadByPathGives) {
    TestTempDir dir;
    std::filesystem::create_directories(dir.Path("m/.VANTIRO/dir.prt.lrd"));
    TestTempDir::WriteText(dir.Path("m/r.prt"), "r");
    WriteRecord(dir.Path("m"), "r.prt", "cadid=cr\nphid=P\n");
    std::filesystem::create_symlink(dir.Path("m/.VANTIRO/r.prt.lrd"),
                                    dir.Path("m/.VANTIRO/link.prt.lrd"));
    TestTempDir::WriteText(dir.Path("m/.VANTIRO/bad.prt.lrd"), "plmcsa-lrd 9\ncadid=x\nend\n");
    std::filesystem::create_directories(dir.Path("flat"));
    TestTempDir::WriteText(dir.Path("flat/.VANTIRO"), "x");
    struct Case {
        std::string folder; // as a request spells it
        std::string file;
    };
    const Case cases[] = {
        {dir.Path("m"), "r.prt"},        {dir.Path("m") + "/", "r.prt"},
        {dir.Path("m") + "//", "r.prt"}, {dir.Path() + "\\m", "r.prt"},
        {dir.Path("m"), "none.prt"},     {dir.Path("m"), "dir.prt"},
        {dir.Path("m"), "link.prt"},     {dir.Path("m"), "bad.prt"},
        {dir.Path("flat"), "f.prt"},     {dir.Path("missing"), "r.prt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder + " " + c.file);
        const KORUnicodeString stored = TAVXPLMCSACADFileLocator::StripTrailingSeparators(c.folder);
        KORUnicodeString byName;
        ASSERT_EQ(TAVXPLMCSALRDRecordFile::GetRecordPath(stored, c.file, byName), S_OK);
        TAVXPLMCSALRDFolder folder;
        ASSERT_TRUE(folder.Open(stored));
        EXPECT_EQ(folder.GetRecordPath(c.file), byName);

        const TAVXIPLMCSALRDObject_var viaPath = TAVXPLMCSALRDObject::Create();
        const TAVXIPLMCSALRDObject_var viaFolder = TAVXPLMCSALRDObject::Create();
        TAVXPLMCSALRDRecordFile::Buffers buffers;
        const HRESULT expected = TAVXPLMCSALRDRecordFile::Read(byName, viaPath);
        EXPECT_EQ(TAVXPLMCSALRDRecordFile::ReadIn(folder, c.file, viaFolder, buffers), expected);
        EXPECT_EQ(viaFolder->GetCadid(), viaPath->GetCadid());
        EXPECT_EQ(viaFolder->GetPhid(), viaPath->GetPhid());
        EXPECT_EQ(viaFolder->GetFolder(), viaPath->GetFolder());
        EXPECT_EQ(viaFolder->GetFileName(), viaPath->GetFileName());
        EXPECT_EQ(viaFolder->GetLRDFilePath(), viaPath->GetLRDFilePath());

        std::int64_t time = -1;
        std::int64_t size = -1;
        const auto state = TAVXPLMCSALRDFileCheck::Stat(TAVPLMCSAPath::Join(stored, c.file));
        EXPECT_EQ(folder.StatFile(c.file, time, size), state.onDisk);
        if (state.onDisk) {
            EXPECT_EQ(time, state.modificationTime);
            EXPECT_EQ(size, state.size);
        }
    }
    // Refused folders open nothing.
    TAVXPLMCSALRDFolder folder;
    EXPECT_FALSE(folder.Open(""));
    EXPECT_FALSE(folder.Open(dir.Path("a\nb")));
}

// Files named by the caller, in many folders at once: each look gives what a stat and a record
// read by full path give, each record is read once, a refused location is not looked at, and no
// descriptor stays open.
TEST(TAVXPLMCSARecognitionPassTest, LocalFilesLookAsTheirPathsSay) {
    TestTempDir dir;
    const std::string d = dir.Path();
    struct Case {
        const char* name;
        const char* record; // key lines, or nullptr for none
        bool file;
        bool looked;
    } cases[] = {
        {"kept.prt", "cadid=K\nhashcode=abc123\nchangestamp=42\n", true, true},
        {"norecord.prt", nullptr, true, true},
        {"broken.prt", "no equals sign\n", true, true},
        {"gone.prt", "cadid=G\n", false, true},
        {"folder.prt", nullptr, false, true},
        {"link.prt", "cadid=L\n", false, true},
        {"sub/other.prt", nullptr, false, false},
        {"..", nullptr, false, false},
    };
    constexpr int kFolders = 40;
    struct Item {
        std::string folder;
        std::string name;
        const Case* c;
    };
    std::vector<Item> items;
    for (const Case& c : cases) {
        for (int f = 0; f < kFolders; ++f) {
            const std::string folder = d + "/f" + std::to_string(f);
            std::filesystem::create_directories(folder + "/sub");
            if (c.file) {
                TestTempDir::WriteText(folder + "/" + c.name, c.name);
            }
            if (std::string(c.name) == "folder.prt") {
                std::filesystem::create_directories(folder + "/" + c.name);
            }
            if (std::string(c.name) == "link.prt") {
                TestTempDir::WriteText(folder + "/target.bin", "target");
                std::filesystem::create_symlink(folder + "/target.bin", folder + "/" + c.name);
            }
            if (c.record) {
                WriteRecord(folder, c.name, c.record);
            }
            items.push_back({folder, c.name, &c});
        }
    }
    // No folder, and a folder holding a control character: refused.
    items.push_back({"", "empty.prt", &cases[0]});
    items.push_back({d + "/f\x01", "control.prt", &cases[0]});

    std::vector<TAVXPLMCSARecognitionPass::LocalFile> seen(items.size());
    std::vector<std::string> hashes(items.size());
    std::vector<int> visits(items.size(), 0);
    const std::size_t descriptors = OpenDescriptors();
    TAVXPLMCSALRDRecordFile::ResetReadCount();
    TAVXPLMCSARecognitionPass::ForEachLocalFile(
        items.size(),
        [&](std::size_t i, KORUnicodeString& folder, KORUnicodeString& fileName) {
            folder = items[i].folder;
            fileName = items[i].name;
        },
        [&](std::size_t i, const TAVXPLMCSARecognitionPass::LocalFile& file) {
            ++visits[i];
            seen[i] = file;
            seen[i].fields = nullptr;
            hashes[i] = file.fields
                            ? file.fields->hashCode.str() + "|" + file.fields->changeStamp.str()
                            : "-";
        });
    EXPECT_EQ(OpenDescriptors(), descriptors);

    std::uint64_t reads = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Item& item = items[i];
        const std::string label = item.folder + "/" + item.name;
        EXPECT_EQ(visits[i], 1) << label;
        const bool looked = i < items.size() - 2 && item.c->looked;
        ASSERT_EQ(seen[i].looked, looked) << label;
        if (!looked) {
            continue;
        }
        struct stat info {};
        const bool exists = ::stat(label.c_str(), &info) == 0;
        EXPECT_EQ(seen[i].exists, exists) << label;
        if (exists) {
            EXPECT_EQ(seen[i].directory, S_ISDIR(info.st_mode)) << label;
            EXPECT_EQ(seen[i].modificationTime,
                      static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000LL +
                          info.st_mtim.tv_nsec)
                << label;
            EXPECT_EQ(seen[i].size, static_cast<std::int64_t>(info.st_size)) << label;
            EXPECT_EQ(seen[i].inode, static_cast<std::uint64_t>(info.st_ino)) << label;
        }
        if (!exists || S_ISDIR(info.st_mode)) {
            EXPECT_EQ(seen[i].record, S_FALSE) << label; // not read
            EXPECT_EQ(hashes[i], "-") << label;
            continue;
        }
        ++reads;
        KORUnicodeString recordPath;
        ASSERT_EQ(TAVXPLMCSALRDRecordFile::GetRecordPath(item.folder, item.name, recordPath), S_OK);
        const TAVXIPLMCSALRDObject_var record = TAVXPLMCSALRDObject::Create();
        const HRESULT byPath = TAVXPLMCSALRDRecordFile::Read(recordPath, record);
        EXPECT_EQ(seen[i].record, byPath) << label;
        EXPECT_EQ(hashes[i], byPath == S_OK ? record->GetHashCode().str() + "|" +
                                                  record->GetObjectChangeStamp().str()
                                            : std::string("-"))
            << label;
    }
    // The reads by path above counted too.
    EXPECT_EQ(TAVXPLMCSALRDRecordFile::GetReadCount(), 2 * reads);
}
