/*
 * Runs four command handlers, for local modification status, local recognition sync, object
 * details and lock/unlock, against a scripted transport and a temporary folder holding small part
 * files and their records. A test prepares files and records, installs a fake answer, and sends
 * its request through the fixture's Run, which leaves the response text in m_text. It then checks
 * three things: that text, the requests the fake has seen, and the records on disk. Since m_text
 * is replaced by each run, statuses must be read before the next command is started.
 */
#include "fs/TAVPLMCSASystemUtils.h"
#include "host/TAVXPLMCSALRDXMLFactory.h"
#include "lrd/TAVXPLMCSALRDObject.h"
#include "recognition/TAVXPLMCSACadObjDetailsCmdHdlr.h"
#include "recognition/TAVXPLMCSAGetLocalModStatusCmdHdlr.h"
#include "recognition/TAVXPLMCSALockUnlockExCmdHdlr.h"
#include "recognition/TAVXPLMCSASyncLocalRecognizationCmdHdlr.h"
#include "support/FakeTransport.h"
#include "support/TestTempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

namespace {

// The fixture writes exactly these one-byte texts into a.prt and b.prt, so a record with the
// matching constant agrees with its file by content, and swapping the two constants makes a
// disagreement.
constexpr const char* kMd5A = "0cc175b9c0f1b6a831c399e269772661"; // "a"
constexpr const char* kMd5B = "92eb5ffee6ae2fec3ad71c777531578f"; // "b"

// Builds a platform answer without a job. The result follows from the state: "StateFailed" gives
// "failure", and any other state gives "success", so the two attributes cannot contradict each
// other.
std::string Envelope(const std::string& state, const std::string& objects) {
    return "<response cname=\"synclocalrecognition\" result=\"" +
           std::string(state == "StateFailed" ? "failure" : "success") + "\" state=\"" + state +
           "\" format=\"XML\" jobid=\"\" server=\"sim\"><info><cadobjectlist>" + objects +
           "</cadobjectlist></info></response>";
}

// One object as the platform would describe it. The folder and file name differ on purpose from
// those of the requests, so a handler that placed records by the answer instead of by the request
// would be noticed.
std::string AnswerObject(const std::string& cadid, const std::string& phid, const std::string& hash,
                         const std::string& extra = {}) {
    // A default classification is added unless the caller brings one in extra, because the same
    // attribute twice in an element would make the XML malformed.
    const std::string kinds = extra.find("classification=") == std::string::npos
                                  ? "classification=\"TYPE_CAD_MODEL_LIKE\" "
                                  : "";
    return "<cadobject cadid=\"" + cadid + "\" phid=\"" + phid + "\" " + kinds +
           "type=\"Part\" dirname=\"/elsewhere\" "
           "filename=\"x.prt\" hashcode=\"" +
           hash +
           "\" qvtype=\"Part\" cadorigin=\"KESTREL\" ceStamp=\"CE-1\" xsStamp=\"XS-1\" "
           "macroceStamp=\"M-1\" " +
           extra + "/>";
}

// Each test gets a new fixture object, and with it a fresh folder, context and response. The
// helpers share these members, so a test reads as prepare, run and check.
class RecognitionHandlerTest : public testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here keeps the test body from running, so no test works on a folder that
        // could not be made.
        ASSERT_TRUE(m_dir.IsValid());
        m_context = TAVIPLMCSAClientContext_var(new TAVPLMCSAClientContextAdapter());
        TAVPLMCSAClientSettings settings;
        settings.serverUrl = "http://plm.example:8080/enovia";
        settings.integrationName = "KESTREL";
        settings.requestTimeoutSeconds = 5;
        settings.connectTimeoutSeconds = 2;
        // Bounds the wait for a job that stays in an intermediate state; a larger value would
        // lengthen the test that relies on this timeout by the same amount.
        settings.jobTimeoutSeconds = 1;
        m_context->Initialize(settings);
        TestTempDir::WriteText(m_dir.Path("a.prt"), "a");
        TestTempDir::WriteText(m_dir.Path("b.prt"), "b");
    }

    // A request object whose folder is the temporary one. The file name goes in as given, without
    // checks or escaping, which lets a test pass a name such as "../a.prt".
    std::string Object(const std::string& cadid, const std::string& file,
                       const std::string& extra = {}) const {
        return "<cadobject cadid=\"" + cadid + "\" type=\"Part\" dirname=\"" + m_dir.Path() +
               "\" filename=\"" + file + "\" " + extra + "/>";
    }
    // The attributes land on the root element, where the lock command looks for its version and
    // its concurrency switch. The cname is a dummy, because Run gives the handler its command name
    // directly.
    static std::string Request(const std::string& objects, const std::string& attributes = {}) {
        return "<request cname=\"x\" " + attributes + "><cadobjectlist>" + objects +
               "</cadobjectlist></request>";
    }

    // Runs a handler as the host does; the response text is in m_text.
    template <class Handler>
    HRESULT Run(const char* command, const std::string& xml, KORVar<Handler> handler = {}) {
        // With no handler passed in, each run gets a new one, so nothing a handler keeps can carry
        // over from an earlier command.
        if (!handler) {
            handler = KORVar<Handler>(new Handler());
        }
        m_request = TAVPLMCSARequest_var(new TAVPLMCSARequest());
        KORUnicodeString problem;
        // EXPECT and not ASSERT, since the fatal form needs a function returning void and this one
        // returns the result code.
        EXPECT_EQ(m_request->LoadText(xml, problem), S_OK) << problem.str();
        m_request->SetXMLFilePath(m_dir.Path("Request.xml"));
        m_response = TAVPLMCSAResponse_var(new TAVPLMCSAResponse());
        // Request and response share the test folder, which is why the tests find Response.xml
        // directly in it.
        m_response->SetRequestFolder(m_dir.Path());
        handler->SetCommandName(command);
        handler->SetClientContext(m_context);
        handler->SetRequestObject(m_request);
        handler->SetResponseObject(m_response);
        // Name, context, request and response are all set before this call, and the command is
        // executed only if the initialisation succeeds. A failure of either step is what the
        // caller gets back.
        HRESULT hr = handler->InitServerRequest();
        if (SUCCEEDED(hr)) {
            hr = handler->ExecuteCommand();
        }
        // Taken after a failure too, so that tests can check the failure response and not just the
        // code.
        m_text = m_response->GetResponseText().str();
        return hr;
    }

    // A record written as a check-in or download leaves it: stamp and size of the file now.
    void WriteRecord(const std::string& cadid, const std::string& file, const std::string& phid,
                     const std::string& hash) {
        // Goes through the product's own record writer, so the place and format of the record are
        // those the handlers expect.
        TAVXIPLMCSALRDXMLHandler_var files;
        ASSERT_EQ(TAVXPLMCSALRDXMLFactory::GetLRDXMLHandler(nullptr, files), S_OK);
        TAVXIPLMCSALRDObject_var object = TAVXPLMCSALRDObject::Create();
        object->SetCadid(cadid);
        object->SetPhid(phid);
        object->SetType("Part");
        object->SetFolder(m_dir.Path());
        object->SetFileName(file);
        // The hash is the caller's and is not computed from the file. A test can thus record a
        // hash that does not fit the content, as is done for d.prt.
        object->SetHashCode(hash);
        const std::string path = m_dir.Path(file);
        // Stamp and size are read at this moment, so the file must exist already, and any later
        // write to it makes it differ from its record.
        object->SetObjectChangeStamp(
            KORUnicodeString::FromInt64(TAVPLMCSASystemUtils::GetModificationTime(path)));
        object->SetFileSize(KORUnicodeString::FromInt64(TAVPLMCSASystemUtils::GetFileSize(path)));
        ASSERT_EQ(files->WriteLRDFile(object), S_OK);
    }
    // Reads the record that belongs to a file: "a.prt" is looked up as ".VANTIRO/a.prt.lrd". The
    // read result is not checked here, so callers test the returned object before using it when a
    // record might not be readable.
    TAVXIPLMCSALRDObject_var ReadRecord(const std::string& file) const {
        TAVXIPLMCSALRDXMLHandler_var files;
        EXPECT_EQ(TAVXPLMCSALRDXMLFactory::GetLRDXMLHandler(nullptr, files), S_OK);
        TAVXIPLMCSALRDObject_var object;
        files->ReadLRDFile(m_dir.Path(".VANTIRO/" + file + ".lrd"), object);
        return object;
    }
    // A snapshot of the record folder, file name to full text. Comparing two snapshots shows an
    // added, a removed and a changed record alike; without the folder the snapshot is empty.
    std::map<std::string, std::string> Records() const {
        std::map<std::string, std::string> out;
        if (std::filesystem::exists(m_dir.Path(".VANTIRO"))) {
            for (const auto& name : m_dir.List(".VANTIRO")) {
                out[name] = TestTempDir::ReadText(m_dir.Path(".VANTIRO/" + name));
            }
        }
        return out;
    }
    // Searches the last response as text and relies on the status attribute following cadid
    // directly. For cadid="ca" status="new" it returns the part up to the closing quote, new. An
    // object without such a pair gives "(absent)", which no test expects as a status.
    std::string Status(const std::string& cadid) {
        const std::string marker = "cadid=\"" + cadid + "\" status=\"";
        const auto at = m_text.find(marker);
        if (at == std::string::npos) {
            return "(absent)";
        }
        const auto start = at + marker.size();
        return m_text.substr(start, m_text.find('"', start) - start);
    }
    // Expects success even if single objects are missing or invalid, because those are statuses of
    // objects and not failures of the command. Status can be asked right afterwards.
    std::string LocalStatus(const std::string& objects) {
        EXPECT_EQ(
            Run<TAVXPLMCSAGetLocalModStatusCmdHdlr>("getlocalmodificationstatus", Request(objects)),
            S_OK)
            << m_text;
        return m_text;
    }
    static bool Contains(const std::string& text, const std::string& part) {
        return text.find(part) != std::string::npos;
    }

    // Declared first and therefore destroyed last, after the request, response and context that
    // may refer to the folder.
    TestTempDir m_dir;
    TAVIPLMCSAClientContext_var m_context;
    TAVPLMCSARequest_var m_request;
    TAVPLMCSAResponse_var m_response;
    std::string m_text;
};

} // namespace

TEST_F(RecognitionHandlerTest, LocalStatusAsksNoServerAndTrustsStampSizeThenHash) {
    // A usable answer is ready, so a request sent by mistake shows up in the count at the end
    // instead of hiding behind a transport error.
    ScopedFakeTransport fake(FakeTransport::Always(Envelope("StateSuccessful", "")));
    WriteRecord("ca", "a.prt", "pa", kMd5A);
    WriteRecord("cb", "b.prt", "pb", kMd5B);
    TestTempDir::WriteText(m_dir.Path("new.prt"), "n");
    // One object for each outcome: two with fitting records, a file without a record, a file that
    // does not exist, a name that leads out of its folder, and a folder that does not exist.
    const std::string objects = Object("ca", "a.prt") + Object("cb", "b.prt") +
                                Object("cn", "new.prt") + Object("cm", "gone.prt") +
                                Object("cx", "../a.prt") +
                                "<cadobject cadid=\"cf\" type=\"Part\" dirname=\"" +
                                m_dir.Path("no-such-folder") + "\" filename=\"a.prt\"/>";
    LocalStatus(objects);
    EXPECT_EQ(Status("ca"), "unchanged");
    EXPECT_EQ(Status("cb"), "unchanged");
    EXPECT_EQ(Status("cn"), "new");
    EXPECT_EQ(Status("cm"), "missing");
    EXPECT_EQ(Status("cx"), "invalid");
    EXPECT_EQ(Status("cf"), "missing");

    // Touched but the same bytes: the hash decides. Same size, other bytes: modified.
    const auto records = Records();
    // A full hour makes the stamp differ from the recorded one however coarse the file system's
    // times are.
    const auto later =
        std::filesystem::last_write_time(m_dir.Path("a.prt")) + std::chrono::hours(1);
    std::filesystem::last_write_time(m_dir.Path("a.prt"), later);
    // "c" is one byte long like "b", so the size gives nothing away and the content has to be
    // compared.
    TestTempDir::WriteText(m_dir.Path("b.prt"), "c");
    LocalStatus(objects);
    EXPECT_EQ(Status("ca"), "unchanged");
    EXPECT_EQ(Status("cb"), "modified");
    // Another size is modified whatever the time says.
    TestTempDir::WriteText(m_dir.Path("a.prt"), "aa");
    // Writing the file has set a new time. Putting back the time of the previous step leaves the
    // content, now two bytes and not one, as the difference to that step.
    std::filesystem::last_write_time(m_dir.Path("a.prt"), later);
    LocalStatus(objects);
    EXPECT_EQ(Status("ca"), "modified");
    EXPECT_EQ(Records(), records) << "the status changes no record";
    EXPECT_EQ(fake->Count(), 0u) << "no server exchange";
}

TEST_F(RecognitionHandlerTest, LocalStatusOfBrokenAndForeignRecords) {
    ScopedFakeTransport fake(FakeTransport::Always(Envelope("StateSuccessful", "")));
    WriteRecord("ca", "a.prt", "pa", kMd5A);
    WriteRecord("cb", "b.prt", "pb", kMd5B);
    // Kept before the loop overwrites the file, because the truncated case is cut from the intact
    // text.
    const std::string recordA = TestTempDir::ReadText(m_dir.Path(".VANTIRO/a.prt.lrd"));
    struct Case {
        const char* name;
        std::string record;
    };
    const Case cases[] = {
        {"truncated", recordA.substr(0, recordA.size() / 2)},
        {"empty", ""},
        // The record of b.prt copied beside a.prt: it describes another file.
        {"foreign", TestTempDir::ReadText(m_dir.Path(".VANTIRO/b.prt.lrd"))},
    };
    // The part file itself stays as it was, with the content its intact record described. Whatever
    // changes in the status is thus due to the record alone.
    for (const auto& c : cases) {
        TestTempDir::WriteText(m_dir.Path(".VANTIRO/a.prt.lrd"), c.record);
        LocalStatus(Object("ca", "a.prt"));
        // A record that cannot be read or that describes another file counts as no record. The
        // object is "new", and the command still succeeds.
        EXPECT_EQ(Status("ca"), "new") << c.name;
        // Asking for the status neither repairs nor removes the bad record.
        EXPECT_EQ(TestTempDir::ReadText(m_dir.Path(".VANTIRO/a.prt.lrd")), c.record) << c.name;
    }
    EXPECT_EQ(fake->Count(), 0u);
}

TEST_F(RecognitionHandlerTest, LocalStatusWithoutObjectListIsAFailure) {
    ScopedFakeTransport fake(FakeTransport::Always(Envelope("StateSuccessful", "")));
    // The request is well-formed XML but has no object list, which is a failure of the whole
    // command and not an empty result.
    EXPECT_TRUE(FAILED(Run<TAVXPLMCSAGetLocalModStatusCmdHdlr>("getlocalmodificationstatus",
                                                               "<request cname=\"x\"/>")));
    EXPECT_TRUE(Contains(m_text, "result=\"failure\"")) << m_text;
    EXPECT_TRUE(Contains(m_text, " Failed in getting local modification status.")) << m_text;
    // The response file is written on failure as well, with the same text the handler returns.
    EXPECT_EQ(TestTempDir::ReadText(m_dir.Path("Response.xml")), m_text);
    EXPECT_EQ(fake->Count(), 0u);
}

// Four requested objects go through one exchange, each with another outcome: a has a new hash, b
// is confirmed, c comes back under another cadid, and d has a kind whose record must stay.
// Afterwards the records, the response and a local status run must agree with each other.
TEST_F(RecognitionHandlerTest, SyncRewritesOnlyMatchedRecordsAtTheirOwnPlace) {
    WriteRecord("ca", "a.prt", "pa", kMd5A);
    WriteRecord("cb", "b.prt", "pb", kMd5B);
    TestTempDir::WriteText(m_dir.Path("c.prt"), "c");
    TestTempDir::WriteText(m_dir.Path("d.prt"), "d");
    // The record starts with kMd5A while the answer will say kMd5B, so any rewriting of it would
    // change its text.
    WriteRecord("cd", "d.prt", "pd", kMd5A);
    const std::string recordD = TestTempDir::ReadText(m_dir.Path(".VANTIRO/d.prt.lrd"));
    // The platform: a has another hash now (a newer version), b is as recorded, c's answer
    // names another cadid, and an object the request did not name.
    ScopedFakeTransport fake(FakeTransport::Always(Envelope(
        "StateSuccessful",
        AnswerObject("ca", "pa", "11111111111111111111111111111111") +
            AnswerObject("cb", "pb", kMd5B, "classification=\"TYPE_CAD_MODEL_LIKE|TYPE_DRW\"") +
            AnswerObject("someone-else", "pc", kMd5A) + AnswerObject("cz", "pz", kMd5A) +
            AnswerObject("cd", "pd", kMd5B, "classification=\"TYPE_VANTIRO_LIKE\""))));
    // Each object carries its phid, by which c's answer can still be related to it although the
    // cadid there is a different one.
    const std::string request =
        Request(Object("ca", "a.prt", "phid=\"pa\"") + Object("cb", "b.prt", "phid=\"pb\"") +
                Object("cc", "c.prt", "phid=\"pc\"") + Object("cd", "d.prt", "phid=\"pd\""));
    const std::string recordB = TestTempDir::ReadText(m_dir.Path(".VANTIRO/b.prt.lrd"));
    ASSERT_EQ(Run<TAVXPLMCSASyncLocalRecognizationCmdHdlr>("synclocalrecognition", request), S_OK)
        << m_text;
    ASSERT_EQ(fake->Count(), 1u);
    const FakeSeenRequest sent = fake->Seen()[0];
    EXPECT_TRUE(Contains(sent.url, "/plmcsa/command/getLRDDetails"));
    EXPECT_EQ(sent.Value("Command"), "getLRDDetails");
    EXPECT_EQ(sent.Value("TransactionStatus"), "Continue");
    // The value is generated per command, so only its presence can be checked here; further down
    // the response must repeat the same one.
    EXPECT_FALSE(sent.Value("TransactionUID").empty());

    // Only the records of a and b, in their own folder; none for c or the foreign objects.
    EXPECT_EQ(m_dir.List(".VANTIRO"),
              (std::vector<std::string>{"a.prt.lrd", "b.prt.lrd", "d.prt.lrd"}));
    EXPECT_EQ(TestTempDir::ReadText(m_dir.Path(".VANTIRO/d.prt.lrd")), recordD)
        << "a kind whose records are not rewritten";
    // The folder named in the answer must not be used as a place for records.
    EXPECT_FALSE(std::filesystem::exists("/elsewhere/.VANTIRO"));
    const auto a = ReadRecord("a.prt");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->GetHashCode(), "11111111111111111111111111111111");
    // The new hash is not that of the file on disk. If the old stamp stayed, stamp and size would
    // still match and a local status would report "unchanged" without looking at the hash.
    EXPECT_EQ(a->GetObjectChangeStamp(), "") << "the stamp no longer vouches for the file";
    const auto b = ReadRecord("b.prt");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->GetHashCode(), kMd5B);
    // b's hash was confirmed, so its stamp still holds and stays in the record.
    EXPECT_FALSE(b->GetObjectChangeStamp().IsEmpty());
    // The classification is split at the bar: "TYPE_CAD_MODEL_LIKE|TYPE_DRW" becomes a list of two
    // kinds.
    EXPECT_EQ(b->GetTypeKinds(), (KORStringList{"TYPE_CAD_MODEL_LIKE", "TYPE_DRW"}));

    // The answer: the request's objects the platform knows, with the request's cadid.
    EXPECT_TRUE(Contains(m_text, "server=\"sim\"")) << m_text;
    EXPECT_TRUE(Contains(m_text, "transactionid=\"" + sent.Value("TransactionUID") + "\""));
    EXPECT_TRUE(Contains(m_text, "cadid=\"ca\"")) << m_text;
    // c is answered under the cadid of the request even though no record was written for it.
    EXPECT_TRUE(Contains(m_text, "cadid=\"cc\"")) << m_text;
    EXPECT_FALSE(Contains(m_text, "someone-else")) << m_text;
    EXPECT_FALSE(Contains(m_text, "cz")) << m_text;
    // The spelling changes on the way: ceStamp in the platform's answer is cestamp in the
    // response, while macroceStamp keeps its form.
    EXPECT_TRUE(Contains(m_text, "cestamp=\"CE-1\"")) << m_text;
    EXPECT_TRUE(Contains(m_text, "macroceStamp=\"M-1\"")) << m_text;
    EXPECT_EQ(TestTempDir::ReadText(m_dir.Path("Response.xml")), m_text);

    // a's file differs from what the platform holds; b is what it holds.
    LocalStatus(Object("ca", "a.prt") + Object("cb", "b.prt"));
    // The record now says 1111... while a.prt still holds "a", and with the stamp cleared the
    // hashes are compared.
    EXPECT_EQ(Status("ca"), "modified");
    EXPECT_EQ(Status("cb"), "unchanged");
}

TEST_F(RecognitionHandlerTest, SyncAfterAFailedOrUnsuccessfulAnswerWritesNothing) {
    WriteRecord("ca", "a.prt", "pa", kMd5A);
    const std::string request = Request(Object("ca", "a.prt", "phid=\"pa\""));
    // Its hash differs from the recorded kMd5A, so the final attempt has a visible effect on the
    // record.
    const std::string good = Envelope("StateSuccessful", AnswerObject("ca", "pa", kMd5B));
    struct Case {
        const char* name;
        int status;
        std::string body;
    };
    // The failures come from different layers: the HTTP status, a body that is no envelope, an
    // envelope reporting failure though it contains a usable object, and a job that does not
    // finish.
    const Case cases[] = {
        {"server error", 500, "oops"},
        {"not an envelope", 200, "<html>proxy</html>"},
        {"failure state", 200, Envelope("StateFailed", AnswerObject("ca", "pa", kMd5B))},
        {"job that never ends", 200,
         "<response cname=\"x\" result=\"success\" state=\"StateSuccessfulIntermediate\" "
         "jobid=\"J1\"/>"},
    };
    const auto before = Records();
    for (const auto& c : cases) {
        // Gives the same answer to every request, polls included, so the unfinished job stays
        // intermediate until the job timeout of one second. The transport itself reports success;
        // the failure lies in the status or the body.
        ScopedFakeTransport fake(
            [&](const FakeSeenRequest&, std::size_t, TAVPLMCSATransportAnswer& answer) {
                answer.status = c.status;
                answer.body = c.body;
                return S_OK;
            });
        EXPECT_TRUE(
            FAILED(Run<TAVXPLMCSASyncLocalRecognizationCmdHdlr>("synclocalrecognition", request)))
            << c.name;
        EXPECT_TRUE(Contains(m_text, "failure")) << c.name << ": " << m_text;
        EXPECT_EQ(Records(), before) << c.name;
    }
    // The fakes of the loop are gone by now, each having ended with its iteration, so this one
    // alone answers.
    ScopedFakeTransport fake(FakeTransport::Always(good));
    EXPECT_EQ(Run<TAVXPLMCSASyncLocalRecognizationCmdHdlr>("synclocalrecognition", request), S_OK);
    EXPECT_EQ(ReadRecord("a.prt")->GetHashCode(), kMd5B) << "the next attempt works";
}

TEST_F(RecognitionHandlerTest, SyncWithLocalDataOffWritesNothingAndHidesTheMacroStamp) {
    WriteRecord("ca", "a.prt", "pa", kMd5A);
    // The name is in lower case while the integration is set as "KESTREL", so the match must
    // ignore case.
    m_context->SetLRDDisabledIntegrations({"kestrel"});
    ScopedFakeTransport fake(
        FakeTransport::Always(Envelope("StateSuccessful", AnswerObject("ca", "pa", kMd5B))));
    const auto before = Records();
    ASSERT_EQ(Run<TAVXPLMCSASyncLocalRecognizationCmdHdlr>(
                  "synclocalrecognition", Request(Object("ca", "a.prt", "phid=\"pa\""))),
              S_OK)
        << m_text;
    // The answer brought another hash, yet the record keeps the old one; the command succeeds all
    // the same.
    EXPECT_EQ(Records(), before);
    EXPECT_TRUE(Contains(m_text, "cadid=\"ca\"")) << m_text;
    EXPECT_FALSE(Contains(m_text, "macroceStamp")) << m_text;
}

TEST_F(RecognitionHandlerTest, ObjectDetailsPollsTheJobAndAFinalFailureFails) {
    struct Case {
        const char* name;
        std::string final;
        bool succeeds;
    };
    const Case cases[] = {
        {"success", Envelope("StateSuccessful", AnswerObject("ca", "pa", kMd5A)), true},
        {"failed job", Envelope("StateFailed", ""), false},
    };
    for (const auto& c : cases) {
        // Routes by URL: a status poll gets the final envelope, anything else gets an intermediate
        // state with job "J1". The handler therefore has to poll to learn the outcome.
        ScopedFakeTransport fake(
            [&](const FakeSeenRequest& seen, std::size_t, TAVPLMCSATransportAnswer& answer) {
                answer.status = 200;
                answer.body = Contains(seen.url, "/plmcsa/status/")
                                  ? c.final
                                  : "<response cname=\"cadobjdetails\" result=\"success\" "
                                    "state=\"StateSuccessfulIntermediate\" jobid=\"J1\"/>";
                return S_OK;
            });
        // No record is written in this test, so a.prt is recognised as "new", and that status must
        // be in the body sent with the first request.
        const HRESULT hr = Run<TAVXPLMCSACadObjDetailsCmdHdlr>(
            "cadobjdetails", Request(Object("ca", "a.prt", "phid=\"pa\"")));
        EXPECT_EQ(SUCCEEDED(hr), c.succeeds) << c.name << " " << m_text;
        // At least the command and one poll; more polls are allowed.
        ASSERT_GE(fake->Count(), 2u) << c.name;
        EXPECT_TRUE(Contains(fake->Seen()[0].url, "/plmcsa/command/handleZUvuObjDetailsCommand"));
        // The platform sees the objects as recognised.
        EXPECT_TRUE(Contains(fake->Seen()[0].Value("__body"), "status=\"new\"")) << c.name;
        EXPECT_EQ(m_text, TestTempDir::ReadText(m_dir.Path("Response.xml"))) << c.name;
    }
}

TEST_F(RecognitionHandlerTest, LockRecognisesOnlyWhenAskedAndSendsItsOwnTransaction) {
    struct Case {
        std::string attributes;
        bool recognised;
        std::string version;
    };
    // The switch is read without regard to case, and a word other than "true", such as "yes",
    // leaves it off.
    const Case cases[] = {
        {"version=\"2\"", false, "2"},
        {"version=\"2\" checkconcurrenteng=\"TRUE\"", true, "2"},
        {"version=\"2\" checkconcurrenteng=\"true\"", true, "2"},
        {"version=\"2\" checkconcurrenteng=\"yes\"", false, "2"},
        {"checkconcurrenteng=\"true\"", false, ""}, // no version: the check is not read
    };
    // Empty at first; from the second case on, each transaction is compared with the one just
    // before it.
    std::string previousTransaction;
    for (const auto& c : cases) {
        ScopedFakeTransport fake(FakeTransport::Always(Envelope("StateSuccessful", "")));
        ASSERT_EQ(Run<TAVXPLMCSALockUnlockExCmdHdlr>(
                      "lockunlockEx", Request(Object("ca", "a.prt", "phid=\"pa\""), c.attributes)),
                  S_OK)
            << c.attributes;
        ASSERT_EQ(fake->Count(), 1u);
        const FakeSeenRequest sent = fake->Seen()[0];
        EXPECT_TRUE(Contains(sent.url, "/plmcsa/command/handleXLockUnlockExCommand"));
        // Compared in both directions: statuses must be in the body when recognition was asked for
        // and must be absent otherwise.
        EXPECT_EQ(Contains(sent.Value("__body"), "status=\""), c.recognised) << c.attributes;
        EXPECT_EQ(sent.Value("version"), c.version) << c.attributes;
        // Value gives an empty text both for an empty part and for none, so the part itself is
        // looked up: without a version in the request no such part may be sent.
        EXPECT_EQ(sent.Part("version") != nullptr, !c.version.empty()) << c.attributes;
        EXPECT_FALSE(sent.Value("TransactionUID").empty());
        EXPECT_NE(sent.Value("TransactionUID"), previousTransaction);
        previousTransaction = sent.Value("TransactionUID");
    }
    // A lock the platform refuses is a failure, with the platform's answer as the response.
    ScopedFakeTransport fake(FakeTransport::Always(
        "<response cname=\"lockunlockEx\" result=\"failure\" state=\"StateFailed\"><error "
        "code=\"OBJECT_LOCKED\"><![CDATA[locked by multi]]></error></response>"));
    EXPECT_EQ(Run<TAVXPLMCSALockUnlockExCmdHdlr>("lockunlockEx",
                                                 Request(Object("ca", "a.prt"), "version=\"2\"")),
              E_FAIL);
    EXPECT_TRUE(Contains(m_text, "OBJECT_LOCKED")) << m_text;
}

TEST_F(RecognitionHandlerTest, WithoutRecognitionNothingIsSentAndTheCommandFails) {
    // No integration: the recognition handler cannot be had.
    TAVPLMCSAClientSettings settings;
    // The integration name is left out, and initialising again replaces the settings made in
    // SetUp.
    settings.serverUrl = "http://plm.example:8080/enovia";
    settings.jobTimeoutSeconds = 1;
    m_context->Initialize(settings);
    WriteRecord("ca", "a.prt", "pa", kMd5A);
    const auto records = Records();
    ScopedFakeTransport fake(FakeTransport::Always(Envelope("StateSuccessful", "")));
    const std::string objects = Object("ca", "a.prt", "phid=\"pa\"");
    struct Case {
        const char* command;
        std::function<HRESULT()> run;
    };
    // Each handler type needs its own instance of the Run template, so the calls are wrapped in
    // functions of one type to fit into a table.
    const Case cases[] = {
        {"getlocalmodificationstatus",
         [&] {
             return Run<TAVXPLMCSAGetLocalModStatusCmdHdlr>("getlocalmodificationstatus",
                                                            Request(objects));
         }},
        {"synclocalrecognition",
         [&] {
             return Run<TAVXPLMCSASyncLocalRecognizationCmdHdlr>("synclocalrecognition",
                                                                 Request(objects));
         }},
        {"cadobjdetails",
         [&] { return Run<TAVXPLMCSACadObjDetailsCmdHdlr>("cadobjdetails", Request(objects)); }},
        {"lockunlockEx",
         [&] {
             // Both attributes are needed here. Without them the lock command skips recognition
             // and would reach the server.
             return Run<TAVXPLMCSALockUnlockExCmdHdlr>(
                 "lockunlockEx", Request(objects, "version=\"1\" checkconcurrenteng=\"true\""));
         }},
    };
    for (const auto& c : cases) {
        // This call refreshes m_text, so it has to come before the checks on the text.
        EXPECT_TRUE(FAILED(c.run())) << c.command;
        EXPECT_TRUE(Contains(m_text, "result=\"failure\"")) << c.command << ": " << m_text;
        EXPECT_FALSE(Contains(m_text, "status=\"")) << c.command << ": no stale statuses";
        EXPECT_EQ(TestTempDir::ReadText(m_dir.Path("Response.xml")), m_text) << c.command;
    }
    EXPECT_EQ(fake->Count(), 0u) << "nothing reaches the server";
    EXPECT_EQ(Records(), records);
}
