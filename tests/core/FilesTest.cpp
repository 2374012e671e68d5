/*
 * Checks how path text is taken apart, joined and judged, and how files are written and read back.
 * The path tests are tables of input and expected output that work on text alone, so Windows-style
 * paths are covered on any platform. The file tests each work in a fresh temporary folder and
 * often list it at the end, because a leftover temporary file would show up only there. Through
 * them runs one rule: a failed call leaves the earlier file or buffer as it was.
 */
#include "fs/TAVPLMCSAPath.h"
#include "fs/TAVPLMCSAPathUtils.h"
#include "fs/TAVPLMCSASystemUtils.h"
#include "support/TestTempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

// Turns the parts into plain strings, so a whole split can be compared with one expected list.
Strings Texts(const std::vector<KORUnicodeString>& parts) {
    Strings out;
    for (const auto& part : parts) {
        out.push_back(part.str());
    }
    return out;
}

TEST(TAVPLMCSAPath, BackslashAndSlashMixes) {
    // The parts are taken from the raw path, not from the normalized one. Repeated separators
    // shrink to one except at the very start, where two mark a server share. The extension runs
    // from the last dot of the last component: "top.asm.1" gives ".1", while "name.d\file" and
    // ".hidden" give none. "C:file.prt" has no separator after the drive, so it is relative and
    // counts as a file name as a whole.
    const struct {
        const char* path;
        const char* normalized;
        const char* fileName;
        const char* directory;
        const char* extension;
        bool absolute;
    } cases[] = {
        {"C:\\work\\parts\\bolt.prt", "C:/work/parts/bolt.prt", "bolt.prt", "C:/work/parts", ".prt",
         true},
        {"c:/work\\asm/top.asm.1", "c:/work/asm/top.asm.1", "top.asm.1", "c:/work/asm", ".1", true},
        {"a\\b/c\\d.drw", "a/b/c/d.drw", "d.drw", "a/b/c", ".drw", false},
        {"a\\\\b/c", "a/b/c", "c", "a/b", "", false},
        {"\\\\server\\share\\f.prt", "//server/share/f.prt", "f.prt", "//server/share", ".prt",
         true},
        {"/abs//dir/", "/abs/dir/", "", "/abs/dir", "", true},
        {"/top.prt", "/top.prt", "top.prt", "/", ".prt", true},
        {"name.d\\file", "name.d/file", "file", "name.d", "", false},
        {".hidden", ".hidden", ".hidden", "", "", false},
        {"C:file.prt", "C:file.prt", "C:file.prt", "", ".prt", false},
        {"", "", "", "", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(TAVPLMCSAPath::Normalize(c.path), c.normalized);
        EXPECT_EQ(TAVPLMCSAPath::GetFileName(c.path), c.fileName);
        EXPECT_EQ(TAVPLMCSAPath::GetDirectory(c.path), c.directory);
        EXPECT_EQ(TAVPLMCSAPath::GetExtension(c.path), c.extension);
        EXPECT_EQ(TAVPLMCSAPath::IsAbsolute(c.path), c.absolute);
    }

    // The seam gets exactly one separator, however many the two sides bring. A leading separator
    // in the name does not restart at the root: "/w/" and "/x" give "/w/x". An empty side adds no
    // separator, so a relative name stays relative.
    const struct {
        const char* folder;
        const char* name;
        const char* joined;
    } joins[] = {
        {"C:\\work", "bolt.prt", "C:/work/bolt.prt"},
        {"C:\\work\\", "\\sub\\bolt.prt", "C:/work/sub/bolt.prt"},
        {"/w/", "/x", "/w/x"},
        {"/w", "a\\b/c", "/w/a/b/c"},
        {"", "a\\b", "a/b"},
        {"a\\b", "", "a/b"},
    };
    for (const auto& j : joins) {
        SCOPED_TRACE(std::string(j.folder) + " + " + j.name);
        EXPECT_EQ(TAVPLMCSAPath::Join(j.folder, j.name), j.joined);
    }

    // Empty parts are dropped, so leading, doubled and trailing separators leave no trace.
    // Splitting resolves nothing: ".." stays a part like any other, and so does the drive.
    EXPECT_EQ(Texts(TAVPLMCSAPath::Split("\\a//b\\c/")), (Strings{"a", "b", "c"}));
    EXPECT_EQ(Texts(TAVPLMCSAPath::Split("C:\\w\\..\\x")), (Strings{"C:", "w", "..", "x"}));
    EXPECT_TRUE(TAVPLMCSAPath::Split("//\\").empty());
}

// Repeated separators before the last component belong to the separator, not to the folder.
TEST(TAVPLMCSAPath, DirectoryOfPathWithRepeatedSeparatorHasNoTrailingSeparator) {
    EXPECT_EQ(TAVPLMCSAPath::GetDirectory("a//b.prt"), "a");
    EXPECT_EQ(TAVPLMCSAPath::GetDirectory("C:\\work\\\\b.prt"), "C:/work");
    EXPECT_EQ(TAVPLMCSAPath::GetDirectory("/w/sub\\/b.prt"), "/w/sub");
}

TEST(TAVPLMCSAPathUtils, IsPlainName) {
    // These come close to a refused name without being one. Device names count only as a whole, so
    // "CON1", "COM10" and "LPT" without a digit pass, and dots are fine as long as the name is not
    // just "." or "..".
    const std::string plain[] = {
        "bolt.prt",     "Pr\u00FCfteil \u00C4.CATPart",
        "a b.prt",      ".hidden",
        "name..prt",    "CON1.prt",
        "COM10",        "LPT",
        "nullable.txt", "console.log",
        "...x",
    };
    for (const auto& name : plain) {
        EXPECT_TRUE(TAVPLMCSAPathUtils::IsPlainName(name)) << name;
    }
    // Windows device names are refused in any letter case and also with extensions: "nul.tar.gz"
    // is still "nul" up to its first dot. A colon could name a drive or a stream. The explicit
    // length of 8 keeps the NUL inside the string, where a plain literal would end at it.
    const std::string refused[] = {
        "",          ".",           "..",
        "a/b",       "a\\b",        "../x",
        "..\\x",     "/abs",        "\\abs",
        "C:",        "C:x.prt",     "file.prt:stream",
        "tab\tname", "line\nbreak", std::string("nul\0byte", 8),
        "\x1F",      "CON",         "con",
        "Con.prt",   "NUL.txt",     "nul.tar.gz",
        "aux",       "PRN.asm",     "COM1",
        "com9.x",    "LPT1",        "lpt9.drw",
    };
    for (const auto& name : refused) {
        EXPECT_FALSE(TAVPLMCSAPathUtils::IsPlainName(name)) << testing::PrintToString(name);
    }
}

TEST(TAVPLMCSAPathUtils, IsInside) {
    // Judged by components after "." and ".." are resolved, so "/w/a/../b.prt" is inside "/w" but
    // "/wx/a.prt" is not, although the text starts alike. The folder does not lie inside itself. A
    // path that climbs above its start is refused even when it comes back, as "/../w/a.prt" does,
    // and a relative path never matches an absolute folder.
    const struct {
        const char* folder;
        const char* path;
        bool inside;
    } cases[] = {
        {"/w", "/w/a.prt", true},
        {"/w", "/w/sub/a.prt", true},
        {"/w/", "/w/a.prt", true},
        {"/w", "/w//a.prt", true},
        {"/w", "/w/./a.prt", true},
        {"/w", "/w/a/../b.prt", true},
        {"/w", "\\w\\sub\\a.prt", true},
        {"/w/sub/..", "/w/a.prt", true},
        {"C:\\work", "C:/work/a.prt", true},
        {"C:\\work", "C:\\work\\sub\\..\\a.prt", true},
        {"w", "w/a.prt", true},
        {"/w", "/w", false},
        {"/w", "/w/", false},
        {"/w", "/w/.", false},
        {"/w", "/w/a/..", false},
        {"/w", "/w/../etc/passwd", false},
        {"/w", "/w/a/../../b", false},
        {"/w", "/w\\..\\..\\etc", false},
        {"/w", "/wx/a.prt", false},
        {"/w", "/", false},
        {"/w", "/../w/a.prt", false},
        {"/w", "a.prt", false},
        {"/w", "w/a.prt", false},
        {"w", "/w/a.prt", false},
        {"a", "a/../../b", false},
        {"C:\\work", "C:\\work\\..\\other\\a.prt", false},
        {"C:\\work", "D:\\work\\a.prt", false},
        {"", "a.prt", false},
        {"", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.folder) + " | " + c.path);
        EXPECT_EQ(TAVPLMCSAPathUtils::IsInside(c.folder, c.path), c.inside);
    }
}

// The file system ends a path at a NUL byte; a path that holds one must never pass as lying
// inside a folder, whatever its components after the NUL say.
TEST(TAVPLMCSAPathUtils, PathWithNulByteIsNeverInside) {
    // 11 characters, the NUL and 14 more make 26. Resolved as plain text, the two ".." cancel
    // "etc" and "passwd" and leave "/w/a.prt", which looks inside; the system would open
    // "/etc/passwd". The size check below makes sure the NUL did not cut the string short.
    const std::string escape("/etc/passwd\0/../../w/a.prt", 26);
    ASSERT_EQ(escape.size(), 26u);
    EXPECT_FALSE(TAVPLMCSAPathUtils::IsInside("/w", escape));
}

class WriteFileAtomicTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.IsValid()); }
    TestTempDir m_dir;
};

TEST_F(WriteFileAtomicTest, WritesAndReplacesWithoutLeavingTemporaryFiles) {
    const std::string target = m_dir.Path("Response.xml");
    ASSERT_EQ(TAVPLMCSASystemUtils::WriteFileAtomic(target, "<first/>"), S_OK);
    EXPECT_EQ(TestTempDir::ReadText(target), "<first/>");
    EXPECT_EQ(TestTempDir::Mode(target), 0644);

    // Replacing with owner-only rights gives a new file with those rights.
    ASSERT_EQ(TAVPLMCSASystemUtils::WriteFileAtomic(target, "<second/>", 0600, false), S_OK);
    EXPECT_EQ(TestTempDir::ReadText(target), "<second/>");
    EXPECT_EQ(TestTempDir::Mode(target), 0600);

    // Empty content is valid and gives a file of size 0, which differs from the -1 reported when
    // there is no file.
    ASSERT_EQ(TAVPLMCSASystemUtils::WriteFileAtomic(m_dir.Path("empty.txt"), ""), S_OK);
    EXPECT_EQ(TAVPLMCSASystemUtils::GetFileSize(m_dir.Path("empty.txt")), 0);

    EXPECT_EQ(m_dir.List(), (Strings{"Response.xml", "empty.txt"}));
}

// Paths from integrations may separate with "\\": the file lands in the folder that the path
// names, where its temporary file was made, and nowhere else.
TEST_F(WriteFileAtomicTest, BackslashPathLandsInTheNamedFolder) {
    std::filesystem::create_directory(m_dir.Path("sub"));
    // On Linux a backslash is an ordinary character in file names. Without conversion the result
    // would be one file named "sub\x.txt" in the outer folder, which is why both listings are
    // checked.
    ASSERT_EQ(TAVPLMCSASystemUtils::WriteFileAtomic(m_dir.Path("sub") + "\\x.txt", "x"), S_OK);
    EXPECT_EQ(m_dir.List("sub"), (Strings{"x.txt"}));
    EXPECT_EQ(m_dir.List(), (Strings{"sub"}));
}

TEST_F(WriteFileAtomicTest, FailuresLeaveTheOldStateIntact) {
    const std::string plainFile = m_dir.Path("plain.txt");
    TestTempDir::WriteText(plainFile, "unchanged");
    const std::string folder = m_dir.Path("folder");
    std::filesystem::create_directory(folder);
    // A file inside lets the test see that the folder was kept and not removed to make room for
    // the new content.
    TestTempDir::WriteText(folder + "/inside.txt", "kept");

    // The parent is a regular file: nothing can be created (this holds for root as well).
    EXPECT_LT(TAVPLMCSASystemUtils::WriteFileAtomic(plainFile + "/Response.xml", "new"), 0);
    EXPECT_EQ(TestTempDir::ReadText(plainFile), "unchanged");

    // The target is a folder: the rename fails and the folder stays as it was.
    EXPECT_LT(TAVPLMCSASystemUtils::WriteFileAtomic(folder, "new"), 0);
    EXPECT_TRUE(TAVPLMCSASystemUtils::IsDirectory(folder));
    EXPECT_EQ(TestTempDir::ReadText(folder + "/inside.txt"), "kept");

    // An empty path is turned down with its own code. The failures above are checked only for
    // being negative, as every failing HRESULT is.
    EXPECT_EQ(TAVPLMCSASystemUtils::WriteFileAtomic("", "new"), E_INVALIDARG);
    EXPECT_EQ(m_dir.List(), (Strings{"folder", "plain.txt"})) << "no temporary file is left";
}

TEST_F(WriteFileAtomicTest, FailedWriteKeepsTheOldFile) {
    const std::string target = m_dir.Path("Response.xml");
    TestTempDir::WriteText(target, "<old/>");

    // Let the write itself fail part way: a file size limit below the content's size.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error that the function can handle.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    // Only the soft limit is lowered; the hard one stays, so an ordinary user can raise it back.
    limited.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    // 65536 bytes against a limit of 4096, so the write starts and then fails. The limit holds for
    // the whole process and is lifted before the checks, which may write output of their own.
    const HRESULT hr = TAVPLMCSASystemUtils::WriteFileAtomic(target, std::string(64 * 1024, 'n'));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_LT(hr, 0);
    EXPECT_EQ(TestTempDir::ReadText(target), "<old/>");
    EXPECT_EQ(m_dir.List(), (Strings{"Response.xml"})) << "no temporary file is left";
}

TEST_F(WriteFileAtomicTest, ReadFileBoundsAndChecks) {
    const std::string file = m_dir.Path("data.bin");
    // A NUL and a CRLF within six bytes show that the content is neither cut at the NUL nor
    // changed at line ends. The length is given because the literal alone would stop after "a".
    const std::string content("a\0b\r\nc", 6);
    ASSERT_EQ(TAVPLMCSASystemUtils::WriteFileAtomic(file, content), S_OK);
    std::string read = "previous";
    ASSERT_EQ(TAVPLMCSASystemUtils::ReadFile(file, read), S_OK);
    EXPECT_EQ(read, content);
    EXPECT_EQ(TAVPLMCSASystemUtils::GetFileSize(file), 6);

    read = "previous";
    // The file has 6 bytes and the limit is 5: too large a file is an error, not a shortened read.
    EXPECT_LT(TAVPLMCSASystemUtils::ReadFile(file, read, 5), 0) << "above the limit";
    EXPECT_LT(TAVPLMCSASystemUtils::ReadFile(m_dir.Path(), read), 0) << "a folder";
    EXPECT_LT(TAVPLMCSASystemUtils::ReadFile(m_dir.Path("missing"), read), 0);
    EXPECT_EQ(read, "previous") << "a failed read leaves the content alone";

    EXPECT_TRUE(TAVPLMCSASystemUtils::IsRegularFile(file));
    EXPECT_FALSE(TAVPLMCSASystemUtils::IsRegularFile(m_dir.Path()));
    EXPECT_FALSE(TAVPLMCSASystemUtils::Exists(""));
    // -1 sets a file that is not there apart from an empty one, whose size is 0.
    EXPECT_EQ(TAVPLMCSASystemUtils::GetFileSize(m_dir.Path("missing")), -1);
    EXPECT_EQ(TAVPLMCSASystemUtils::GetModificationTime(m_dir.Path("missing")), -1);
    EXPECT_GT(TAVPLMCSASystemUtils::GetModificationTime(file), 0);
}

} // namespace
