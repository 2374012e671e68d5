// "createExchangePackage" end to end: the package's entries, summary and mapping, its name,
// and requests that must fail with nothing left in the target folder.
#include "PackageFixture.h"

namespace {

class PackageCreateTest : public PackageFixture {
protected:
    void SetUp() override {
        PackageFixture::SetUp();
        StartAndLogin();
    }
};

TEST_F(PackageCreateTest, PackageHoldsTheFilesTheSummaryAndTheMapping) {
    const TAVPLMCSACommandResult result = Create(CreateRequest(PackageInfo(m_files)));
    const std::string text = result.responseText.str();
    ASSERT_EQ(result.result, S_OK) << text << Trace();
    const std::filesystem::path zip = m_out / "pump.zip";
    EXPECT_EQ(Info(text), zip.string()) << text;
    // The attribute appears only when the name had to be changed, and "pump.zip" was still free.
    EXPECT_FALSE(Contains(text, "modifiedpkgname")) << text;
    // The target folder holds the package and nothing else: the work folder is gone.
    EXPECT_EQ(Snapshot(m_out).size(), 1u);

    const std::vector<std::string> expected = {
        "pump-asm.asm", "parts/impeller.prt",       "parts/shaft.prt",
        "pump-asm.drw", "ExportPackageDetails.csv", ".ZUVUExchange/MappingInfo.json"};
    // The lists are compared in order: the CAD files as requested, then the summary, then the
    // mapping last.
    EXPECT_EQ(Entries(zip), expected);
    for (const PackageFile& file : m_files) {
        EXPECT_EQ(Entry(zip, file.relative), ReadFile(m_src / file.relative)) << file.relative;
    }

    const auto mapping = nlohmann::json::parse(Entry(zip, ".ZUVUExchange/MappingInfo.json"));
    const auto& nodes = mapping["exportdata"][0]["mappinginfo"]["nodes"];
    // Stops the test here on a mismatch, because the loop below indexes `nodes` by the size of
    // m_files and would read past a shorter array.
    ASSERT_EQ(nodes.size(), m_files.size());
    for (std::size_t i = 0; i < m_files.size(); ++i) {
        // Node i must describe file i, with the path relative to the source folder and the MD5 of
        // the file on disk.
        EXPECT_EQ(nodes[i]["info"]["relativefilepath"], m_files[i].relative);
        EXPECT_EQ(nodes[i]["info"]["hashcode"], Md5(m_src / m_files[i].relative));
        EXPECT_EQ(nodes[i]["info"]["cadid"], m_files[i].cadid);
    }
    EXPECT_EQ(mapping["infra"]["integration"], "KESTREL");
    EXPECT_EQ(mapping["packagename"], "pump");

    // Edit and read-only nodes have a row; the excluded drawing has none.
    EXPECT_EQ(Entry(zip, "ExportPackageDetails.csv"), "\xEF\xBB\xBF"
                                                      "Filename,Is Root?,Export Purpose\n"
                                                      "pump-asm.asm,Y,Edit\n"
                                                      "parts/impeller.prt,N,Edit\n"
                                                      "parts/shaft.prt,N,Reference\n");
}

TEST_F(PackageCreateTest, ASecondPackageOfTheSameNameIsNumbered) {
    ASSERT_EQ(Create(CreateRequest(PackageInfo(m_files))).result, S_OK);
    // Keeps the first package's bytes, so the last check can prove that later runs did not
    // overwrite it.
    const std::string first = ReadFile(m_out / "pump.zip");
    for (int n = 1; n <= 2; ++n) {
        const TAVPLMCSACommandResult result = Create(CreateRequest(PackageInfo(m_files)));
        const std::string text = result.responseText.str();
        ASSERT_EQ(result.result, S_OK) << text;
        // The number goes between name and extension and counts up past the names already taken:
        // "pump(1).zip", then "pump(2).zip".
        EXPECT_EQ(Info(text), (m_out / ("pump(" + std::to_string(n) + ").zip")).string());
        EXPECT_EQ(Attribute(text, "modifiedpkgname"), "true") << text;
    }
    EXPECT_EQ(ReadFile(m_out / "pump.zip"), first);
}

TEST_F(PackageCreateTest, NameAndExtensionComeFromThePackageInfo) {
    nlohmann::json info = PackageInfo(m_files);
    // Outer spaces are trimmed and inner ones kept, and the extension is given without its dot, so
    // the result is "supplier drop.pkg".
    info["packagename"] = "  supplier drop  ";
    info["targetpkgextn"] = "pkg";
    const TAVPLMCSACommandResult result = Create(CreateRequest(info));
    ASSERT_EQ(result.result, S_OK) << result.responseText.str();
    EXPECT_TRUE(std::filesystem::is_regular_file(m_out / "supplier drop.pkg"));

    // With neither key present the command still succeeds, using a generated name and the default
    // extension ".zip".
    info.erase("packagename");
    info.erase("targetpkgextn");
    const TAVPLMCSACommandResult unnamed = Create(CreateRequest(info));
    ASSERT_EQ(unnamed.result, S_OK) << unnamed.responseText.str();
    const std::filesystem::path path(Info(unnamed.responseText.str()));
    EXPECT_EQ(path.parent_path(), m_out);
    // rfind from position 0 can match only at the start, so this tests the prefix and leaves the
    // rest of the generated name open.
    EXPECT_EQ(path.filename().string().rfind("ZUVUExchange_", 0), 0u) << path;
    EXPECT_EQ(path.extension(), ".zip");
}

TEST_F(PackageCreateTest, SummaryCellsAreQuotedAndFormulasNeutralised) {
    // The first two names need both treatments, the next two only the apostrophe, and the last
    // neither. The names contain double quotes, which POSIX file systems allow and Windows does
    // not.
    std::vector<PackageFile> files = {
        {"PK-X-1", "Part", "=HYPERLINK(\"x\"),1.prt", "PH-X-1", "edit", true},
        {"PK-X-2", "Part", "+cmd, \"quoted\".prt", "PH-X-2", "readonly"},
        {"PK-X-3", "Part", "@sum.prt", "PH-X-3", "edit"},
        {"PK-X-4", "Part", "-minus.prt", "PH-X-4", "edit"},
        {"PK-X-5", "Part", "\xC3\xA9l\xC3\xA9ment.prt", "PH-X-5", "edit"}};
    for (const PackageFile& file : files) {
        WriteRandom(m_src / file.relative, 100, 3);
    }
    nlohmann::json info = PackageInfo(files);
    // The last column shows the node's "purpose" text, which comes from the request just as file
    // names do, so it must be neutralised too: "=1+1" becomes "'=1+1".
    info["exportdata"][0]["mappinginfo"]["nodes"][0]["purpose"] = "=1+1";
    const TAVPLMCSACommandResult result = Create(CreateRequest(files, info, m_out.string()));
    ASSERT_EQ(result.result, S_OK) << result.responseText.str() << Trace();
    // The first name gets its apostrophe, then its inner quotes are doubled and the whole cell is
    // wrapped because of the comma and quotes. The read-only file appears as "Reference".
    EXPECT_EQ(Entry(m_out / "pump.zip", "ExportPackageDetails.csv"),
              "\xEF\xBB\xBF"
              "Filename,Is Root?,Export Purpose\n"
              "\"'=HYPERLINK(\"\"x\"\"),1.prt\",Y,'=1+1\n"
              "\"'+cmd, \"\"quoted\"\".prt\",N,Reference\n"
              "'@sum.prt,N,Edit\n"
              "'-minus.prt,N,Edit\n"
              "\xC3\xA9l\xC3\xA9ment.prt,N,Edit\n");
}

TEST_F(PackageCreateTest, BadRequestsFailAndLeaveTheTargetFolderEmpty) {
    // Holds a function instead of finished text, so each request is built when its case runs.
    struct Case {
        const char* name;
        std::function<std::string()> request;
    };
    const std::vector<Case> cases = {
        {"missing file",
         [this] {
             // Works on a copy, so m_files stays right for the good request at the end. The added
             // file is listed but never written to disk, and the valid files beside it must not
             // end up in a partial package.
             std::vector<PackageFile> files = m_files;
             files.push_back({"PK-GONE", "Part", "parts/gone.prt", "PH-GONE"});
             return CreateRequest(files, PackageInfo(files), m_out.string());
         }},
        {"relative target folder",
         [this] { return CreateRequest(m_files, PackageInfo(m_files), "out"); }},
        {"missing target folder",
         [this] {
             // The command must not create a missing target folder; the empty snapshot of m_out
             // below would show it.
             return CreateRequest(m_files, PackageInfo(m_files), (m_out / "nowhere").string());
         }},
        {"package name with a folder",
         [this] {
             nlohmann::json info = PackageInfo(m_files);
             // Joined to the target folder as it stands, this name would put the package one level
             // above it.
             info["packagename"] = "../escape";
             return CreateRequest(info);
         }},
        {"extension with a folder",
         [this] {
             nlohmann::json info = PackageInfo(m_files);
             info["targetpkgextn"] = "zip/x";
             return CreateRequest(info);
         }},
        {"packageinfo no object",
         [this] {
             return CreateRequest(nlohmann::json::array({1, 2}));
         }},
        {"no exportdata",
         [this] {
             nlohmann::json info = PackageInfo(m_files);
             info.erase("exportdata");
             return CreateRequest(info);
         }},
        {"file outside its source folder",
         [this] {
             std::string xml = CreateRequest(PackageInfo(m_files));
             const std::string from = "sourcedir=\"" + m_src.string() + "\"";
             // Only the first source folder is changed. If the attribute were not found, replace
             // would throw out_of_range, so a change in the request's format cannot turn this into
             // an unmodified request.
             xml.replace(xml.find(from), from.size(),
                         "sourcedir=\"" + (m_src / "parts").string() + "\"");
             return xml;
         }},
        {"source folder that is a prefix of a name",
         [this] {
             // "pump" is the start of "pump-asm.asm" but not a folder. A plain prefix comparison
             // would accept it and leave "-asm.asm" as the entry name.
             std::string xml = CreateRequest(PackageInfo(m_files));
             const std::string from = "sourcedir=\"" + m_src.string() + "\"";
             xml.replace(xml.find(from), from.size(),
                         "sourcedir=\"" + (m_src / "pump").string() + "\"");
             return xml;
         }},
    };
    for (const Case& c : cases) {
        // All cases share one target folder, so each must leave it empty, or the next ones would
        // fail as well.
        const TAVPLMCSACommandResult result = Create(c.request());
        const std::string text = result.responseText.str();
        EXPECT_TRUE(FAILED(result.result)) << c.name << " " << text;
        EXPECT_TRUE(Contains(text, "Error while executing the command")) << c.name << text;
        EXPECT_TRUE(Snapshot(m_out).empty()) << c.name;
    }
    // The same files package once the request is right.
    ASSERT_EQ(Create(CreateRequest(PackageInfo(m_files))).result, S_OK);
}

TEST_F(PackageCreateTest, TwoFilesWithOneEntryNameFail) {
    // The same name in another folder, with that folder as its source folder.
    WriteRandom(m_dir / "other" / "pump-asm.asm", 100, 9);
    std::string xml = CreateRequest(PackageInfo(m_files));
    // Both files reduce to the entry name "pump-asm.asm" because each is taken relative to its own
    // source folder. Their paths differ, so this is a clash between two files and not one file
    // listed twice.
    const std::string extra = "<cadobject cadid=\"PK-DUP\" type=\"Assembly\" phid=\"PH-DUP\" "
                              "dirname=\"" +
                              (m_dir / "other").string() +
                              "\" filename=\"pump-asm.asm\" sourcedir=\"" +
                              (m_dir / "other").string() + "\"/>";
    // Placed before the closing tag, the extra object comes after all the regular ones, so the
    // clash arises when a file already holds the name.
    xml.insert(xml.find("</cadobjectlist>"), extra);
    const TAVPLMCSACommandResult result = Create(xml);
    // The command has to fail, because packing either file alone would silently lose the other.
    EXPECT_TRUE(FAILED(result.result)) << result.responseText.str();
    EXPECT_TRUE(Snapshot(m_out).empty());
}

TEST_F(PackageCreateTest, AFileListedTwiceIsPackedOnce) {
    std::string xml = CreateRequest(PackageInfo(m_files));
    // The same file on disk under another cadid and without a source folder: it is the path that
    // makes it a repeat, not the id.
    const std::string again = "<cadobject cadid=\"PK-PRT-1b\" type=\"Part\" dirname=\"" +
                              (m_src / "parts").string() + "\" filename=\"impeller.prt\"/>";
    xml.insert(xml.find("</cadobjectlist>"), again);
    const TAVPLMCSACommandResult result = Create(xml);
    ASSERT_EQ(result.result, S_OK) << result.responseText.str();
    // Four CAD files, the summary and the mapping make 6; packing the repeat again would give 7.
    EXPECT_EQ(Entries(m_out / "pump.zip").size(), 6u);
}

TEST_F(PackageCreateTest, EachExportEntryKeepsItsOwnNodes) {
    // A first entry of three nodes and a second of one: nothing of the first carries over.
    nlohmann::json info = PackageInfo(m_files);
    // A json value is copied in full, so the edits to `second` leave the first entry as it was.
    nlohmann::json second = info["exportdata"][0];
    second["expandinput"] = {{"rootphid", "PH-PRT-2"}};
    // The node carries only a cadid in its "info". Path and hash are left out on purpose, so that
    // their presence in the package shows the command filled them in.
    second["mappinginfo"]["nodes"] = nlohmann::json::array({{{"phid", "PH-PRT-2"},
                                                             {"rootnode", "Y"},
                                                             {"purpose", "Edit"},
                                                             {"purposekey", "edit"},
                                                             {"info", {{"cadid", "PK-PRT-2"}}}}});
    info["exportdata"].push_back(second);
    ASSERT_EQ(Create(CreateRequest(info)).result, S_OK) << Trace();
    const auto mapping =
        nlohmann::json::parse(Entry(m_out / "pump.zip", ".ZUVUExchange/MappingInfo.json"));
    // Checked before the second entry is indexed below, since reading a const json array past its
    // end is undefined.
    ASSERT_EQ(mapping["exportdata"].size(), 2u);
    EXPECT_EQ(mapping["exportdata"][0]["mappinginfo"]["nodes"].size(), m_files.size());
    const auto& nodes = mapping["exportdata"][1]["mappinginfo"]["nodes"];
    ASSERT_EQ(nodes.size(), 1u);
    // These values belong to the shaft, the one file this entry names. Matching nodes to files by
    // position would have given it the first file's data.
    EXPECT_EQ(nodes[0]["info"]["relativefilepath"], "parts/shaft.prt");
    EXPECT_EQ(nodes[0]["info"]["hashcode"], Md5(m_src / "parts/shaft.prt"));
    EXPECT_EQ(nodes[0]["info"]["cadid"], "PK-PRT-2");

    // Reading: one root file per entry.
    const TAVPLMCSACommandResult read = ReadZip(m_out / "pump.zip", m_read);
    const std::string text = read.responseText.str();
    ASSERT_EQ(read.result, S_OK) << text << Trace();
    // The package is unpacked into a folder named after the zip, "pump". Each root is reported
    // with its full path there, so both entries must have been read.
    EXPECT_TRUE(Contains(text, "<rootfilepath>" + (m_read / "pump" / "pump-asm.asm").string()));
    EXPECT_TRUE(Contains(text, "<rootfilepath>" + (m_read / "pump" / "parts/shaft.prt").string()));
}

} // namespace

namespace {

// An object without "dirname" is found in the request's "workingdirectory".
TEST_F(PackageCreateTest, AnObjectWithoutAFolderIsFoundInTheWorkingDirectory) {
    std::string xml = CreateRequest(PackageInfo(m_files));
    const std::string folder = " dirname=\"" + m_src.string() + "\"";
    // Erases every occurrence, searching from the start each time until none is left. The closing
    // quote in the pattern limits this to the exact source folder; an object with a deeper folder
    // would keep its own.
    for (std::size_t at = xml.find(folder); at != std::string::npos; at = xml.find(folder)) {
        xml.erase(at, folder.size());
    }
    // Goes in front of " targetdir=" so that the new attribute sits in the same element. If that
    // text were missing, insert would throw instead of leaving the request unchanged.
    xml.insert(xml.find(" targetdir="), " workingdirectory=\"" + m_src.string() + "\"");
    // Confirms that no object still names the source folder; otherwise the fallback would not be
    // what finds the files.
    ASSERT_EQ(xml.find(folder), std::string::npos);
    const TAVPLMCSACommandResult result = Create(xml);
    ASSERT_EQ(result.result, S_OK) << result.responseText.str() << Trace();
    const std::filesystem::path zip = m_out / "pump.zip";
    // The entry names must be the same as when the folders are given, so the fallback changes
    // where files are found, not how they are packed.
    for (const PackageFile& file : m_files) {
        EXPECT_EQ(Entry(zip, file.relative), ReadFile(m_src / file.relative)) << file.relative;
    }
}

} // namespace
