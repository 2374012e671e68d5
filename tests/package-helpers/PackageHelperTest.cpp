// The pieces of the package helpers that need no platform: summary cells, URL coding, entry
// names below a source folder, the JSON key lookup and the integration check.
#include "packages/TAVXPLMCSACreatePackageHelper.h"
#include "packages/TAVXPLMCSAPackageCsv.h"
#include "packages/TAVXPLMCSAPackageMapping.h"
#include "packages/TAVXPLMCSAReadPackageHelper.h"

#include <gtest/gtest.h>

namespace {

TEST(PackageCsvTest, CellsAreQuotedAsCsvRequiresAndFormulasNeutralised) {
    // A cell is quoted for a comma, quote, line break or outer space, and gets an apostrophe when
    // it starts with =, +, -, @ or a tab. "=a,b" needs both, with the apostrophe inside the
    // quotes, while "a=b" stays as it is because the sign is not first.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain.prt", "plain.prt"},
        {"", ""},
        {"a,b.prt", "\"a,b.prt\""},
        {"say \"hi\".prt", "\"say \"\"hi\"\".prt\""},
        {"two\nlines", "\"two\nlines\""},
        {" padded ", "\" padded \""},
        {"=SUM(A1)", "'=SUM(A1)"},
        {"+1", "'+1"},
        {"-1", "'-1"},
        {"@x", "'@x"},
        {"\tx", "'\tx"},
        {"=a,b", "\"'=a,b\""},
        {"a=b", "a=b"},
        {"\xC3\xA9t\xC3\xA9.prt", "\xC3\xA9t\xC3\xA9.prt"},
    };
    for (const auto& [field, cell] : cases) {
        EXPECT_EQ(TAVXPLMCSAPackageCsv::Cell(field), cell) << field;
    }
    TAVXPLMCSAPackageCsv csv;
    csv.AddRow({"Filename", "Is Root?", "Export Purpose"});
    csv.AddRow({"a.prt", "Y", "Edit"});
    // The text starts with the UTF-8 byte order mark, and the heading counts as a row, hence the 2
    // below.
    EXPECT_EQ(csv.GetText(), "\xEF\xBB\xBF"
                             "Filename,Is Root?,Export Purpose\na.prt,Y,Edit\n");
    EXPECT_EQ(csv.GetRowCount(), 2u);
}

TEST(PackageUrlTest, EncodingAndDecoding) {
    EXPECT_EQ(TAVXPLMCSACreatePackageHelper::UrlEncode("a b/c"), "a%20b%2Fc");
    EXPECT_EQ(TAVXPLMCSACreatePackageHelper::UrlEncode("A-Z_a.z~09"), "A-Z_a.z~09");
    EXPECT_EQ(TAVXPLMCSACreatePackageHelper::UrlEncode("\xC3\xA9"), "%C3%A9");
    // Decoding never fails: an escape that is cut short or not hexadecimal stays as literal text,
    // and hex digits count in either case.
    const std::vector<std::pair<std::string, std::string>> decoded = {
        {"a%2Fb+c", "a/b+c"}, // a ticket keeps its "+"
        {"%41%62", "Ab"},     {"%zz", "%zz"}, {"100%", "100%"},
        {"%4", "%4"},         {"%2f", "/"},   {"", ""},
    };
    for (const auto& [text, plain] : decoded) {
        EXPECT_EQ(TAVXPLMCSAReadPackageHelper::UrlDecode(text), plain) << text;
    }
}

TEST(PackageEntryNameTest, FilesBelowTheirSourceFolderAtAFolderBoundary) {
    struct Case {
        const char* source;
        const char* file;
        const char* entry; // nullptr: refused
    };
    // The comparison ignores case and treats both slashes alike, and the entry comes out with
    // forward slashes. "/ca" is a text prefix of "/cad/a.prt" but not a folder above it, so it is
    // refused. An empty source folder leaves just the file name, and "." or ".." segments are
    // refused even where the path would stay inside.
    const std::vector<Case> cases = {
        {"/cad", "/cad/a.prt", "a.prt"},
        {"/cad/", "/cad/sub/a.prt", "sub/a.prt"},
        {"C:\\cad", "C:\\cad\\sub\\a.prt", "sub/a.prt"},
        {"/CAD", "/cad/sub/a.prt", "sub/a.prt"},
        {"", "/cad/sub/a.prt", "a.prt"},
        {"/ca", "/cad/a.prt", nullptr},
        {"/cad/sub", "/cad/a.prt", nullptr},
        {"/cad", "/cad", nullptr},
        {"/cad", "/cad/../etc/passwd", nullptr},
        {"/cad", "/cad/sub/./a.prt", nullptr},
    };
    for (const Case& c : cases) {
        KORUnicodeString entry;
        const HRESULT hr =
            TAVXPLMCSACreatePackageHelper::RelativeEntryName(c.source, c.file, entry);
        // A null entry stands for any failure code; the exact one is not pinned.
        if (c.entry) {
            EXPECT_EQ(hr, S_OK) << c.source << " " << c.file;
            EXPECT_EQ(entry, c.entry) << c.source << " " << c.file;
        } else {
            EXPECT_TRUE(FAILED(hr)) << c.source << " " << c.file << " -> " << entry.str();
        }
    }
}

TEST(PackageJsonTest, TopLevelKeysOnly) {
    KORUnicodeString value;
    EXPECT_EQ(
        TAVXPLMCSACreatePackageHelper::ParseJSON(R"({"id":"F1","n":{"id":"x"}})", "id", value),
        S_OK);
    EXPECT_EQ(value, "F1");
    // A key found only in a nested object counts as absent. That gives E_FAIL, while empty text
    // gives E_INVALIDARG, so callers can tell the two apart.
    EXPECT_EQ(TAVXPLMCSACreatePackageHelper::ParseJSON(R"({"n":{"id":"x"}})", "id", value), E_FAIL);
    EXPECT_EQ(TAVXPLMCSACreatePackageHelper::ParseJSON("", "id", value), E_INVALIDARG);
    // Valid JSON whose top level is not an object fails just as broken JSON does.
    EXPECT_TRUE(FAILED(TAVXPLMCSACreatePackageHelper::ParseJSON("[1]", "id", value)));
    EXPECT_TRUE(FAILED(TAVXPLMCSACreatePackageHelper::ParseJSON("{", "id", value)));
}

TEST(PackageIntegrationTest, KestrelTakesKestrelPackagesOthersTheirOwn) {
    // KESTREL also accepts the longer "kestrel-nx", and case does not matter. An empty package
    // name passes only when the command's name is empty too.
    const std::vector<std::tuple<const char*, const char*, bool>> cases = {
        {"KESTREL", "KESTREL", true},
        {"KESTREL", "kestrel-nx", true},
        {"KESTREL", "ZEDUZEREVA", false},
        {"KESTREL", "", false},
        {"CREO", "creo", true},
        {"CREO", "KESTREL", false},
        {"", "", true},
    };
    for (const auto& [command, package, accepted] : cases) {
        EXPECT_EQ(TAVXPLMCSAPackageMapping::IsIntegrationAccepted(command, package), accepted)
            << command << " " << package;
    }
    // Paths become comparable by lowering case, turning backslashes into slashes, collapsing
    // doubled ones and dropping the last.
    EXPECT_EQ(TAVXPLMCSAPackageMapping::ComparablePath("Sub\\\\A.prt/"), "sub/a.prt");
}

} // namespace
