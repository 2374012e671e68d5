// "readExchangePackage" of a local zip and of a folder extracted earlier, and
// "recognizeFromExchangePackage" of the extracted files: by path, family and composer.
#include "PackageFixture.h"

#include <algorithm>
#include <regex>

namespace {

class PackageReadTest : public PackageFixture {
protected:
    // The source files and folders must exist before the host starts. If the login fails, the test
    // body is not run.
    void SetUp() override {
        PackageFixture::SetUp();
        StartAndLogin();
    }

    // A package of the assembly and a loose file that no node names.
    std::filesystem::path MakePackage(const std::string& integration = "KESTREL",
                                      const std::string& extension = "") {
        // This file is not in m_files, so PackageInfo makes no node for it. It reaches the package
        // through the object list alone.
        WriteRandom(m_src / "notes" / "readme.txt", 300, 5);
        nlohmann::json info = PackageInfo(m_files, integration);
        // Without an extension the key is left out altogether, and the package is named
        // "pump.zip".
        if (!extension.empty()) {
            info["targetpkgextn"] = extension;
        }
        std::string xml = CreateRequest(info);
        // CreateRequest writes only files of its list, so the loose object is put in as text
        // before the closing tag. It carries no phid. If the closing tag were renamed, find would
        // give npos and insert would throw.
        xml.insert(xml.find("</cadobjectlist>"),
                   "<cadobject cadid=\"PK-TXT\" type=\"Document\" dirname=\"" +
                       (m_src / "notes").string() + "\" filename=\"readme.txt\"/>");
        const TAVPLMCSACommandResult result = Create(xml);
        // An ASSERT can't be used in a method that returns a value. After a failure the test goes
        // on with whatever path the response holds, possibly an empty one.
        EXPECT_EQ(result.result, S_OK) << result.responseText.str() << Trace();
        return Info(result.responseText.str());
    }

    static std::vector<std::string> All(const std::string& text, const std::string& tag) {
        std::vector<std::string> out;
        // The iterator keeps a pointer to the expression, so it has to be a named object that
        // outlives the loop.
        const std::regex pattern("<" + tag + ">([^<]*)</" + tag + ">");
        for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern);
             it != std::sregex_iterator(); ++it) {
            out.push_back((*it)[1].str());
        }
        return out;
    }
};

TEST_F(PackageReadTest, ALocalPackageIsExtractedIntoANewFolder) {
    const std::filesystem::path zip = MakePackage();
    // Taken before the reading, to show at the end that the package file itself was not changed by
    // it.
    const std::string zipBytes = ReadFile(zip);
    const TAVPLMCSACommandResult result = ReadZip(zip, m_read);
    const std::string text = result.responseText.str();
    ASSERT_EQ(result.result, S_OK) << text << Trace();
    const std::filesystem::path folder = m_read / "pump";
    EXPECT_EQ(Attribute(text, "exportpkgdir"), folder.string()) << text;
    // Comparing the whole list also proves that there is exactly one root file. The same goes for
    // the loose file below, which is listed because no node describes it.
    EXPECT_EQ(All(text, "rootfilepath"),
              std::vector<std::string>{(folder / "pump-asm.asm").string()});
    EXPECT_EQ(All(text, "file"), std::vector<std::string>{(folder / "notes/readme.txt").string()});
    // The "expandinput" object comes back as it was put into the package information, with the
    // phid of the first file as its root.
    EXPECT_TRUE(Contains(text, "<expandinput><![CDATA[{\"rootphid\":\"PH-ASM-1\"}]]>")) << text;
    // This includes the drawing with the key "exclude": it is extracted like the others, and the
    // key matters only for recognition.
    for (const PackageFile& file : m_files) {
        EXPECT_EQ(ReadFile(folder / file.relative), ReadFile(m_src / file.relative));
    }
    EXPECT_TRUE(std::filesystem::exists(folder / ".ZUVUExchange" / "MappingInfo.json"));
    EXPECT_EQ(ReadFile(zip), zipBytes);

    // Reading again leaves the first reading alone.
    const TAVPLMCSACommandResult again = ReadZip(zip, m_read);
    ASSERT_EQ(again.result, S_OK) << again.responseText.str();
    // The folder is named after the package. As "pump" is taken by the first reading, the second
    // one goes to "pump(1)".
    EXPECT_EQ(Attribute(again.responseText.str(), "exportpkgdir"), (m_read / "pump(1)").string());
}

TEST_F(PackageReadTest, APackageWithThePackageExtensionIsReadUnderItsOwnName) {
    const std::filesystem::path zip = MakePackage("KESTREL", "pkg");
    ASSERT_EQ(zip.extension(), ".pkg");
    // The request does not say which extension packages have, so a ".pkg" file is turned down
    // although its content is a zip.
    const TAVPLMCSACommandResult refused = ReadZip(zip, m_read);
    EXPECT_TRUE(FAILED(refused.result)) << refused.responseText.str();
    EXPECT_TRUE(Contains(Trace(), "File to extract is not a zip"));

    // The same file is accepted once the request names the extension, so the refusal did not come
    // from its content.
    const TAVPLMCSACommandResult result = ReadZip(zip, m_read, "targetpkgextn=\"pkg\"");
    ASSERT_EQ(result.result, S_OK) << result.responseText.str() << Trace();
    // The package must still lie under its own name, with no "pump.zip" beside it that a renaming
    // or copying step left over.
    EXPECT_TRUE(std::filesystem::is_regular_file(zip));
    EXPECT_FALSE(std::filesystem::exists(zip.parent_path() / "pump.zip"));
    EXPECT_TRUE(std::filesystem::exists(m_read / "pump" / "pump-asm.asm"));
}

TEST_F(PackageReadTest, AFolderExtractedEarlierIsReadWhereItIs) {
    const std::filesystem::path zip = MakePackage();
    ASSERT_EQ(ReadZip(zip, m_read).result, S_OK);
    // The snapshot has to be taken after the first reading, which creates the folder that is read
    // again below.
    const auto before = Snapshot(m_read);
    // Empty "dirname" and "filename" mean that there is no package to extract; "targetdir" then
    // names the extracted folder itself and not its parent.
    const TAVPLMCSACommandResult result =
        Read("targetdir=\"" + (m_read / "pump").string() + "\" dirname=\"\" filename=\"\"");
    const std::string text = result.responseText.str();
    ASSERT_EQ(result.result, S_OK) << text << Trace();
    EXPECT_EQ(Attribute(text, "exportpkgdir"), (m_read / "pump").string());
    // Equal snapshots show that no second folder such as "pump(1)" was made and that no file in
    // the first one was changed.
    EXPECT_EQ(Snapshot(m_read), before);
}

TEST_F(PackageReadTest, APackageOfAnotherIntegrationIsRefused) {
    // The check of the integrations: a command of a KESTREL integration takes KESTREL packages
    // only, also when the package's integration is ZEDUZEREVA.
    for (const std::string integration : {"ZEDUZEREVA", "CREO"}) {
        SCOPED_TRACE(integration);
        // Each round creates a package called "pump", so the one of the previous integration is
        // removed first. Otherwise the new package would meet an existing file of its name.
        std::filesystem::remove_all(m_out);
        std::filesystem::create_directories(m_out);
        const std::filesystem::path zip = MakePackage(integration);
        const TAVPLMCSACommandResult result = ReadZip(zip, m_read);
        EXPECT_TRUE(FAILED(result.result)) << result.responseText.str();
        EXPECT_TRUE(Contains(result.responseText.str(), "ERROR: Error while executing"));
        EXPECT_TRUE(Contains(Trace(), "belongs to a different CAD integration"));
        // A refused package must leave nothing in the target folder, not even an empty sub-folder,
        // which the snapshot would list.
        EXPECT_TRUE(Snapshot(m_read).empty());
    }
    std::filesystem::remove_all(m_out);
    std::filesystem::create_directories(m_out);
    // "KESTREL-NX" is not equal to "KESTREL" and is still accepted, so the integrations are not
    // compared for plain equality.
    const std::filesystem::path zip = MakePackage("KESTREL-NX");
    EXPECT_EQ(ReadZip(zip, m_read).result, S_OK);
}

TEST_F(PackageReadTest, RecognitionGivesTheExtractedFilesTheirPhids) {
    // The package: an assembly, a family table, an item of it, a composer with an embedded
    // component, and an excluded part.
    std::vector<PackageFile> files = {
        {"C-ASM", "Assembly", "top.asm", "PH-ASM", "edit", true},
        {"C-FAM", "Family Table", "fam/bolt.prt", "PH-FAM", "edit"},
        {"C-ITEM", "Family Item", "fam/bolt-m8.prt", "PH-ITEM", "edit"},
        {"C-COMP", "Part", "comp/housing.prt", "PH-COMP", "readonly"},
        {"C-EC", "Embedded Component", "comp/insert.prt", "PH-EC", "edit"},
        {"C-EXCL", "Part", "excluded.prt", "PH-EXCL", "exclude"}};
    unsigned seed = 40;
    for (const PackageFile& file : files) {
        // The seeds run from 41 to 46, so files of equal size still differ in content and in hash.
        WriteRandom(m_src / file.relative, 1000, ++seed);
    }
    nlohmann::json info = PackageInfo(files);
    // A reference into info: the changes below go straight into the request. The indices follow
    // the order of files, so 2 is the family item and 4 the embedded component; inserting a file
    // further up would shift them.
    auto& nodes = info["exportdata"][0]["mappinginfo"]["nodes"];
    // PackageInfo does not write these keys. An item is tied to its family by "familyid" and
    // "itemid", an embedded component to its composer by "composerid" and "uuid", and the local
    // objects below repeat the same values.
    nodes[2]["info"]["familyid"] = "C-FAM";
    nodes[2]["info"]["itemid"] = "M8";
    nodes[4]["info"]["composerid"] = "C-COMP";
    nodes[4]["info"]["uuid"] = "U-42";
    ASSERT_EQ(Create(CreateRequest(files, info, m_out.string())).result, S_OK) << Trace();
    const TAVPLMCSACommandResult read = ReadZip(m_out / "pump.zip", m_read);
    ASSERT_EQ(read.result, S_OK) << read.responseText.str() << Trace();
    const std::filesystem::path folder = m_read / "pump";

    // The integration lists the extracted files; the local ids are its own (the same here).
    // The first file at the assembly's path has a phid already: it keeps it, and the scan for
    // that node ends there.
    struct Local {
        // The text in extra is put into the element as it is, so it must be complete, already
        // escaped attributes.
        std::string cadid, type, relative, extra;
        bool selected = true;
    };
    // The order matters: C-SET and C-ASM share one path, and C-SET has to come first to end the
    // scan. The family stands before its item and the composer before its component. C-UNSEL also
    // points to the assembly's file but is not selected.
    const std::vector<Local> locals = {
        {"C-SET", "Assembly", "top.asm", "phid=\"ALREADY\""},
        {"C-ASM", "Assembly", "top.asm", ""},
        {"C-FAM", "Family Table", "fam/bolt.prt", ""},
        {"C-ITEM", "Family Item", "fam/bolt-m8.prt", "familyid=\"C-FAM\" itemid=\"M8\""},
        {"C-COMP", "Part", "comp/housing.prt", ""},
        {"C-EC", "Embedded Component", "comp/insert.prt", "composerid=\"C-COMP\" uuid=\"U-42\""},
        {"C-EXCL", "Part", "excluded.prt", ""},
        {"C-UNSEL", "Part", "top.asm", "", false},
    };
    std::string xml = "<request cname=\"recognizeFromExchangePackage\" cse=\"KESTREL\" "
                      "exportpkgdir=\"" +
                      folder.string() + "\"><cadobjectlist>";
    for (const Local& local : locals) {
        const std::filesystem::path path = folder / local.relative;
        // Either separator and another letter case find the same file.
        std::string dir = path.parent_path().string();
        if (local.cadid == "C-COMP") {
            // Only this object gets backslashes, in its folder and not in its file name:
            // ".../pump/comp" is sent as "...\pump\comp" and must still be found.
            std::replace(dir.begin(), dir.end(), '/', '\\');
        }
        xml += "<cadobject cadid=\"" + local.cadid + "\" type=\"" + local.type + "\" selected=\"" +
               (local.selected ? "true" : "false") + "\" dirname=\"" + dir + "\" filename=\"" +
               path.filename().string() + "\" " + local.extra + "/>";
    }
    xml += "</cadobjectlist></request>";
    const TAVPLMCSACommandResult result = Run("recognizeFromExchangePackage", xml);
    const std::string text = result.responseText.str();
    ASSERT_EQ(result.result, S_OK) << text << Trace();

    // An empty string stands for no phid, since Attribute returns the same for a missing attribute
    // and an empty one. C-ASM gets none because C-SET ended the scan for that node, and C-EXCL
    // none because its node is excluded.
    const std::map<std::string, std::string> expected = {
        {"C-ASM", ""},     {"C-FAM", "PH-FAM"}, {"C-ITEM", "PH-ITEM"}, {"C-COMP", "PH-COMP"},
        {"C-EC", "PH-EC"}, {"C-EXCL", ""},      {"C-UNSEL", ""},       {"C-SET", "ALREADY"}};
    for (const auto& [cadid, phid] : expected) {
        // Picks out the start tag of one object, so that Attribute can't read a value from its
        // neighbour. It relies on "cadid" being the first attribute in the response as well.
        const std::regex element("<cadobject cadid=\"" + cadid + "\"[^>]*>");
        std::smatch match;
        ASSERT_TRUE(std::regex_search(text, match, element)) << cadid << text;
        EXPECT_EQ(Attribute(match.str(), "phid"), phid) << cadid;
        const bool selected = cadid != "C-UNSEL";
        // The hash depends on the selection and not on recognition: C-ASM and C-EXCL have one
        // without a phid, and C-UNSEL has none.
        EXPECT_EQ(Attribute(match.str(), "hashcode").empty(), !selected) << cadid;
    }
    EXPECT_TRUE(Contains(text, "<mappinginfo><![CDATA[")) << text;
    EXPECT_FALSE(Contains(text, "checkfor")) << text;
}

TEST_F(PackageReadTest, AFamilyItemNeedsItsFamilyRecognisedFirst) {
    std::vector<PackageFile> files = {{"C-FAM", "Family Table", "bolt.prt", "PH-FAM", "edit", true},
                                      {"C-ITEM", "Family Item", "bolt-m8.prt", "PH-ITEM", "edit"}};
    // The copy outside the package is written below with the same size and seed. Its bytes are
    // therefore identical, and the path is the only thing that keeps the family from being
    // recognised.
    WriteRandom(m_src / "bolt.prt", 500, 1);
    WriteRandom(m_src / "bolt-m8.prt", 500, 2);
    nlohmann::json info = PackageInfo(files);
    info["exportdata"][0]["mappinginfo"]["nodes"][1]["info"]["familyid"] = "C-FAM";
    info["exportdata"][0]["mappinginfo"]["nodes"][1]["info"]["itemid"] = "M8";
    ASSERT_EQ(Create(CreateRequest(files, info, m_out.string())).result, S_OK);
    ASSERT_EQ(ReadZip(m_out / "pump.zip", m_read).result, S_OK);
    const std::filesystem::path folder = m_read / "pump";
    // The family lies elsewhere on the disk: its path does not match, so neither does the item.
    WriteRandom(m_dir / "elsewhere" / "bolt.prt", 500, 1);
    const std::string xml =
        "<request cname=\"recognizeFromExchangePackage\" cse=\"KESTREL\" exportpkgdir=\"" +
        folder.string() + "\"><cadobjectlist><cadobject cadid=\"C-FAM\" type=\"Family Table\" " +
        "selected=\"true\" dirname=\"" + (m_dir / "elsewhere").string() +
        "\" filename=\"bolt.prt\"/><cadobject cadid=\"C-ITEM\" type=\"Family Item\" " +
        "selected=\"true\" familyid=\"C-FAM\" itemid=\"M8\" dirname=\"" + folder.string() +
        "\" filename=\"bolt-m8.prt\"/></cadobjectlist></request>";
    const TAVPLMCSACommandResult result = Run("recognizeFromExchangePackage", xml);
    // Objects that are not recognised are no error; the command succeeds and leaves them without a
    // phid.
    ASSERT_EQ(result.result, S_OK) << result.responseText.str();
    // Both phids of the package start with "PH-", so one check covers the family and the item. The
    // equals sign limits it to XML attributes; a "phid" key in embedded JSON is followed by a
    // colon.
    EXPECT_FALSE(Contains(result.responseText.str(), "phid=\"PH-")) << result.responseText.str();
}

TEST_F(PackageReadTest, RecognitionWithoutAPackageOrWithMissingFilesFails) {
    const std::filesystem::path zip = MakePackage();
    ASSERT_EQ(ReadZip(zip, m_read).result, S_OK);
    // The first folder holds the sources and was never extracted from a package. The second is a
    // proper extracted package, so there the failure comes from the object's file, which does not
    // exist. The names only label a failed check.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"no package", "cse=\"KESTREL\" exportpkgdir=\"" + m_src.string() + "\""},
        {"missing file", "cse=\"KESTREL\" exportpkgdir=\"" + (m_read / "pump").string() + "\""},
    };
    for (const auto& [name, attributes] : cases) {
        const TAVPLMCSACommandResult result =
            Run("recognizeFromExchangePackage",
                "<request cname=\"recognizeFromExchangePackage\" " + attributes +
                    "><cadobjectlist><cadobject cadid=\"X\" selected=\"true\" dirname=\"" +
                    m_dir.string() + "\" filename=\"gone.prt\"/></cadobjectlist></request>");
        EXPECT_TRUE(FAILED(result.result)) << name << result.responseText.str();
    }
}

// An object without "dirname" is looked for in the request's "workingdirectory".
TEST_F(PackageReadTest, AnObjectWithoutAFolderIsRecognisedInTheWorkingDirectory) {
    ASSERT_EQ(ReadZip(MakePackage(), m_read).result, S_OK);
    const std::filesystem::path folder = m_read / "pump";
    // The local id "L-ASM" does not occur in the package, so the object can be matched only
    // through its file, found by joining the working directory and the file name.
    const std::string xml =
        "<request cname=\"recognizeFromExchangePackage\" cse=\"KESTREL\" exportpkgdir=\"" +
        folder.string() + "\" workingdirectory=\"" + folder.string() +
        "\"><cadobjectlist><cadobject cadid=\"L-ASM\" type=\"Assembly\" selected=\"true\" "
        "filename=\"pump-asm.asm\"/></cadobjectlist></request>";
    const TAVPLMCSACommandResult result = Run("recognizeFromExchangePackage", xml);
    const std::string text = result.responseText.str();
    ASSERT_EQ(result.result, S_OK) << text << Trace();
    std::smatch match;
    ASSERT_TRUE(std::regex_search(text, match, std::regex("<cadobject cadid=\"L-ASM\"[^>]*>")))
        << text;
    EXPECT_EQ(Attribute(match.str(), "phid"), "PH-ASM-1") << text;
    // The hash is the MD5 of the file's content. The source file serves for comparison because
    // extraction keeps the bytes unchanged.
    EXPECT_EQ(Attribute(match.str(), "hashcode"), Md5(m_src / "pump-asm.asm")) << text;
}

} // namespace
