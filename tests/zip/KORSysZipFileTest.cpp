/*
 * Runs KORSysZipFile on real files in a temporary folder and checks both the HRESULT and what is
 * left on disk. Archives come from the class itself for round trips, and from RawZip when a test
 * needs entries the writer would refuse or bytes it can damage. Many read tests go through Extract
 * and then compare the folder with Tree or m_dir.List. Those lists are compared whole, so a
 * leftover temporary file fails a test just as a missing file does.
 */
#include "zip/KORSysZipFile.h"

#include "support/TestTempDir.h"
#include "zip/RawZip.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Everything below a folder, as relative paths, sorted (folders end in '/').
std::vector<std::string> Tree(const std::string& folder) {
    std::vector<std::string> out;
    // The iterator puts its errors in ec instead of throwing, so a missing folder gives an empty
    // list.
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::string rel = fs::relative(it->path(), folder).string();
        // is_directory follows links, so without the second test a link to a folder would be
        // listed as a folder.
        if (it->is_directory() && !it->is_symlink()) {
            rel += "/";
        }
        out.push_back(rel);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Returns the first failure of opening or extracting; the result of Close is not passed on. Zero
// in a limit refuses nothing, as the many calls with the defaults show.
HRESULT Extract(const std::string& archive, const std::string& folder, std::int64_t& count,
                std::int64_t maxBytes = 0, std::int64_t maxEntries = 0) {
    count = 0;
    KORSysZipFile zip;
    zip.SetExtractLimits(maxBytes, maxEntries);
    HRESULT hr = zip.OpenZip(archive, KORSysZipFile::ModeRead, 16);
    if (FAILED(hr)) {
        return hr;
    }
    hr = zip.ExtractAll(folder, 16, count);
    zip.Close();
    return hr;
}

// GoogleTest builds a new fixture for each test, so each gets its own m_dir; a failed ASSERT in
// SetUp skips the test body.
class ZipTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.IsValid()); }
    std::string Path(const std::string& name) const { return m_dir.Path(name); }

    TestTempDir m_dir;
};

TEST_F(ZipTest, WrittenArchiveExtractsToTheSameFilesAndLeavesNoTemporaryFile) {
    fs::create_directories(Path("src/sub"));
    TestTempDir::WriteText(Path("src/top.prt"), "top bytes");
    TestTempDir::WriteText(Path("src/sub/part.prt"), std::string(300000, 'x') + "end");
    KORSysZipFile zip;
    ASSERT_EQ(zip.OpenZip(Path("out/pkg.zip").c_str(), KORSysZipFile::ModeWrite), E_FAIL)
        << "a missing folder is refused";
    fs::create_directories(Path("out"));
    ASSERT_EQ(zip.OpenZip(Path("out/pkg.zip"), KORSysZipFile::ModeWrite, 16), S_OK);
    // The second argument is cut from the path to form the entry name, with or without a final
    // slash: src/sub/part.prt becomes sub/part.prt.
    ASSERT_EQ(zip.AddFile(Path("src/top.prt"), Path("src"), 1, 9, 0), S_OK);
    ASSERT_EQ(zip.AddFile(Path("src/sub/part.prt"), Path("src/"), 1, 9, 0), S_OK);
    // An empty base leaves just the file name, top.prt, which the first AddFile already took. The
    // refusal does not spoil the archive, which still closes with three entries.
    ASSERT_EQ(zip.AddFile(Path("src/top.prt"), "", 1, 0, 0), E_FAIL) << "same entry twice";
    ASSERT_EQ(zip.AddBuffer(".ZUVUExchange/MappingInfo.json", "{}"), S_OK);
    EXPECT_FALSE(fs::exists(Path("out/pkg.zip"))) << "nothing under the name while writing";
    ASSERT_EQ(zip.Close(), S_OK) << zip.GetLastError().str();
    EXPECT_EQ(m_dir.List("out"), std::vector<std::string>{"pkg.zip"});

    std::int64_t count = -1;
    ASSERT_EQ(Extract(Path("out/pkg.zip"), Path("x/pkg"), count), S_OK);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(Tree(Path("x/pkg")),
              (std::vector<std::string>{".ZUVUExchange/", ".ZUVUExchange/MappingInfo.json", "sub/",
                                        "sub/part.prt", "top.prt"}));
    EXPECT_EQ(TestTempDir::ReadText(Path("x/pkg/sub/part.prt")),
              TestTempDir::ReadText(Path("src/sub/part.prt")));
    EXPECT_EQ(TestTempDir::ReadText(Path("x/pkg/top.prt")), "top bytes");
    EXPECT_EQ(m_dir.List("x"), std::vector<std::string>{"pkg"}) << "no temporary folder left";
}

TEST_F(ZipTest, FailedWriteLeavesTheOldFileAndNoTemporaryFile) {
    TestTempDir::WriteText(Path("a.prt"), "a");
    TestTempDir::WriteText(Path("pkg.zip"), "the old package");
    {
        KORSysZipFile zip;
        ASSERT_EQ(zip.OpenZip(Path("pkg.zip"), KORSysZipFile::ModeWrite), S_OK);
        ASSERT_EQ(zip.AddFile(Path("a.prt"), ""), S_OK);
        // AddFile has already succeeded, but Close still needs the source, so files must stay in
        // place until Close returns.
        fs::remove(Path("a.prt")); // gone before the archive is written
        EXPECT_EQ(zip.Close(), E_FAIL);
        EXPECT_FALSE(zip.GetLastError().IsEmpty());
    }
    {
        // The destructor must drop the unfinished archive, since replacing the old file is left to
        // Close.
        KORSysZipFile zip; // never closed
        ASSERT_EQ(zip.OpenZip(Path("pkg.zip"), KORSysZipFile::ModeWrite), S_OK);
        ASSERT_EQ(zip.AddBuffer("b.txt", "b"), S_OK);
    }
    {
        KORSysZipFile zip;
        ASSERT_EQ(zip.OpenZip(Path("pkg.zip"), KORSysZipFile::ModeWrite), S_OK);
        ASSERT_EQ(zip.AddBuffer("b.txt", "b"), S_OK);
        zip.Discard();
        EXPECT_EQ(zip.Close(), S_OK);
    }
    EXPECT_EQ(TestTempDir::ReadText(Path("pkg.zip")), "the old package");
    EXPECT_EQ(m_dir.List(), std::vector<std::string>{"pkg.zip"});

    // The next attempt works and replaces it.
    KORSysZipFile zip;
    ASSERT_EQ(zip.OpenZip(Path("pkg.zip"), KORSysZipFile::ModeWrite), S_OK);
    ASSERT_EQ(zip.AddBuffer("b.txt", "b"), S_OK);
    ASSERT_EQ(zip.Close(), S_OK);
    std::int64_t count = 0;
    ASSERT_EQ(Extract(Path("pkg.zip"), Path("out"), count), S_OK);
    EXPECT_EQ(count, 1);
}

TEST_F(ZipTest, WriterRefusesUnsafeAndCaseDuplicateEntryNames) {
    KORSysZipFile zip;
    ASSERT_EQ(zip.OpenZip(Path("pkg.zip"), KORSysZipFile::ModeWrite), S_OK);
    // Windows rules count too: C:x names a drive and nul.txt a device there. A bad name gives
    // E_INVALIDARG, a clash with an earlier entry E_FAIL.
    for (const char* bad : {"../x", "/abs", "a\\b", "C:x", "a//b", "nul.txt", ""}) {
        EXPECT_EQ(zip.AddBuffer(bad, "x"), E_INVALIDARG) << bad;
    }
    EXPECT_EQ(zip.AddBuffer("Part.prt", "x"), S_OK);
    // On a file system that ignores case both entries would land in the same file.
    EXPECT_EQ(zip.AddBuffer("part.PRT", "x"), E_FAIL);
    TestTempDir::WriteText(Path("other.prt"), "o");
    EXPECT_EQ(zip.AddFile(Path("other.prt"), Path("elsewhere")), E_INVALIDARG);
    EXPECT_EQ(zip.Close(), S_OK);
}

TEST_F(ZipTest, ArchiveWithoutEntriesIsAValidZip) {
    KORSysZipFile zip;
    ASSERT_EQ(zip.OpenZip(Path("empty.zip"), KORSysZipFile::ModeWrite), S_OK);
    ASSERT_EQ(zip.Close(), S_OK);
    std::int64_t count = -1;
    ASSERT_EQ(Extract(Path("empty.zip"), Path("out"), count), S_OK);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(fs::is_directory(Path("out")));
}

TEST_F(ZipTest, MoreThan65535EntriesAreWrittenAsZip64) {
    // The plain end record counts entries in 16 bits, where 65600 would wrap to 64, so the count
    // needs the zip64 record.
    constexpr int entries = 65600;
    {
        KORSysZipFile zip;
        ASSERT_EQ(zip.OpenZip(Path("many.zip"), KORSysZipFile::ModeWrite), S_OK);
        for (int i = 0; i < entries; ++i) {
            ASSERT_EQ(zip.AddBuffer("f" + std::to_string(i), "", 0), S_OK);
        }
        ASSERT_EQ(zip.Close(), S_OK) << zip.GetLastError().str();
    }
    const std::string bytes = TestTempDir::ReadText(Path("many.zip"));
    EXPECT_NE(bytes.find(std::string("PK\x06\x06", 4)), std::string::npos)
        << "zip64 end of central directory";
    KORSysZipFile zip;
    ASSERT_EQ(zip.OpenZip(Path("many.zip"), KORSysZipFile::ModeRead), S_OK);
    std::vector<KORUnicodeString> names;
    ASSERT_EQ(zip.GetEntryNames(names), S_OK);
    EXPECT_EQ(names.size(), static_cast<std::size_t>(entries));
}

struct HostileCase {
    const char* what;
    std::vector<RawZip::Entry> entries;
};

std::vector<HostileCase> HostileCases() {
    const auto file = [](const char* name) { return RawZip::Entry{name, "evil"}; };
    RawZip::Entry link{"link", "/etc/passwd"};
    // The top octal digits hold the file type: 012 is a symbolic link, 001 a FIFO and 002 a
    // character device. For a link the data is its target.
    link.unixMode = 0120777;
    RawZip::Entry fifo{"fifo", ""};
    fifo.unixMode = 0010644;
    RawZip::Entry device{"dev", ""};
    device.unixMode = 0020644;
    RawZip::Entry encrypted{"secret.prt", "xxxxxxxxxxxx"};
    encrypted.flags = 1;
    // The parent case puts a harmless entry first, so a reader that writes as it goes would leave
    // ok.prt behind. s/a.prt and s\a.prt clash once backslashes count as separators, and a with
    // a/b.prt would need one name to be both file and folder.
    return {
        {"parent", {file("ok.prt"), file("../evil.prt")}},
        {"parent deep", {file("a/../../evil.prt")}},
        {"parent at end", {file("a/..")}},
        {"dot", {file("./evil.prt")}},
        {"absolute", {file("/tmp/evil.prt")}},
        {"backslash absolute", {file("\\evil.prt")}},
        {"backslash parent", {file("a\\..\\..\\evil.prt")}},
        {"unc", {file("\\\\server\\share\\evil.prt")}},
        {"drive", {file("C:evil.prt")}},
        {"drive absolute", {file("c:/Windows/evil.prt")}},
        {"alternate stream", {file("part.prt:evil")}},
        {"empty component", {file("a//b.prt")}},
        {"trailing dot", {file("a./b.prt")}},
        {"trailing blank", {file("b.prt ")}},
        {"control character", {file("a\nb.prt")}},
        {"device", {file("NUL")}},
        {"device with extension", {file("sub/con.txt")}},
        {"com port", {file("com1.prt")}},
        {"symbolic link", {link}},
        {"fifo", {fifo}},
        {"device file", {device}},
        {"encrypted", {encrypted}},
        {"duplicate", {file("a.prt"), file("a.prt")}},
        {"duplicate by case", {file("a.prt"), file("A.PRT")}},
        {"duplicate by separator", {file("s/a.prt"), file("s\\a.prt")}},
        {"file and folder", {file("a"), file("a/b.prt")}},
        {"folder and file", {file("a/b.prt"), file("a")}},
    };
}

TEST_F(ZipTest, HostileArchivesAreRefusedAndWriteNothing) {
    for (const HostileCase& c : HostileCases()) {
        SCOPED_TRACE(c.what);
        RawZip raw;
        for (const auto& entry : c.entries) {
            raw.Add(entry);
        }
        const std::string archive = Path("hostile.zip");
        raw.Write(archive);
        // target starts empty and pkg does not exist, so a temporary folder beside pkg shows up.
        // From target/pkg both ../evil.prt and a/../../evil.prt would land in target/evil.prt,
        // which the same check catches.
        fs::create_directories(Path("target"));
        std::int64_t count = -1;
        EXPECT_EQ(Extract(archive, Path("target/pkg"), count), E_FAIL);
        EXPECT_EQ(count, 0);
        EXPECT_TRUE(m_dir.List("target").empty()) << "no folder, no temporary folder";
        EXPECT_EQ(m_dir.List(), (std::vector<std::string>{"hostile.zip", "target"}))
            << "nothing written outside";
        fs::remove_all(Path("target"));
    }
}

TEST_F(ZipTest, SafeNamesWithBackslashesExtractBelowTheFolder) {
    RawZip raw;
    // The é name is written without the UTF-8 flag, as flags stays 0, and must still come out
    // unchanged. dir/ makes a folder but is not counted.
    raw.Add("sub\\part.prt", "bytes").Add("a b/é.prt", "u").Add("dir/", "");
    raw.Write(Path("ok.zip"));
    std::int64_t count = 0;
    ASSERT_EQ(Extract(Path("ok.zip"), Path("pkg"), count), S_OK);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(Tree(Path("pkg")),
              (std::vector<std::string>{"a b/", "a b/é.prt", "dir/", "sub/", "sub/part.prt"}));
}

TEST_F(ZipTest, ArchivesPastTheLimitsAreRefused) {
    RawZip raw;
    raw.Add("a.prt", std::string(600, 'a')).Add("b.prt", std::string(600, 'b'));
    raw.Write(Path("big.zip"));
    std::int64_t count = -1;
    // The limits cover the whole archive: two files of 600 bytes pass 1000 together, though
    // neither does alone. The next call allows one entry for two.
    EXPECT_EQ(Extract(Path("big.zip"), Path("pkg"), count, 1000, 0), E_FAIL);
    EXPECT_EQ(Extract(Path("big.zip"), Path("pkg"), count, 0, 1), E_FAIL);
    EXPECT_FALSE(fs::exists(Path("pkg")));
    // Exactly 1200 bytes and 2 entries are still accepted, so the limits are inclusive.
    EXPECT_EQ(Extract(Path("big.zip"), Path("pkg"), count, 1200, 2), S_OK);
    EXPECT_EQ(count, 2);

    // Sizes the archive understates do not get past the limit either.
    {
        KORSysZipFile zip;
        ASSERT_EQ(zip.OpenZip(Path("bomb.zip"), KORSysZipFile::ModeWrite), S_OK);
        ASSERT_EQ(zip.AddBuffer("zeros", std::string(4 * 1024 * 1024, '\0')), S_OK);
        ASSERT_EQ(zip.Close(), S_OK);
    }
    EXPECT_LT(fs::file_size(Path("bomb.zip")), 64u * 1024u);
    // The limit counts unpacked bytes: the archive is under 64 KiB, but its 4 MiB of zeros exceed
    // 1 MiB.
    EXPECT_EQ(Extract(Path("bomb.zip"), Path("bomb"), count, 1024 * 1024, 0), E_FAIL);
    EXPECT_FALSE(fs::exists(Path("bomb")));
}

TEST_F(ZipTest, TruncatedOrDamagedArchivesFailClearlyAndWriteNothing) {
    RawZip raw;
    raw.Add("a.prt", std::string(5000, 'a')).Add("b.prt", std::string(5000, 'b'));
    const std::string good = raw.Bytes();
    std::vector<std::string> broken;
    // The archive has 10194 bytes: two entries of 5035, 102 of central directory and a 22-byte end
    // record. Half cuts into b.prt's data, one byte less breaks the end record, 30 less also
    // removes part of the directory, and 10 stops inside the first header.
    for (std::size_t cut :
         {good.size() / 2, good.size() - 1, good.size() - 30, std::size_t{10}, std::size_t{0}}) {
        broken.push_back(good.substr(0, cut));
    }
    std::string flipped = good;
    // a.prt's data starts at byte 35, after a 30-byte header and a 5-byte name, so headers and
    // sizes stay valid.
    flipped[100] = static_cast<char>(flipped[100] ^ 0x55); // inside a.prt's bytes: a CRC error
    broken.push_back(flipped);
    broken.push_back("not a zip at all");
    for (std::size_t i = 0; i < broken.size(); ++i) {
        SCOPED_TRACE(i);
        TestTempDir::WriteText(Path("bad.zip"), broken[i]);
        KORSysZipFile zip;
        std::int64_t count = -1;
        HRESULT hr = zip.OpenZip(Path("bad.zip"), KORSysZipFile::ModeRead);
        // Damage may be found while opening or while extracting; the test accepts either, as long
        // as one fails with an error text.
        if (SUCCEEDED(hr)) {
            hr = zip.ExtractAll(Path("pkg"), 16, count);
        }
        EXPECT_TRUE(FAILED(hr));
        EXPECT_FALSE(zip.GetLastError().IsEmpty());
        EXPECT_EQ(m_dir.List(), std::vector<std::string>{"bad.zip"});
    }
}

TEST_F(ZipTest, ExtractionNeedsAnEmptyFolderAndLeavesAFullOneAlone) {
    RawZip().Add("a.prt", "new").Write(Path("ok.zip"));
    fs::create_directories(Path("full"));
    TestTempDir::WriteText(Path("full/a.prt"), "mine");
    std::int64_t count = -1;
    EXPECT_EQ(Extract(Path("ok.zip"), Path("full"), count), E_FAIL);
    EXPECT_EQ(TestTempDir::ReadText(Path("full/a.prt")), "mine");
    EXPECT_EQ(m_dir.List(), (std::vector<std::string>{"full", "ok.zip"}));

    fs::create_directories(Path("empty"));
    EXPECT_EQ(Extract(Path("ok.zip"), Path("empty/"), count), S_OK);
    EXPECT_EQ(TestTempDir::ReadText(Path("empty/a.prt")), "new");
}

TEST_F(ZipTest, CancelledExtractionWritesNothing) {
    RawZip().Add("a.prt", "a").Write(Path("ok.zip"));
    KORSysZipFile zip;
    // The check says cancel from its first call. Opening still succeeds; ExtractAll reports the
    // cancel with its own code, so callers can tell it from a failure.
    zip.SetCancelCheck([] { return true; });
    ASSERT_EQ(zip.OpenZip(Path("ok.zip"), KORSysZipFile::ModeRead), S_OK);
    std::int64_t count = -1;
    EXPECT_EQ(zip.ExtractAll(Path("pkg"), 16, count), E_PLMCSA_CANCELLED);
    EXPECT_EQ(m_dir.List(), std::vector<std::string>{"ok.zip"});
}

TEST_F(ZipTest, CallsOutOfOrderAreRefused) {
    KORSysZipFile zip;
    std::int64_t count = 0;
    EXPECT_EQ(zip.AddBuffer("a", "a"), E_INVALIDARG);
    EXPECT_EQ(zip.ExtractAll(Path("x"), 16, count), E_INVALIDARG);
    EXPECT_EQ(zip.OpenZip("", KORSysZipFile::ModeRead), E_INVALIDARG);
    EXPECT_EQ(zip.OpenZip(Path("a.zip"), 77), E_INVALIDARG);
    // Close with nothing open succeeds, so it can be called after a failed open.
    EXPECT_EQ(zip.Close(), S_OK);
    ASSERT_EQ(zip.OpenZip(Path("a.zip"), KORSysZipFile::ModeWrite), S_OK);
    EXPECT_EQ(zip.ExtractAll(Path("x"), 16, count), E_INVALIDARG);
    EXPECT_EQ(zip.OpenZip(Path("b.zip"), KORSysZipFile::ModeWrite), E_INVALIDARG);
}

} // namespace
