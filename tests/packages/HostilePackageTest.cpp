// Packages come from outside. Each hostile package here fails "readExchangePackage" with the
// failure response, and nothing is written outside the target folder, nor inside it.
#include "PackageFixture.h"
#include "RawZip.h"

#include <sys/stat.h>
#include <zip.h>

#include <fstream>

namespace {

struct RawEntry {
    std::string name;
    std::string bytes;
    bool link = false;
};

class HostilePackageTest : public PackageFixture {
protected:
    void SetUp() override {
        PackageFixture::SetUp();
        // An empty folder beside the target: the absolute-path and link cases point into it, so
        // anything written there shows up in the snapshot comparison.
        std::filesystem::create_directories(m_dir / "outside");
        StartAndLogin();
    }

    // The valid entries and one more, written byte by byte.
    std::filesystem::path Raw(const std::string& name, const RawZip::Entry& extra) {
        // libzip refuses a second entry of the same name and records true sizes, so duplicate
        // names and false headers need this hand-written archive.
        RawZip zip;
        zip.Add("top.asm", "assembly").Add(".ZUVUExchange/MappingInfo.json", Mapping()).Add(extra);
        const std::filesystem::path path = m_out / name;
        zip.Write(path.string());
        return path;
    }

    // A mapping that names one root file, valid for the KESTREL integration.
    static std::string Mapping(const std::string& root = "top.asm") {
        // nlohmann turns a braced list of pairs that start with a string into an object. The
        // explicit array() calls keep "exportdata" and "nodes" lists even with a single element.
        return nlohmann::json{
            {"exportdata", nlohmann::json::array(
                               {{{"expandinput", nlohmann::json::object()},
                                 {"mappinginfo",
                                  {{"nodes", nlohmann::json::array(
                                                 {{{"phid", "P1"},
                                                   {"rootnode", "Y"},
                                                   {"purposekey", "edit"},
                                                   {"info", {{"relativefilepath", root}}}}})}}}}})},
            {"infra", {{"integration", "KESTREL"}}}}
            .dump();
    }

    // Writes a zip of the entries as given, names and all, with libzip.
    std::filesystem::path Zip(const std::string& name, const std::vector<RawEntry>& entries) {
        const std::filesystem::path path = m_out / name;
        int error = 0;
        zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        EXPECT_NE(archive, nullptr);
        for (const RawEntry& entry : entries) {
            // The source only points at the entry's bytes (last argument 0), and libzip reads them
            // in zip_close, so `entries` must stay alive and unchanged until then.
            zip_source_t* source =
                zip_source_buffer(archive, entry.bytes.data(), entry.bytes.size(), 0);
            const zip_int64_t index =
                zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
            EXPECT_GE(index, 0) << entry.name << zip_strerror(archive);
            // libzip takes ownership of the source only when the add succeeds, so a failed one has
            // to be freed here.
            if (index < 0) {
                zip_source_free(source);
                continue;
            }
            // For Unix entries the file mode sits in the upper 16 bits of the external attributes,
            // hence the shift.
            if (entry.link) {
                zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0,
                                                 ZIP_OPSYS_UNIX, (S_IFLNK | 0777u) << 16);
            }
        }
        EXPECT_EQ(zip_close(archive), 0);
        return path;
    }

    std::vector<RawEntry> Valid() const {
        return {{"top.asm", "assembly"}, {".ZUVUExchange/MappingInfo.json", Mapping()}};
    }

    // Runs one package through the read command and checks both the failure response and the disk.
    // An entry "../escape.txt" unpacked in the package's own folder would land in m_read, which
    // must be empty; unpacked straight into m_read it would land one level up, which the last
    // check covers.
    void ExpectRefused(const std::filesystem::path& zip, const std::string& what) {
        // Taken before the read, so the comparison below shows what the command itself added or
        // changed.
        const auto outside = Snapshot(m_dir / "outside");
        const TAVPLMCSACommandResult result = ReadZip(zip, m_read);
        const std::string text = result.responseText.str();
        EXPECT_TRUE(FAILED(result.result)) << what << " " << text;
        EXPECT_TRUE(Contains(text, "ERROR: Error while executing the command")) << what << text;
        EXPECT_TRUE(Snapshot(m_read).empty()) << what;
        EXPECT_EQ(Snapshot(m_dir / "outside"), outside) << what;
        EXPECT_FALSE(std::filesystem::exists(m_dir / "escape.txt")) << what;
        EXPECT_FALSE(std::filesystem::exists(m_read.parent_path() / "escape.txt")) << what;
        Trace();
    }
};

// The control for this fixture: the same helpers without a hostile part give a package that is
// read, so the refusals elsewhere come from the part each case adds. The files land in a folder
// named after the zip, "valid".
TEST_F(HostilePackageTest, AValidPackageOfTheSameMakingIsRead) {
    const TAVPLMCSACommandResult result = ReadZip(Zip("valid.zip", Valid()), m_read);
    ASSERT_EQ(result.result, S_OK) << result.responseText.str() << Trace();
    EXPECT_EQ(ReadFile(m_read / "valid" / "top.asm"), "assembly");
}

TEST_F(HostilePackageTest, EntriesThatLeaveThePackageFolderAreRefused) {
    const std::string absolute = (m_dir / "outside" / "abs.txt").string();
    // The leading octal digits of the mode give the file type: 0100000 is a regular file, 0120000
    // a symbolic link, whose data is its target, and 0010000 a FIFO.
    auto entry = [](const std::string& name, const std::string& data,
                    std::uint32_t mode = 0100644) {
        RawZip::Entry e;
        e.name = name;
        e.data = data;
        e.unixMode = mode;
        return e;
    };
    // "sub/../../escape.txt" goes down one level and up two, so looking only at the first segment
    // would miss it. "C:escape.txt" is relative to the current folder of drive C. "TOP.ASM" is a
    // different name in the zip but the same file on a file system that ignores case.
    const std::vector<std::pair<std::string, RawZip::Entry>> cases = {
        {"absolute path", entry(absolute, "x")},
        {"dot dot", entry("../escape.txt", "x")},
        {"dot dot deeper", entry("sub/../../escape.txt", "x")},
        {"backslashes", entry("sub\\..\\..\\escape.txt", "x")},
        {"drive letter", entry("C:/escape.txt", "x")},
        {"drive-relative", entry("C:escape.txt", "x")},
        {"device name", entry("NUL", "x")},
        {"symbolic link", entry("link.prt", absolute, 0120777)},
        {"device file", entry("fifo.prt", "", 0010644)},
        {"duplicate name", entry("top.asm", "second")},
        {"duplicate in another case", entry("TOP.ASM", "second")},
    };
    int n = 0;
    for (const auto& [what, extra] : cases) {
        ExpectRefused(Raw("hostile" + std::to_string(++n) + ".zip", extra), what);
    }
}

TEST_F(HostilePackageTest, AZipBombStopsAtTheCap) {
    // 100 MiB of zeros in about a hundred KiB: far past what the package's size allows.
    std::vector<RawEntry> entries = Valid();
    entries.push_back({"zeros.bin", std::string(std::size_t{100} << 20, '\0')});
    const std::filesystem::path zip = Zip("bomb.zip", entries);
    // Guards the premise: if the zeros did not shrink below 1 MiB, the case would no longer test a
    // high compression ratio.
    ASSERT_LT(std::filesystem::file_size(zip), std::uintmax_t{1} << 20);
    ExpectRefused(zip, "bomb");

    // An entry whose data is larger than its header says is refused too.
    RawZip::Entry lying;
    lying.name = "lying.bin";
    lying.data = std::string(std::size_t{1} << 20, 'z');
    // The header promises 10 bytes while the data runs to 1 MiB, so a limit checked only against
    // the declared size would let it through.
    lying.declaredSize = 10;
    ExpectRefused(Raw("lying.zip", lying), "understated size");
}

TEST_F(HostilePackageTest, ATruncatedZipIsRefused) {
    std::vector<RawEntry> entries = Valid();
    std::string bytes(64 * 1024, 'b');
    // 7919 is odd, so the low byte runs through all 256 values before repeating: 0, 239, 222 and
    // so on.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>((i * 7919) & 0xff);
    }
    entries.push_back({"big.prt", bytes});
    const std::filesystem::path zip = Zip("cut.zip", entries);
    // A zip's central directory is at its end, so cutting the file in half removes the list of
    // entries.
    std::filesystem::resize_file(zip, std::filesystem::file_size(zip) / 2);
    ExpectRefused(zip, "truncated");
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // next line reads it.
    std::ofstream(m_out / "text.zip") << "not a zip at all";
    ExpectRefused(m_out / "text.zip", "not a zip");
}

TEST_F(HostilePackageTest, MappingsThatAreNoMappingAreRefused) {
    // The deep case is 50 x 2^20 opening brackets, which would exhaust the stack of a parser that
    // recurses once per level. The two root-file cases are well-formed mappings and fail only
    // because of where the root points.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"not JSON", "{\"exportdata\": [ {"},
        {"an array", "[1,2,3]"},
        {"50 MB deep", std::string(50u << 20, '[')},
        {"no infra", R"({"exportdata":[]})"},
        {"no exportdata", R"({"infra":{"integration":"KESTREL"}})"},
        {"root file not in the package", Mapping("elsewhere.asm")},
        {"root file outside the package", Mapping("../top.asm")},
        {"nodes no array",
         R"({"infra":{"integration":"KESTREL"},"exportdata":[{"expandinput":{},"mappinginfo":{"nodes":7}}]})"},
    };
    int n = 0;
    for (const auto& [what, mapping] : cases) {
        ExpectRefused(Zip("mapping" + std::to_string(++n) + ".zip",
                          {{"top.asm", "assembly"}, {".ZUVUExchange/MappingInfo.json", mapping}}),
                      what);
    }
    // A zip that opens but has no mapping entry is refused as well, even though its one file is
    // harmless.
    ExpectRefused(Zip("nomapping.zip", {{"top.asm", "assembly"}}), "no mapping");
}

TEST_F(HostilePackageTest, AFileNameThatIsAFormulaStaysText) {
    // A package made of a file whose name a spreadsheet would run: the summary quotes it.
    std::vector<PackageFile> files = {{"F-1", "Part", "=2+5 calc.prt", "PH-F-1", "edit", true}};
    WriteRandom(m_src / files[0].relative, 100, 1);
    const TAVPLMCSACommandResult result =
        Create(CreateRequest(files, PackageInfo(files), m_out.string()));
    ASSERT_EQ(result.result, S_OK) << result.responseText.str() << Trace();
    const std::string csv = Entry(m_out / "pump.zip", "ExportPackageDetails.csv");
    // The leading line break pins the apostrophe to the start of the row. The name has no comma or
    // quote, so the cell is not wrapped in quotes.
    EXPECT_TRUE(Contains(csv, "\n'=2+5 calc.prt,Y,Edit\n")) << csv;
}

} // namespace
