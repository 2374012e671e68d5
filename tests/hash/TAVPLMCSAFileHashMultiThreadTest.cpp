/*
 * Checks MD5 hashing of files, one at a time through the static ComputeMD5 and in bulk through a
 * hasher whose worker threads fill a dictionary from path to hex digest. The fixture gives each
 * test its own temporary directory, and Write puts a file there and returns the path to hash.
 * Small inputs are compared with fixed digests; generated inputs are compared with MemoryMD5 over
 * the same bytes. The bulk tests also pin down the return codes, the handling of duplicate and
 * unreadable paths, concurrent callers and cancellation.
 */
#include "hash/TAVPLMCSAFileHashMultiThread.h"

#include "hash/TAVPLMCSAMD5Digest.h"
#include "hash/TAVPLMCSAReadOnlyFile.h"
#include "support/TestTempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t MiB = std::size_t{1} << 20;
const char* const EmptyMD5 = "d41d8cd98f00b204e9800998ecf8427e";

// Bytes (i * 31 + 7) mod 251: no period that lines up with a buffer.
std::string Pattern(std::size_t length, unsigned seed = 0) {
    std::string text(length, '\0');
    for (std::size_t i = 0; i < length; ++i) {
        // 251 is prime, so the bytes repeat every 251 positions, and 1 MiB leaves a remainder of
        // 149. With seed 0 the first buffer therefore starts with 7 and the second with (149 * 31
        // + 7) mod 251 = 108, so buffers that are swapped or read twice change the digest.
        text[i] = static_cast<char>((i * 31 + 7 + seed) % 251);
    }
    return text;
}

// Digests the bytes in one Update, with no file involved. A failure gives "failed" while FileMD5
// gives "error", so two failing sides can never compare as equal.
std::string MemoryMD5(const std::string& bytes) {
    TAVPLMCSAMD5Digest digest;
    KORUnicodeString hex;
    if (FAILED(digest.Begin()) || FAILED(digest.Update(bytes.data(), bytes.size())) ||
        FAILED(digest.Finish(hex))) {
        return "failed";
    }
    return hex.str();
}

// Folds the result code into the returned text, so one string comparison checks both success and
// digest. The size is passed on only for callers that want it.
std::string FileMD5(const std::string& path, std::int64_t* size = nullptr) {
    KORUnicodeString hex;
    const HRESULT hr = TAVPLMCSAFileHashMultiThread::ComputeMD5(path, hex, size);
    return SUCCEEDED(hr) ? hex.str() : "error";
}

// prefix followed by the decimal number.
std::string Numbered(const char* prefix, unsigned number) {
    std::string name(prefix);
    name += std::to_string(number);
    return name;
}

class FileHash : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against an
    // unusable directory.
    void SetUp() override { ASSERT_TRUE(m_dir.IsValid()); }
    std::string Write(const std::string& name, const std::string& bytes) {
        const std::string path = m_dir.Path(name);
        TestTempDir::WriteText(path, bytes);
        return path;
    }
    TestTempDir m_dir;
};

} // namespace

TEST_F(FileHash, KnownVectors) {
    // Starts at -1 so that the expected 0 for the empty file proves the size was really written.
    std::int64_t size = -1;
    EXPECT_EQ(FileMD5(Write("empty", ""), &size), EmptyMD5);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(FileMD5(Write("abc", "abc"), &size), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(size, 3);
}

TEST_F(FileHash, BufferBoundaries) {
    // One byte short of, exactly, and one byte past the read buffer.
    const std::string bytes = Pattern(MiB + 1);
    std::int64_t size = -1;
    EXPECT_EQ(FileMD5(Write("short", bytes.substr(0, MiB - 1)), &size),
              "31178ebb4f8c7550acb10a20787be513");
    EXPECT_EQ(size, static_cast<std::int64_t>(MiB - 1));
    EXPECT_EQ(FileMD5(Write("exact", bytes.substr(0, MiB)), &size),
              "135194bb26b3ecdb6693b6610b5f81cd");
    EXPECT_EQ(size, static_cast<std::int64_t>(MiB));
    EXPECT_EQ(FileMD5(Write("past", bytes), &size), "916ba135fd79f52b3611f1766e47e0dd");
    EXPECT_EQ(size, static_cast<std::int64_t>(MiB + 1));
    // The lengths and fixed digests above test the buffer edge only while the buffer is 1 MiB.
    // Changing BufferSize stops the build here until they are adapted.
    static_assert(TAVPLMCSAFileHashMultiThread::BufferSize == MiB);
}

TEST_F(FileHash, ComputeMD5Failures) {
    // A failing call must clear the output, not leave an older digest that could pass for the new
    // one.
    KORUnicodeString hex = "stale";
    EXPECT_EQ(TAVPLMCSAFileHashMultiThread::ComputeMD5("", hex), E_INVALIDARG);
    EXPECT_TRUE(hex.IsEmpty());
    EXPECT_EQ(TAVPLMCSAFileHashMultiThread::ComputeMD5(m_dir.Path("none/at/all"), hex),
              TAVPLMCSAReadOnlyFile::FileNotFound);
    EXPECT_EQ(TAVPLMCSAFileHashMultiThread::ComputeMD5(m_dir.Path(""), hex), E_INVALIDARG);
    // A FIFO is not a regular file: it is refused, without blocking on the open.
    const std::string fifo = m_dir.Path("fifo");
    // No process opens the write end, so an ordinary blocking open for reading would hang the test
    // here.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(TAVPLMCSAFileHashMultiThread::ComputeMD5(fifo, hex), E_INVALIDARG);
}

TEST_F(FileHash, BackslashesSeparateComponents) {
    Write("abc", "abc");
    std::string windowsStyle = m_dir.Path("abc");
    // Replaces the leading slash too, so the path has no native separator left. On POSIX systems a
    // backslash is an ordinary file name character, so the file is found only if the hasher
    // translates it.
    std::replace(windowsStyle.begin(), windowsStyle.end(), '/', '\\');
    EXPECT_EQ(FileMD5(windowsStyle), "900150983cd24fb0d6963f7d28e17f72");
}

TEST_F(FileHash, DictionaryHasEveryReadableFileUnderItsGivenPath) {
    const std::string abc = Write("abc", "abc");
    const std::string empty = Write("empty", "");
    // The literal is split because a hex escape takes every hex digit that follows: unsplit, the
    // "ce" would be read as part of \xA8.
    const std::string accented = Write("pi\xC3\xA8"
                                       "ce.prt",
                                       "abc");
    TAVPLMCSAFileHashMultiThread hasher(4);
    KORStringDictionary hashes;
    // This entry must be gone afterwards: the size of 3 below shows that the call replaces the
    // contents and doesn't add to them.
    hashes.Insert("left over", "from before");
    ASSERT_EQ(hasher.GetfilePathMD5HashCodeDico({abc, empty, accented}, hashes), S_OK);
    ASSERT_EQ(hashes.Size(), 3u);
    EXPECT_EQ(hashes.Find(abc), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(hashes.Find(empty), EmptyMD5);
    EXPECT_EQ(hashes.Find(accented), "900150983cd24fb0d6963f7d28e17f72");
    // Entries follow the order of the paths.
    std::vector<std::string> keys;
    for (const auto& [key, value] : hashes) {
        keys.push_back(key.str());
    }
    EXPECT_EQ(keys, (std::vector<std::string>{abc, empty, accented}));
}

TEST_F(FileHash, UnreadablePathsGetNoEntry) {
    const std::string abc = Write("abc", "abc");
    const std::string inMissingFolder = m_dir.Path("no-such-folder/part.prt");
    const std::string missing = m_dir.Path("gone.prt");
    const std::string folder = m_dir.Path("");
    ASSERT_EQ(::mkdir(m_dir.Path("sub").c_str(), 0700), 0);
    TAVPLMCSAFileHashMultiThread hasher(3);
    KORStringDictionary hashes;
    // One readable file among six paths. S_FALSE is still a success code, so a caller using only
    // SUCCEEDED would not notice the missing entries; comparing with S_OK does.
    EXPECT_EQ(hasher.GetfilePathMD5HashCodeDico(
                  {inMissingFolder, "", abc, missing, folder, m_dir.Path("sub")}, hashes),
              S_FALSE);
    ASSERT_EQ(hashes.Size(), 1u);
    EXPECT_EQ(hashes.Find(abc), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_FALSE(hashes.Contains(missing));
    EXPECT_FALSE(hashes.Contains(folder));

    // Even with no readable path the result is S_FALSE, not an error, and the entry from the
    // previous call is dropped. An empty list skips nothing, hence S_OK.
    EXPECT_EQ(hasher.GetfilePathMD5HashCodeDico({missing}, hashes), S_FALSE);
    EXPECT_TRUE(hashes.IsEmpty());
    EXPECT_EQ(hasher.GetfilePathMD5HashCodeDico({}, hashes), S_OK);
    EXPECT_TRUE(hashes.IsEmpty());
}

TEST_F(FileHash, DuplicatesAreReadOnce) {
    const std::string abc = Write("abc", "abc");
    std::string windowsStyle = abc;
    std::replace(windowsStyle.begin(), windowsStyle.end(), '/', '\\');
    const std::string doubled = m_dir.Path("/abc");
    TAVPLMCSAFileHashMultiThread hasher(8);
    KORStringDictionary hashes;
    ASSERT_EQ(hasher.GetfilePathMD5HashCodeDico({abc, abc, windowsStyle, doubled, abc}, hashes),
              S_OK);
    // Counts files hashed, not paths given: five paths in three spellings lead to one file.
    EXPECT_EQ(hasher.GetLastFileCount(), 1u);
    // Every spelling is a key of its own, all with the same hash code.
    ASSERT_EQ(hashes.Size(), 3u);
    EXPECT_EQ(hashes.Find(abc), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(hashes.Find(windowsStyle), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(hashes.Find(doubled), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(FileHashPool, SizeFollowsTheMachineUnlessGiven) {
    const unsigned machine = std::thread::hardware_concurrency();
    // hardware_concurrency may return 0 when the count is unknown, which becomes 1; 8 stays 8 and
    // 64 becomes 16. The limit of 16 holds for the default only: an explicit 24 is kept, and 1000
    // is cut to MaxThreads.
    const unsigned expected = std::clamp(machine, 1u, 16u);
    EXPECT_EQ(TAVPLMCSAFileHashMultiThread().GetThreadCount(), expected);
    EXPECT_EQ(TAVPLMCSAFileHashMultiThread(1).GetThreadCount(), 1u);
    EXPECT_EQ(TAVPLMCSAFileHashMultiThread(24).GetThreadCount(), 24u);
    EXPECT_EQ(TAVPLMCSAFileHashMultiThread(1000).GetThreadCount(),
              TAVPLMCSAFileHashMultiThread::MaxThreads);
}

TEST_F(FileHash, ManyFilesOnManyThreads) {
    // Sizes from empty to a few buffers, so that workers finish at different times.
    std::vector<std::string> paths;
    std::vector<std::string> expected;
    KORStringList list;
    for (unsigned i = 0; i < 300; ++i) {
        // Every seventh file may span buffers: i = 0 is empty, i = 7 has 3 MiB + 7 bytes and i =
        // 28 has just 28. The others stay below 20000 bytes, for example 977 for i = 1 and 517 for
        // i = 21.
        const std::size_t length = (i % 7 == 0) ? (i % 4) * MiB + i : (i * 977) % 20000;
        const std::string bytes = Pattern(length, i);
        paths.push_back(Write(Numbered("f", i), bytes));
        expected.push_back(MemoryMD5(bytes));
        list.Append(paths.back());
    }
    // The same list must give the same dictionary with one worker, with two and with sixteen.
    for (unsigned threads : {1u, 2u, 16u}) {
        TAVPLMCSAFileHashMultiThread hasher(threads);
        KORStringDictionary hashes;
        ASSERT_EQ(hasher.GetfilePathMD5HashCodeDico(list, hashes), S_OK) << threads;
        ASSERT_EQ(hashes.Size(), paths.size());
        EXPECT_EQ(hasher.GetLastFileCount(), paths.size());
        for (std::size_t i = 0; i < paths.size(); ++i) {
            EXPECT_EQ(hashes.Find(paths[i]), expected[i]) << paths[i];
        }
    }
}

TEST_F(FileHash, SeveralCallersAtOnce) {
    KORStringList list;
    std::vector<std::string> expected;
    for (unsigned i = 0; i < 40; ++i) {
        const std::string bytes = Pattern(1000 * i + 17, i);
        list.Append(Write(Numbered("g", i), bytes));
        expected.push_back(MemoryMD5(bytes));
    }
    std::atomic<int> good{0};
    std::vector<std::thread> callers;
    for (int c = 0; c < 4; ++c) {
        // Each caller owns its hasher and dictionary; the list and the expected digests are shared
        // but only read. A mismatch returns early without counting, and the main thread reports it
        // through the total.
        callers.emplace_back([&]() {
            TAVPLMCSAFileHashMultiThread hasher(4);
            KORStringDictionary hashes;
            if (hasher.GetfilePathMD5HashCodeDico(list, hashes) != S_OK) {
                return;
            }
            for (std::size_t i = 0; i < list.Size(); ++i) {
                if (hashes.Find(list[i]) != expected[i]) {
                    return;
                }
            }
            ++good;
        });
    }
    // Joining must come before the check and before the locals captured by reference go away;
    // destroying a joinable thread would end the process.
    for (auto& caller : callers) {
        caller.join();
    }
    EXPECT_EQ(good.load(), 4);
}

TEST_F(FileHash, CancellationReturnsNothing) {
    KORStringList list;
    for (unsigned i = 0; i < 20; ++i) {
        list.Append(Write(Numbered("c", i), Pattern(3 * MiB + i, i)));
    }
    // Stop after a few buffers: the call fails and hands back no partial result.
    {
        std::atomic<int> asked{0};
        std::atomic<int> inside{0};
        std::atomic<bool> overlapped{false};
        TAVPLMCSAFileHashMultiThread hasher(4);
        hasher.SetCancelCallback([&]() {
            // A non-zero count on entry means another worker is still in the callback. The hasher
            // has to make these calls one at a time, even with four threads.
            if (inside.fetch_add(1) != 0) {
                overlapped = true;
            }
            // fetch_add returns the old value, so the first ten calls answer false and the
            // eleventh answers true.
            const bool stop = asked.fetch_add(1) >= 10;
            inside.fetch_sub(1);
            return stop;
        });
        KORStringDictionary hashes;
        hashes.Insert("left over", "from before");
        EXPECT_EQ(hasher.GetfilePathMD5HashCodeDico(list, hashes), E_PLMCSA_CANCELLED);
        EXPECT_TRUE(hashes.IsEmpty());
        EXPECT_FALSE(overlapped.load());
        // An uncancelled run over these files asks at least 80 times, as the last block checks, so
        // a lower count proves the work ended early.
        EXPECT_LT(asked.load(), 20 * 4);
    }
    // Cancelled before the first byte.
    {
        TAVPLMCSAFileHashMultiThread hasher(2);
        hasher.SetCancelCallback([]() { return true; });
        KORStringDictionary hashes;
        EXPECT_EQ(hasher.GetfilePathMD5HashCodeDico(list, hashes), E_PLMCSA_CANCELLED);
        EXPECT_TRUE(hashes.IsEmpty());
    }
    // A callback that throws stops the work as well.
    {
        TAVPLMCSAFileHashMultiThread hasher(2);
        // The return type is spelled out because a lambda that only throws would otherwise be
        // deduced as returning void.
        hasher.SetCancelCallback([]() -> bool { throw 42; });
        KORStringDictionary hashes;
        EXPECT_EQ(hasher.GetfilePathMD5HashCodeDico(list, hashes), E_PLMCSA_CANCELLED);
        EXPECT_TRUE(hashes.IsEmpty());
    }
    // A callback that never says stop changes nothing.
    {
        std::atomic<int> asked{0};
        TAVPLMCSAFileHashMultiThread hasher(4);
        hasher.SetCancelCallback([&]() {
            ++asked;
            return false;
        });
        KORStringDictionary hashes;
        EXPECT_EQ(hasher.GetfilePathMD5HashCodeDico(list, hashes), S_OK);
        EXPECT_EQ(hashes.Size(), 20u);
        EXPECT_GE(asked.load(), 20 * 4);
    }
}

// A sparse file just over 4 GiB (no disc space used): the size and the hash code must not be
// cut to 32 bits. One file is hashed on one core, about ten seconds for 4 GiB, so the test runs
// only when PLMCSA_SLOW_TESTS is set to anything but "0".
TEST_F(FileHash, FileOverFourGiB) {
    const char* slow = std::getenv("PLMCSA_SLOW_TESTS");
    if (slow == nullptr || std::string(slow) == "0") {
        GTEST_SKIP() << "set PLMCSA_SLOW_TESTS=1 to hash a 4 GiB sparse file";
    }
    // The shift is done in 64 bits, as 4294967296 does not fit a 32-bit int.
    const std::int64_t zeros = std::int64_t{4} << 30;
    const std::string path = m_dir.Path("big.prt");
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        // Extending the file leaves a hole that reads as zeros. The three bytes written at its end
        // make 4294967299 in total, which would show up as 3 if cut to 32 bits.
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(zeros)), 0);
        ASSERT_EQ(::pwrite(fd, "abc", 3, static_cast<off_t>(zeros)), 3);
        ::close(fd);
    }
    // Reference: md5sum of 4 GiB of zero bytes followed by "abc".
    const char* const reference = "59eb8cc802c86d3eda7e0d1912f6a9c3";
    // One pass (the pool shares this read loop).
    std::int64_t size = 0;
    EXPECT_EQ(FileMD5(path, &size), reference);
    EXPECT_EQ(size, zeros + 3);
}
