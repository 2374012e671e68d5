/*
 * Builds the input of the exchange package commands and takes their results apart for the tests.
 * SetUp writes the source files, and StartAndLogin has to follow it, since the host is to start
 * with the folders in place. PackageInfo turns a list of files into the JSON that CreateRequest
 * embeds in its XML, and ReadZip words the request that reads a package back. The helpers for
 * responses and zip files return an empty value when the element or archive can't be read, so the
 * comparison in the test reports the failure.
 */
#include "PackageFixture.h"

#include "framework/TAVPLMCSACmdHdlr.h"
#include "support/TestMd5.h"
#include "zip/KORSysZipFile.h"

#include <zip.h>

#include <cstdlib>
#include <fstream>
#include <random>

namespace {
// Makes a path fit for a double-quoted XML attribute: "a&b" becomes "a&amp;b". The input must be
// unescaped text, because an "&amp;" in it would be escaped a second time.
std::string Escaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '<':
            out += "&lt;";
            break;
        default:
            out.push_back(c);
        }
    }
    return out;
}
} // namespace

void PackageFixture::SetUp() {
    // The base class goes first: the folders below are all built from m_dir.
    SessionFixture::SetUp();
    m_src = m_dir / "src";
    m_out = m_dir / "out";
    m_read = m_dir / "read";
    for (const auto& folder : {m_src / "parts", m_out, m_read, m_dir / "run"}) {
        std::filesystem::create_directories(folder);
    }
    // The last argument replaces a value that an earlier test in the same process has set, so each
    // test gets its own "run" folder.
    setenv("XDG_RUNTIME_DIR", (m_dir / "run").c_str(), 1);
    TAVPLMCSACmdHdlr::CancelAll(false);
    // The root stands first because PackageInfo takes "rootphid" from the first file. The purpose
    // keys cover "edit", "readonly" and "exclude"; entries without a last value keep root = false.
    m_files = {{"PK-ASM-1", "Assembly", "pump-asm.asm", "PH-ASM-1", "edit", true},
               {"PK-PRT-1", "Part", "parts/impeller.prt", "PH-PRT-1", "edit"},
               {"PK-PRT-2", "Part", "parts/shaft.prt", "PH-PRT-2", "readonly"},
               {"PK-DRW-1", "Drawing", "pump-asm.drw", "PH-DRW-1", "exclude"}};
    unsigned seed = 11;
    for (const PackageFile& file : m_files) {
        // Size and content both follow the seed, so no two files are alike: the first has 43 KiB
        // from seed 11, the last 46 KiB from seed 14.
        WriteRandom(m_src / file.relative, 32 * 1024 + seed * 1024, seed);
        ++seed;
    }
}

void PackageFixture::StartAndLogin() {
    StartHost();
    const TAVPLMCSACommandResult login = Login();
    // The assertion leaves only this function, but googletest skips the test body after a fatal
    // failure within SetUp.
    ASSERT_EQ(login.result, S_OK) << login.problem.str() << login.responseText.str();
    Trace();
}

nlohmann::json PackageFixture::PackageInfo(const std::vector<PackageFile>& files,
                                           const std::string& integration) const {
    // An explicit array, so that an empty file list gives [] and not null.
    auto nodes = nlohmann::json::array();
    for (const PackageFile& file : files) {
        // Excluded files get a node too. Every key other than "edit" becomes the purpose
        // "Reference", so "exclude" differs from "readonly" in its "purposekey" alone.
        nodes.push_back({{"phid", file.phid},
                         {"rootnode", file.root ? "Y" : "N"},
                         {"purpose", file.purposekey == "edit" ? "Edit" : "Reference"},
                         {"purposekey", file.purposekey},
                         {"info", {{"cadid", file.cadid}, {"cadtype", file.type}}}});
    }
    return {
        {"packagename", "pump"},
        {"exportdata", nlohmann::json::array(
                           {{{"expandinput", {{"rootphid", files.empty() ? "" : files[0].phid}}},
                             {"mappinginfo", {{"nodes", nodes}}}}})},
        {"infra", {{"integration", integration}}}};
}

std::string PackageFixture::CreateRequest(const std::vector<PackageFile>& files,
                                          const nlohmann::json& packageInfo,
                                          const std::string& targetDir) const {
    // CDATA lets the JSON keep its quotes and angle brackets unescaped; the one sequence it must
    // not contain is "]]>".
    std::string xml = "<request cname=\"createExchangePackage\" targetdir=\"" + targetDir +
                      "\" sourcedir=\"" + m_src.string() + "\"><packageinfo><![CDATA[" +
                      packageInfo.dump() + "]]></packageinfo><cadobjectlist>";
    for (const PackageFile& file : files) {
        const std::filesystem::path path = m_src / file.relative;
        xml += "<cadobject cadid=\"" + file.cadid + "\" type=\"" + file.type + "\" phid=\"" +
               file.phid + "\" dirname=\"" + Escaped(path.parent_path().string()) +
               "\" filename=\"" + Escaped(path.filename().string()) + "\"/>";
    }
    return xml + "</cadobjectlist></request>";
}

TAVPLMCSACommandResult PackageFixture::ReadZip(const std::filesystem::path& zip,
                                               const std::filesystem::path& target,
                                               const std::string& extra) {
    return Read("targetdir=\"" + target.string() + "\" dirname=\"" + zip.parent_path().string() +
                "\" filename=\"" + zip.filename().string() + "\" " + extra);
}

std::string PackageFixture::Info(const std::string& response) {
    const auto open = response.find("<info");
    if (open == std::string::npos) {
        return "";
    }
    // Skips attributes of the element. Without a '>' the start is npos, the next search finds
    // nothing either, and the result is empty.
    const auto start = response.find('>', open);
    const auto end = response.find("</info>", start);
    return end == std::string::npos ? "" : response.substr(start + 1, end - start - 1);
}

std::string PackageFixture::Attribute(const std::string& xml, const std::string& name) {
    // The leading space makes "phid" match a whole attribute name and not the end of "rootphid".
    const auto at = xml.find(" " + name + "=\"");
    if (at == std::string::npos) {
        return "";
    }
    // The 3 counts the space, the equals sign and the opening quote: for "phid" the value starts 7
    // characters after the match.
    const auto start = at + name.size() + 3;
    return xml.substr(start, xml.find('"', start) - start);
}

std::vector<std::string> PackageFixture::Entries(const std::filesystem::path& zip) {
    KORSysZipFile archive;
    std::vector<KORUnicodeString> names;
    std::vector<std::string> out;
    if (FAILED(archive.OpenZip(zip.string(), KORSysZipFile::ModeRead)) ||
        FAILED(archive.GetEntryNames(names))) {
        return out;
    }
    for (const auto& name : names) {
        out.push_back(name.str());
    }
    return out;
}

std::string PackageFixture::Entry(const std::filesystem::path& zip, const std::string& name) {
    int error = 0;
    // Reads through libzip directly, so the check of an entry's bytes does not depend on
    // KORSysZipFile.
    zip_t* archive = zip_open(zip.c_str(), ZIP_RDONLY, &error);
    if (!archive) {
        return "";
    }
    std::string bytes;
    zip_stat_t stat;
    if (zip_stat(archive, name.c_str(), 0, &stat) == 0) {
        zip_file_t* file = zip_fopen(archive, name.c_str(), 0);
        if (file) {
            bytes.resize(stat.size);
            const zip_int64_t got = zip_fread(file, bytes.data(), stat.size);
            // zip_fread returns -1 on an error, which becomes an empty string; a short read is cut
            // to the bytes received.
            bytes.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
            zip_fclose(file);
        }
    }
    zip_close(archive);
    return bytes;
}

std::map<std::string, std::string> PackageFixture::Snapshot(const std::filesystem::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        // Links are tested first because the other two checks follow them and would report the
        // target.
        if (entry.is_symlink()) {
            files[std::filesystem::relative(entry.path(), folder).string()] = "<link>";
        } else if (entry.is_regular_file()) {
            files[std::filesystem::relative(entry.path(), folder).string()] =
                ReadFile(entry.path());
        } else if (entry.is_directory()) {
            // Folders count as entries with a trailing slash, so an empty snapshot means that not
            // even an empty folder was left behind.
            files[std::filesystem::relative(entry.path(), folder).string() + "/"] = "";
        }
    }
    return files;
}

void PackageFixture::WriteRandom(const std::filesystem::path& path, std::size_t size,
                                 unsigned seed) {
    // The standard fixes the output of mt19937, so a seed gives the same bytes on every platform
    // and in every run.
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(random() & 0xff);
    }
    std::filesystem::create_directories(path.parent_path());
    // The temporary stream closes at the end of the statement, so the file is complete when the
    // method returns.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string PackageFixture::Md5(const std::filesystem::path& path) {
    return TestMd5::OfFile(path);
}
