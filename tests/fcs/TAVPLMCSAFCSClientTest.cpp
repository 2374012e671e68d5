/*
 * Runs the upload client end to end against a test server owned by the fixture, which answers
 * correctly or fails in a way chosen through its mode. A test describes its files with AddTicket,
 * which writes them to disk, fills a ticket and notes the expected hashes; Run then passes those
 * hashes to the ticket info and starts the transfer. Results come back along several paths: the
 * ticket's upload text, receipt and digest map, the server's record of requests, the shared
 * progress memory, and the error recorded under CheckinKey. Tests that need a broken ticket alter
 * it between AddTicket and Run.
 */
#include "fcs/TAVPLMCSAFCSClient.h"
#include "FcsTestServer.h"
#include "core/TAVPLMCSACache.h"
#include "fcs/TAVPLMCSAFCSClientFactory.h"
#include "fcs/TAVPLMCSAFCSError.h"
#include "fcs/TAVPLMCSATicketFactory.h"
#include "support/TestMd5.h"
#include "support/TestTempDir.h"
#include "support/TraceCapture.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <thread>

namespace {

// The hash of 32 hex digits (a zero hash for anything else).
TAVPLMCSAMD5Hash UploadMd5(std::string_view hex) {
    TAVPLMCSAMD5Hash hash;
    TAVPLMCSAMD5Hash::FromHex(hex, hash);
    return hash;
}

// The test framework builds a new fixture for each test, so the directory, server, client, tickets
// and hashes start fresh. The error record is the exception, because it sits in a static cache.
class FcsClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.IsValid());
        ASSERT_TRUE(fcs.IsRunning());
        // An error recorded by an earlier test in the same process would still be in the cache and
        // make HasError true here, so it goes before the client is created.
        TAVPLMCSACache::RemoveCache(TAVPLMCSAFCSError::CheckinKey);
        ASSERT_EQ(S_OK,
                  TAVPLMCSAFCSClientFactory::CreateFCSClientObject("TAVPLMCSAFCSClient", client));
        ASSERT_TRUE(client);
        info = TAVXPLMCSATicketInfo_var(new TAVXPLMCSATicketInfo());
        memory = TAVPLMCSASharedMemory_var(new TAVPLMCSASharedMemory());
        // Progress is written to the memory attached to the ticket info, so a test that replaces
        // info has to attach it again.
        info->SetFCSSHMHandler(memory);
    }

    // Returns the full path for use in a ticket. A second call with the same name writes to the
    // same path, which lets a test repeat its tickets without leaving extra files.
    std::string MakeFile(const std::string& name, const std::string& content) {
        const std::string path = dir.Path(name);
        TestTempDir::WriteText(path, content);
        return path;
    }

    // A ticket of the given files (content by stored name); cadid "C-{name}".
    TAVXIPLMCSATicket_var AddTicket(const std::string& ticketText,
                                    const std::vector<std::pair<std::string, std::string>>& f,
                                    bool hash = true) {
        TAVXIPLMCSATicket_var ticket;
        EXPECT_EQ(S_OK, TAVPLMCSATicketFactory::CreateTicketObject("TAVXPLMCSATicket", ticket));
        // The four lists run in parallel: entry i of each describes the same file. For "gear.prt"
        // that is the stored name, its path in dir, the id "C-gear.prt" and the format "generic".
        KORStringList names, paths, cadids, formats;
        for (const auto& [name, content] : f) {
            names.Append(name);
            paths.Append(MakeFile(name, content));
            cadids.Append("C-" + name);
            formats.Append("generic");
            // The hash is computed from the text passed in, not from the file on disk, so a later
            // change to the file can be told from what was announced. With hash false no entry is
            // made and the client has nothing to compare the server's digest with.
            if (hash) {
                hashes.Insert("C-" + name, UploadMd5(TestMd5::OfText(content)));
            }
        }
        ticket->SetLocationQvFilesList(names);
        ticket->SetStoreName("STORE");
        ticket->SetLocationName("SIMFCS");
        ticket->SetLocationURL(fcs.Url("/fcs/upload"));
        ticket->SetLocationFilesList(paths);
        ticket->SetCadIdList(cadids);
        ticket->SetFileFormatList(formats);
        ticket->SetLocationTicketInfo(ticketText);
        // The ticket is already part of info when it is returned, and changes made through the
        // returned handle still reach the transfer. The failure tests depend on this.
        info->AddTicket(ticket);
        return ticket;
    }

    HRESULT Run() {
        // Set just before the transfer, since each AddTicket call may have added entries to
        // hashes.
        info->SetExpectedHashes(hashes);
        return client->Transfer(info);
    }

    static KORUnicodeString Cause() {
        return TAVPLMCSAFCSError::GetRecordedCause(TAVPLMCSAFCSError::CheckinKey);
    }
    // Asks only whether an error entry exists, whatever its text; Cause reads the text itself.
    static bool HasError() {
        return TAVPLMCSACache::IsKeyPresentInCache(TAVPLMCSAFCSError::CheckinKey);
    }

    TestTempDir dir;
    FcsTestServer fcs;
    TAVIPLMCSAFCSClient_var client;
    TAVXPLMCSATicketInfo_var info;
    TAVPLMCSASharedMemory_var memory;
    TAVPLMCSAMD5Dictionary hashes;
};

TEST_F(FcsClientTest, FactoryRefusesUnknownClass) {
    TAVIPLMCSAFCSClient_var other;
    EXPECT_TRUE(FAILED(TAVPLMCSAFCSClientFactory::CreateFCSClientObject("NoSuchClient", other)));
    // A refused class name must leave the handle empty, so that a caller can test the handle as
    // well as the result.
    EXPECT_FALSE(other);
    TAVXIPLMCSATicket_var ticket;
    EXPECT_TRUE(FAILED(TAVPLMCSATicketFactory::CreateTicketObject("", ticket)));
}

TEST_F(FcsClientTest, MultiTicketUploadFillsUploadTextAndMd5PerCadid) {
    auto t1 = AddTicket("FCS-TICKET-ONE-0001", {{"gear.prt", "gear bytes"}, {"housing.prt", "h"}});
    // 100000 bytes next to a one-byte file and an empty one cover content of very different sizes.
    // The empty file must still be sent and get the digest of zero bytes.
    auto t2 = AddTicket("FCS-TICKET-TWO-0002", {{"shaft.prt", std::string(100000, 's')}});
    auto t3 = AddTicket("FCS-TICKET-THREE-03", {{"empty.prt", ""}});
    ASSERT_EQ(S_OK, Run()) << Cause().str();
    EXPECT_FALSE(HasError());

    const auto uploads = fcs.Uploads();
    // One request per ticket, not per file: four files in three tickets make three uploads.
    ASSERT_EQ(3u, uploads.size());
    // The tickets may be sent at the same time, so nothing is assumed about which upload comes
    // first. Within a request the order is fixed: the job ticket is part 0 and file parts follow,
    // hence the inner loop from 1.
    for (const auto& upload : uploads) {
        ASSERT_FALSE(upload.partNames.empty());
        EXPECT_EQ("__fcs__jobTicket", upload.partNames[0]);
        for (std::size_t i = 1; i < upload.partNames.size(); ++i) {
            EXPECT_EQ("file", upload.partNames[i]);
        }
    }
    EXPECT_TRUE(t1->GetUploadText().Contains("__fcs__jobReceipt"));
    EXPECT_TRUE(t1->GetReceipt().StartsWith("RCPT-"));
    const KORStringDictionary m1 = t1->GetCadIdTextMap();
    ASSERT_EQ(2u, m1.Size());
    // The map is keyed by the ticket's cadid and not by the stored name, so "gear.prt" is looked
    // up as "C-gear.prt".
    EXPECT_EQ(TestMd5::OfText("gear bytes"), m1.Find("C-gear.prt"));
    EXPECT_EQ(TestMd5::OfText("h"), m1.Find("C-housing.prt"));
    EXPECT_EQ(TestMd5::OfText(std::string(100000, 's')), t2->GetCadIdTextMap().Find("C-shaft.prt"));
    EXPECT_EQ(TestMd5::OfText(""), t3->GetCadIdTextMap().Find("C-empty.prt"));
    EXPECT_NE(t1->GetReceipt(), t2->GetReceipt());
}

TEST_F(FcsClientTest, UploadLeavesOneResultPerFileUnlessToldNotTo) {
    for (const bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "kept" : "not kept");
        // The info of the first pass still holds its tickets, which would be sent again, so each
        // pass needs a new one. The hashes can stay, because both passes use the same names and
        // contents.
        info = TAVXPLMCSATicketInfo_var(new TAVXPLMCSATicketInfo());
        info->SetFCSSHMHandler(memory);
        info->SetKeepFileResults(keep);
        auto t1 = AddTicket("FCS-TICKET-ONE-0001", {{"gear.prt", "gear"}, {"housing.prt", "h"}});
        AddTicket("FCS-TICKET-TWO-0002", {{"shaft.prt", "shaft"}});
        ASSERT_EQ(S_OK, Run()) << Cause().str();
        EXPECT_FALSE(HasError());
        // The tickets carry what the commit reads either way; their file, stored name and
        // format lists stay only for a caller that keeps the results (the others read none
        // of them after the upload).
        EXPECT_TRUE(t1->GetUploadText().Contains("__fcs__jobReceipt"));
        EXPECT_TRUE(t1->GetReceipt().StartsWith("RCPT-"));
        ASSERT_EQ(2u, t1->GetCadIdTextMap().Size());
        EXPECT_EQ(TestMd5::OfText("gear"), t1->GetCadIdTextMap().Find("C-gear.prt"));
        EXPECT_EQ(TestMd5::OfText("h"), t1->GetCadIdTextMap().Find("C-housing.prt"));
        EXPECT_EQ(keep ? 2u : 0u, t1->GetLocationFilesList().Size());
        EXPECT_EQ(keep ? 2u : 0u, t1->GetLocationQvFilesList().Size());
        EXPECT_EQ(keep ? 2u : 0u, t1->GetFileFormatList().Size());
        // The cadid list stays in both passes, unlike the three lists above.
        EXPECT_EQ(2u, t1->GetCadIdList().Size());
        const auto& results = info->GetFileResults();
        if (!keep) {
            EXPECT_TRUE(results.empty());
            continue;
        }
        ASSERT_EQ(3u, results.size());
        // Results follow the order of the tickets and of the files within each, not the order in
        // which uploads end: two entries from the first ticket, then the one from the second.
        const char* cadids[] = {"C-gear.prt", "C-housing.prt", "C-shaft.prt"};
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(cadids[i], results[i].cadid.str());
            EXPECT_TRUE(results[i].Succeeded());
        }
        EXPECT_EQ(TestMd5::OfText("shaft"), results[2].md5.str());
    }
}

TEST_F(FcsClientTest, ReceiptWithDoubleQuotesIsRead) {
    fcs.mode = FcsTestServer::Mode::DoubleQuotes;
    auto t1 = AddTicket("FCS-TICKET-DQ-0001", {{"a.prt", "aaa"}});
    ASSERT_EQ(S_OK, Run()) << Cause().str();
    EXPECT_EQ(TestMd5::OfText("aaa"), t1->GetCadIdTextMap().Find("C-a.prt"));
}

TEST_F(FcsClientTest, ManyTicketsRunConcurrentlyButBounded) {
    // Slow answers make the requests overlap. With quick ones a ticket could be finished before
    // the next starts, and the limit would hardly be tested.
    fcs.mode = FcsTestServer::Mode::Slow;
    for (int i = 0; i < 8; ++i) {
        AddTicket("FCS-TICKET-MANY-" + std::to_string(i),
                  {{"f" + std::to_string(i) + ".prt", std::string(200000, 'x')}});
    }
    ASSERT_EQ(S_OK, Run()) << Cause().str();
    EXPECT_EQ(8u, fcs.Uploads().size());
    // Eight tickets are waiting, but the server may never see more than four requests at once.
    EXPECT_LE(fcs.MaxConcurrent(), 4);
}

TEST_F(FcsClientTest, NoTicketInfoFails) {
    // An empty handle is reported as an ordinary failure with a recorded error, so callers that
    // look only at the cache notice it too.
    EXPECT_EQ(E_FAIL, client->Transfer(TAVXPLMCSATicketInfo_var()));
    EXPECT_TRUE(HasError());
}

TEST_F(FcsClientTest, StaleErrorIsRemovedAtStart) {
    // Callers take the presence of this entry as failure, so one left by an earlier transfer must
    // not outlive a successful one.
    TAVPLMCSAFCSError::Record(TAVPLMCSAFCSError::CheckinKey, "old", E_FAIL);
    AddTicket("FCS-TICKET-STALE-01", {{"a.prt", "a"}});
    ASSERT_EQ(S_OK, Run());
    EXPECT_FALSE(HasError());
}

TEST_F(FcsClientTest, ListsOfDifferentLengthFail) {
    auto t = AddTicket("FCS-TICKET-LEN-0001", {{"a.prt", "a"}, {"b.prt", "b"}});
    // Leaves two names and two paths but one cadid. The files could no longer be matched with
    // their ids by index, so the transfer is refused before a request is made.
    t->SetCadIdList(KORStringList{"C-a.prt"});
    EXPECT_EQ(E_FAIL, Run());
    EXPECT_TRUE(Cause().Contains("differ in length"));
    EXPECT_TRUE(fcs.Uploads().empty());
}

TEST_F(FcsClientTest, MissingLocalFileFailsBeforeAnythingIsSent) {
    AddTicket("FCS-TICKET-OK-00001", {{"a.prt", "a"}});
    auto t = AddTicket("FCS-TICKET-MISS-001", {{"b.prt", "b"}});
    // Only the path is replaced, so the lists still agree in length and the failure comes from the
    // missing file. The first ticket is complete, yet it isn't sent either: the files of all
    // tickets are checked before the first request.
    t->SetLocationFilesList(KORStringList{KORUnicodeString(dir.Path("gone.prt"))});
    EXPECT_EQ(E_FAIL, Run());
    EXPECT_TRUE(Cause().Contains("gone.prt"));
    EXPECT_TRUE(fcs.Uploads().empty());
}

TEST_F(FcsClientTest, UnreadableLocalFileFails) {
    auto t = AddTicket("FCS-TICKET-DIR-0001", {{"a.prt", "a"}});
    // The path is that of the directory itself. It exists, so a check for existence alone would
    // let it through, but it can't be read as a file.
    t->SetLocationFilesList(KORStringList{KORUnicodeString(dir.Path())});
    EXPECT_EQ(E_FAIL, Run());
    EXPECT_TRUE(HasError());
}

TEST_F(FcsClientTest, HttpErrorFails) {
    fcs.mode = FcsTestServer::Mode::Http500;
    AddTicket("FCS-TICKET-500-0001", {{"a.prt", "a"}});
    EXPECT_EQ(E_FAIL, Run());
    // The HTTP status has to appear in the cause, since E_FAIL alone doesn't tell a server error
    // from a local one.
    EXPECT_TRUE(Cause().Contains("500"));
}

TEST_F(FcsClientTest, TransportFailureFails) {
    auto t = AddTicket("FCS-TICKET-NET-0001", {{"a.prt", "a"}});
    // Port 1 on the local machine normally has no listener, so the connection itself fails and
    // there is no HTTP status to report.
    t->SetLocationURL("http://127.0.0.1:1/fcs/upload");
    EXPECT_EQ(E_FAIL, Run());
    EXPECT_TRUE(HasError());
}

TEST_F(FcsClientTest, DroppedConnectionFails) {
    fcs.mode = FcsTestServer::Mode::Drop;
    auto t = AddTicket("FCS-TICKET-DROP-001", {{"a.prt", "a"}});
    EXPECT_EQ(E_FAIL, Run());
    EXPECT_TRUE(HasError());
    // A broken exchange must not leave part of an answer on the ticket, where later code could
    // take it for a finished upload.
    EXPECT_TRUE(t->GetUploadText().IsEmpty());
}

TEST_F(FcsClientTest, AnswerWithoutReceiptFails) {
    fcs.mode = FcsTestServer::Mode::NoReceipt;
    AddTicket("FCS-TICKET-NORC-001", {{"a.prt", "a"}});
    EXPECT_EQ(E_FAIL, Run());
    // The server did answer here, but an answer without a receipt proves no upload, so it counts
    // as a failure.
    EXPECT_TRUE(Cause().Contains("receipt"));
}

TEST_F(FcsClientTest, FileWithoutMd5Fails) {
    fcs.mode = FcsTestServer::Mode::MissingMd5;
    AddTicket("FCS-TICKET-NOMD-001", {{"a.prt", "a"}, {"b.prt", "b"}});
    EXPECT_EQ(E_FAIL, Run());
    // The ticket holds two files, so the cause has to name one that lacks its digest.
    EXPECT_TRUE(Cause().Contains("a.prt"));
}

TEST_F(FcsClientTest, WrongMd5Fails) {
    fcs.mode = FcsTestServer::Mode::WrongMd5;
    // AddTicket noted the hash of "a", and the digest in the answer differs from it, which fails
    // the transfer although the receipt arrived.
    AddTicket("FCS-TICKET-WMD5-001", {{"a.prt", "a"}});
    EXPECT_EQ(E_FAIL, Run());
    EXPECT_TRUE(HasError());
}

TEST_F(FcsClientTest, WrongMd5WithoutExpectedHashIsKept) {
    fcs.mode = FcsTestServer::Mode::WrongMd5;
    // The last argument keeps the expected hash out. The server's digest, here 32 zeros, then goes
    // into the map unchecked and the transfer succeeds.
    auto t = AddTicket("FCS-TICKET-WMD5-002", {{"a.prt", "a"}}, false);
    EXPECT_EQ(S_OK, Run());
    EXPECT_EQ(std::string(32, '0'), t->GetCadIdTextMap().Find("C-a.prt").str());
}

TEST_F(FcsClientTest, FileChangedAfterHashingFails) {
    AddTicket("FCS-TICKET-CHG-0001", {{"a.prt", "as hashed"}});
    // Writes to the path the ticket already names, after its hash was taken from "as hashed". What
    // is sent can no longer match the expected hash.
    TestTempDir::WriteText(dir.Path("a.prt"), "changed afterwards");
    EXPECT_EQ(E_FAIL, Run());
    EXPECT_TRUE(Cause().Contains("a.prt"));
}

TEST_F(FcsClientTest, CancellationStopsAndFails) {
    fcs.mode = FcsTestServer::Mode::Slow;
    // 32 MiB sent to a slow server keeps the transfer busy well past the 300 milliseconds after
    // which the flag is set, so the cancellation meets a running upload.
    AddTicket("FCS-TICKET-CANC-001", {{"big.prt", std::string(32u << 20, 'c')}});
    // Atomic because one thread sets it while the transfer reads it through the cancel check.
    std::atomic<bool> cancel{false};
    info->SetCancelCheck([&cancel] { return cancel.load(); });
    std::thread canceller([&cancel] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        cancel = true;
    });
    const auto start = std::chrono::steady_clock::now();
    const HRESULT hr = Run();
    // Joined before the checks: destroying a thread that is still joinable ends the process, and
    // the thread refers to the local cancel flag.
    canceller.join();
    EXPECT_EQ(E_FAIL, hr);
    EXPECT_TRUE(Cause().Contains("cancelled"));
    // The bound is generous for slow machines but shows that the running upload is broken off
    // rather than sent to its end.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST_F(FcsClientTest, CancelledBeforeStartSendsNothing) {
    AddTicket("FCS-TICKET-CANC-002", {{"a.prt", "a"}});
    // The check says yes from its first call, so the client must ask it before opening a request,
    // not only while bytes are moving.
    info->SetCancelCheck([] { return true; });
    EXPECT_EQ(E_FAIL, Run());
    EXPECT_TRUE(fcs.Uploads().empty());
}

TEST_F(FcsClientTest, ProgressHasSixFieldsAndEndsAt100) {
    fcs.mode = FcsTestServer::Mode::Slow;
    AddTicket("FCS-TICKET-PROG-001", {{"p1.prt", std::string(3u << 20, 'p')}});
    AddTicket("FCS-TICKET-PROG-002", {{"p2.prt", std::string(1u << 20, 'q')}});
    std::atomic<bool> done{false};
    std::atomic<int> badSamples{0};
    std::atomic<int> samples{0};
    std::thread reader([&] {
        // Samples the memory while Run writes to it from elsewhere. Text that is still empty is
        // skipped, as nothing has been reported yet.
        while (!done) {
            // One read per sample: the text and its fields must come from the same write.
            const std::string text = memory->Read();
            if (!text.empty()) {
                ++samples;
                // Six fields are parted by five bars, so another count means a half-written or
                // malformed text was read.
                if (std::count(text.begin(), text.end(), '|') != 5) {
                    ++badSamples;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    const HRESULT hr = Run();
    // Ends the reader's loop. The join has to come before the first ASSERT, because a failing
    // ASSERT returns at once and would destroy a running thread.
    done = true;
    reader.join();
    ASSERT_EQ(S_OK, hr) << Cause().str();
    EXPECT_GT(samples.load(), 0);
    EXPECT_EQ(0, badSamples.load());
    const auto fields = memory->ReadFields();
    ASSERT_EQ(6u, fields.size());
    // 3 MiB plus 1 MiB gives 4194304, the sum over both tickets. At the end the bytes done and the
    // total both equal it.
    const std::string total = std::to_string((3u << 20) + (1u << 20));
    EXPECT_EQ(total, fields[0]);
    EXPECT_EQ(total, fields[1]);
    EXPECT_EQ("100", fields[2]);
    EXPECT_EQ("2", fields[3]);
    // The last pair may describe less than the whole while files are moving, but in the final text
    // it repeats the overall pair.
    EXPECT_EQ(fields[0], fields[4]);
    EXPECT_EQ(fields[1], fields[5]);
}

TEST_F(FcsClientTest, LargeFileIsStreamed) {
    const std::string path = dir.Path("large.prt");
    {
        // The inner block closes the stream at its end, so all data is on disk before the file is
        // hashed and sent.
        std::ofstream out(path, std::ios::binary);
        std::string block(1u << 20, '\0');
        for (int i = 0; i < 64; ++i) {
            for (std::size_t j = 0; j < block.size(); j += 4096) {
                // One byte in every 4096 is set from the block number and its position: in block 3
                // at offset 8192 it is 3 + 2 = 5. No two of the 64 blocks are alike, so a lost,
                // repeated or swapped block changes the hash.
                block[j] = static_cast<char>(i + j / 4096);
            }
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
    }
    const KORUnicodeString expected(TestMd5::OfFile(path));
    ASSERT_FALSE(expected.IsEmpty());
    // Built by hand because AddTicket takes the content as a string, which would put the whole
    // file in memory at once.
    TAVXIPLMCSATicket_var ticket;
    ASSERT_EQ(S_OK, TAVPLMCSATicketFactory::CreateTicketObject("TAVXPLMCSATicket", ticket));
    ticket->SetLocationQvFilesList(KORStringList{"large.prt"});
    ticket->SetLocationFilesList(KORStringList{KORUnicodeString(path)});
    ticket->SetCadIdList(KORStringList{"C-large"});
    ticket->SetFileFormatList(KORStringList{"generic"});
    ticket->SetLocationURL(fcs.Url("/fcs/upload"));
    ticket->SetLocationTicketInfo("FCS-TICKET-LARGE-01");
    info->AddTicket(ticket);
    hashes.Insert("C-large", UploadMd5(expected.view()));
    ASSERT_EQ(S_OK, Run()) << Cause().str();
    EXPECT_EQ(expected, ticket->GetCadIdTextMap().Find("C-large"));
    const auto uploads = fcs.Uploads();
    ASSERT_EQ(1u, uploads.size());
    ASSERT_EQ(1u, uploads[0].sizes.size());
    // 64 blocks of 1 MiB are 67108864 bytes, and the server must have counted them all in a single
    // part.
    EXPECT_EQ(64 << 20, uploads[0].sizes[0]);
}

TEST_F(FcsClientTest, TicketsAndReceiptsNeverReachTheTrace) {
    // Capturing starts before the ticket is made, so that its creation is covered as well as the
    // transfer.
    TraceCapture capture;
    auto t = AddTicket("FCS-SECRET-TICKET-TEXT-77", {{"a.prt", "a"}});
    ASSERT_EQ(S_OK, Run());
    const std::string trace = capture.Take();
    EXPECT_EQ(std::string::npos, trace.find("FCS-SECRET-TICKET-TEXT-77"));
    // This also needs a receipt that isn't empty: searching for an empty text finds it at position
    // 0, and the check would fail.
    EXPECT_EQ(std::string::npos, trace.find(t->GetReceipt().str()));
    EXPECT_EQ(std::string::npos, Cause().str().find("FCS-SECRET"));
}

TEST_F(FcsClientTest, ZipFlagSendsOneZipPartOfTheFiles) {
    ASSERT_EQ(S_OK, client->SetZipFlag(true));
    auto t = AddTicket("FCS-TICKET-ZIP-0001", {{"a.prt", "a"}, {"b.asm", std::string(70000, 'b')}});
    ASSERT_EQ(S_OK, Run()) << Cause().str();
    const auto uploads = fcs.Uploads();
    ASSERT_EQ(1u, uploads.size());
    // Both files travel in one part named "zip" in place of one "file" part each; the job ticket
    // still comes first.
    EXPECT_EQ((std::vector<std::string>{"__fcs__jobTicket", "zip"}), uploads[0].partNames);
    // The server lists the entries inside the archive, so names, order and digests are those of
    // the original files and not of the archive.
    EXPECT_EQ(uploads[0].files, (std::vector<std::pair<std::string, std::string>>{
                                    {"a.prt", TestMd5::OfText("a")},
                                    {"b.asm", TestMd5::OfText(std::string(70000, 'b'))}}));
    EXPECT_EQ(TestMd5::OfText("a"), t->GetCadIdTextMap().Find("C-a.prt").str());
    // Progress counts the bytes of the files before packing, 1 + 70000 = 70001, and two files
    // although only one part was sent.
    EXPECT_TRUE(memory->Read().starts_with("70001|70001|100|2|"));
    const auto left = dir.List();
    // The archive is only a means of transport, so none may be left beside the files after the
    // upload.
    EXPECT_TRUE(std::none_of(left.begin(), left.end(),
                             [](const std::string& n) { return n.ends_with(".zip"); }));
}

TEST_F(FcsClientTest, ZipFlagOffSendsPlainParts) {
    ASSERT_EQ(S_OK, client->SetZipFlag(false));
    AddTicket("FCS-TICKET-ZIP-0002", {{"a.prt", "a"}});
    ASSERT_EQ(S_OK, Run());
    const auto uploads = fcs.Uploads();
    ASSERT_EQ(1u, uploads.size());
    EXPECT_EQ((std::vector<std::string>{"__fcs__jobTicket", "file"}), uploads[0].partNames);
}

} // namespace
