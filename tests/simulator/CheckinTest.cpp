/*
 * Drives a simulated PLM server through check-ins over HTTP and compares what it answers and what
 * its state page shows with files made on disc. A check-in asks for tickets, uploads the bytes to
 * the file server, registers metadata to get PHIDs, and commits with the receipt page and MD5s;
 * the transaction id ties these steps together. The fixture has a helper for each step and
 * checkin() chains them, so a test can run the whole path or leave out, repeat or spoil one step.
 * Each test starts with a reset and a login, since objects, pending entries, uploads and settings
 * live in the simulator and not in the fixture. The last tests read the results back through the
 * expand command.
 */
#include "SimTest.h"
#include "support/TestMd5.h"

#include <zip.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <random>

namespace {

// The cadid joins the file's entries in the ticket, metadata and commit requests. The bare name is
// what the file server sees and what its MD5 is listed under.
struct LocalFile {
    std::string cadid;
    std::string name;
    std::filesystem::path path;
};

// The value of the hidden input `name` in an FCS receipt page.
std::string hiddenValue(const std::string& page, const std::string& name) {
    // The match is on the exact text, so attribute order and single quotes matter: for
    // "md5:empty.prt" the key is name='md5:empty.prt' value=' and the value starts right after it.
    // A missing input gives an empty string, which callers can't tell from an empty value.
    const std::string key = "name='" + name + "' value='";
    const auto at = page.find(key);
    if (at == std::string::npos) {
        return {};
    }
    const auto start = at + key.size();
    // The length is the distance to the closing quote. Without one, npos makes the length huge and
    // substr stops at the end of the page.
    return page.substr(start, page.find('\'', start) - start);
}

// Holds the helpers for the steps of a check-in and a private folder for the files. A test that
// goes step by step must pass the same uid to tickets(), metadata() and commit(), or the commit
// would name a transaction that has none of the earlier work.
class CheckinTest : public SimTest {
protected:
    // Most check-in tests need none of the demo objects; an empty reset is quicker.
    virtual bool seeded() const { return false; }

    // seeded() is asked here and not in a constructor, because a virtual call reaches the derived
    // override only once the object is fully built. The login comes after the reset, the order the
    // expand test also follows when it resets midway. A failed ASSERT here keeps the test body
    // from running.
    void SetUp() override {
        ASSERT_TRUE(sim_);
        client_ = std::make_unique<SimClient>(port());
        const auto reset = client().post(seeded() ? "/sim/reset?seed=demo" : "/sim/reset", "");
        ASSERT_EQ(reset.status, 200) << reset.body;
        ASSERT_TRUE(client().login("demo", "demo"));
        // The process id separates test programs running side by side, and the clock separates the
        // tests within one program.
        folder_ = std::filesystem::temp_directory_path() /
                  ("sim-checkin-" + std::to_string(::getpid()) + "-" +
                   std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override {
        // With an error code the removal doesn't throw, so a file that can't be deleted doesn't
        // fail a test that has passed.
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    LocalFile makeFile(const std::string& cadid, const std::string& name, std::size_t size,
                       unsigned seed = 1) {
        // A second file of the same name replaces the first on disc. The recheck-in of gear.prt
        // relies on that, and an MD5 of the earlier content must therefore be taken before the
        // second call.
        const auto path = folder_ / name;
        std::ofstream out(path, std::ios::binary);
        // One random block, written again and again with its number in front, so that a large
        // file is quick to make and still differs from block to block.
        std::mt19937 random(seed);
        // A block is 65536 bytes. A file of 200000 bytes is three full blocks (196608 bytes) and
        // 3392 bytes of a fourth; a size of 0 skips the loop and leaves an empty file.
        std::vector<char> block(1 << 16);
        for (auto& c : block) {
            c = static_cast<char>(random());
        }
        std::size_t left = size;
        for (std::uint32_t index = 0; left > 0; ++index) {
            // The number replaces the first four bytes of the block. The first block has number 0,
            // so files of up to four bytes hold only zeros whatever the seed, and the seed shows
            // from the fifth byte on.
            std::memcpy(block.data(), &index, sizeof index);
            const std::size_t n = std::min(left, block.size());
            out.write(block.data(), static_cast<std::streamsize>(n));
            left -= n;
        }
        // The stream is closed when the function returns, so callers can read the size and the
        // content of the file at once.
        return {cadid, name, path};
    }

    // A made-up client path. It is sent as text and expected back unchanged in the ticket answer;
    // the bytes are read from LocalFile::path.
    static std::string windowsPath(const LocalFile& f) { return "C:\\work\\cad\\" + f.name; }

    // The commanddata JSON of the ticket answer.
    nlohmann::json tickets(const std::vector<LocalFile>& files, const std::string& uid = "TX-1") {
        // One entry per file, in the order given, which the location's lists are expected to keep.
        // Count and size go as strings, and the size is read from the disc so that it matches what
        // upload() sends.
        auto input = nlohmann::json::array();
        for (const auto& f : files) {
            input.push_back(
                {{"cadid", f.cadid},
                 {"cadType", "Part"},
                 {"bustype", "Part"},
                 {"streamKind", ""},
                 {"format", ""},
                 {"cadOrigin", ""},
                 {"fileNamePath", windowsPath(f)},
                 {"count", "1"},
                 {"fileSizeInBytes", std::to_string(std::filesystem::file_size(f.path))}});
        }
        const auto answer = client().command("getMultipleTicketsForCheckin", ticketParams(uid),
                                             nlohmann::json{{"input", input}}.dump(), "JSON");
        // EXPECT and not ASSERT, because ASSERT needs a function that returns void. The helper
        // goes on after a failure, and the default "{}" below keeps a missing commanddata element
        // from throwing in the JSON parser.
        EXPECT_EQ(answer.status, 200);
        auto doc = parse(answer.body);
        EXPECT_EQ(attr(*doc, "result"), "success") << answer.body;
        EXPECT_EQ(attr(*doc, "format"), "JSON");
        return nlohmann::json::parse(
            doc->document_element().child("commanddata").text().as_string("{}"));
    }

    static SimClient::Params ticketParams(const std::string& uid) {
        return {{"Accept-Language", "en"}, {"ClientMachineName", "ws1"},
                {"IsOSWindows", "true"},   {"IntegrationName", "KESTREL"},
                {"TransactionUID", uid},   {"version", ""},
                {"IsUseZipOn", "false"},   {"Command", "getMultipleTicketsForCheckin"}};
    }

    // An entry of TicketInfo is an object whose key the tests don't need, so its first value is
    // taken whatever the key is. With split tickets this sees just the first of them; such tests
    // index TicketInfo themselves.
    static nlohmann::json firstLocation(const nlohmann::json& answer) {
        return answer["response"][0]["TicketInfo"][0].begin().value();
    }

    // Streams the files from disc as parts "file" after the ticket part.
    SimClient::Answer upload(const std::string& ticket, const std::vector<LocalFile>& files,
                             const std::vector<std::string>& names = {}) {
        // A fresh client that has none of client()'s login, so the ticket part is what the upload
        // has to show for itself.
        httplib::Client http("127.0.0.1", port());
        http.set_read_timeout(10, 0);
        http.set_write_timeout(10, 0);
        httplib::MultipartFormDataItems items = {{"__fcs__jobTicket", ticket, "", "text/plain"}};
        httplib::MultipartFormDataProviderItems providers;
        // names replaces the announced file names by position, and files beyond its end keep their
        // own. That lets a test send good bytes under a name the ticket doesn't cover.
        for (std::size_t i = 0; i < files.size(); ++i) {
            // The provider is called during the Post, after this loop pass has ended, and is
            // stored in a copyable function object. A stream can't be copied, so the lambda shares
            // ownership of it.
            auto in = std::make_shared<std::ifstream>(files[i].path, std::ios::binary);
            providers.push_back(
                {"file",
                 [in](std::size_t, httplib::DataSink& sink) {
                     // A read that comes up short sets the stream's failure state, which ends the
                     // part. A file of 3000 bytes is written and finished in one call. One of 20
                     // MiB fills the buffer exactly 320 times, so a 321st call reads nothing and
                     // just calls done(). An empty file skips the write and finishes at once.
                     std::vector<char> buffer(1 << 16);
                     in->read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
                     const auto got = static_cast<std::size_t>(in->gcount());
                     if (got > 0) {
                         sink.write(buffer.data(), got);
                     }
                     if (!*in) {
                         sink.done();
                     }
                     return true;
                 },
                 i < names.size() ? names[i] : files[i].name, "application/octet-stream"});
        }
        const auto result = http.Post("/fcs/upload", {}, items, providers);
        SimClient::Answer out;
        // Without an HTTP answer the status keeps its initial value, which the fault test expects
        // to be -1 for a dropped connection. A refusal by the server is an ordinary answer and
        // goes on below.
        if (!result) {
            out.error = result.error();
            return out;
        }
        out.status = result->status;
        out.body = result->body;
        return out;
    }

    // The object name is the file name up to its last dot: "housing.prt" gives "housing", which
    // the commit test looks for later. Values are put in unescaped, so an apostrophe in a cadid is
    // fine inside the double quotes, while &, < or a double quote would break the XML.
    std::string checkinXml(const std::vector<LocalFile>& files) {
        std::string xml = "<request cname=\"checkinEx\" version=\"9.0\"><command>checkin</command>"
                          "<cadobjectlist>";
        for (const auto& f : files) {
            xml += "<cadobject cadid=\"" + f.cadid + "\" selected=\"true\" type=\"Part\" name=\"" +
                   f.name.substr(0, f.name.rfind('.')) + "\" filename=\"" + f.name +
                   "\" dirname=\"C:\\work\\cad\" bustype=\"Part\" cadorigin=\"KESTREL\" "
                   "hashcode=\"\"/>";
        }
        return xml + "</cadobjectlist></request>";
    }

    // Shared by the metadata and the commit request. The uid has to be the one the tickets were
    // asked with, and commit() adds one more parameter of its own.
    static SimClient::Params metadataParams(const std::string& uid, const std::string& command) {
        return {{"TransactionUID", uid},
                {"TransactionStatus", "Continue"},
                {"FileName", "checkinfiles.xml"},
                {"Command", command}};
    }

    // Polls a job to its end (at most 20 polls) and returns the final envelope.
    std::unique_ptr<pugi::xml_document> finish(const SimClient::Answer& started) {
        // A command that answers a final state at once is returned without polling. Each poll
        // takes the job id from the latest envelope. If the polls run out, the intermediate
        // envelope is returned, and the caller's check of the state fails instead of the test
        // hanging.
        auto doc = parse(started.body);
        for (int i = 0; i < 20 && attr(*doc, "state") == "StateSuccessfulIntermediate"; ++i) {
            doc = parse(client().poll(attr(*doc, "jobid")).body);
        }
        return doc;
    }

    // cadid -> PHID from the metadata job.
    std::map<std::string, std::string> metadata(const std::vector<LocalFile>& files,
                                                const std::string& uid) {
        // Expects success at each stage, so tests that want a refused or failing job start the
        // command themselves and call finish().
        const auto started =
            client().command("handleXCheckinExCommand",
                             metadataParams(uid, "handleXCheckinExCommand"), checkinXml(files));
        EXPECT_EQ(attr(*parse(started.body), "state"), "StateSuccessfulIntermediate");
        const auto doc = finish(started);
        EXPECT_EQ(attr(*doc, "state"), "StateSuccessful");
        EXPECT_EQ(attr(*doc, "format"), "JSON");
        const auto json = nlohmann::json::parse(
            doc->document_element().child("commanddata").text().as_string("{}"));
        std::map<std::string, std::string> out;
        // CADNODEINFO is a list of objects keyed by cadid. Both levels are walked, so it doesn't
        // matter how the ids are spread over the nodes.
        for (const auto& node : json["response"][0]["CADNODEINFO"]) {
            for (const auto& [cadid, info] : node.items()) {
                out[cadid] = info["PHID"].get<std::string>();
                EXPECT_EQ(info["TYPE"], "Part");
            }
        }
        return out;
    }

    // CVID takes the PHID that metadata() returned, and the file names are the bare name the
    // upload used. These tie the metadata and the uploaded file to one cadid.
    static nlohmann::json commitRecord(const LocalFile& f, const std::string& phid) {
        return {{"QVTYPE", "Part"},   {"CVID", phid},         {"STORE", "STORE"},
                {"FILENAME", f.name}, {"QVFILENAME", f.name}, {"FILENAMEWITHPATH", windowsPath(f)},
                {"HASHCODE", ""},     {"CADID", f.cadid},     {"CADTYPE", "Part"}};
    }

    // Builds the value for one location: first the list of records, then a receipt entry made of
    // the upload page, the location name and a map from cadid to MD5. The at() calls throw when a
    // file has no PHID or MD5, so an incomplete map stops the test before anything is sent.
    static std::string commitBody(const std::vector<LocalFile>& files,
                                  const std::map<std::string, std::string>& phids,
                                  const std::string& uploadText,
                                  const std::map<std::string, std::string>& md5s) {
        auto records = nlohmann::json::array();
        auto map = nlohmann::json::object();
        for (const auto& f : files) {
            records.push_back(commitRecord(f, phids.at(f.cadid)));
            map[f.cadid] = md5s.at(f.cadid);
        }
        // Braces alone become a JSON object when each element is a pair led by a string. The lists
        // are therefore spelled with json::array, so that their shape doesn't depend on what they
        // hold.
        return nlohmann::json{
            {"input",
             nlohmann::json::array(
                 {{{"KEY_LOCATIONTOOBJINFO",
                    {{"SIMFCS",
                      nlohmann::json::array(
                          {records, nlohmann::json::array({uploadText, "SIMFCS", map})})}}}}})}}
            .dump();
    }

    // Takes the body as text, so a test can send an empty object or a hand-made location instead
    // of the output of commitBody().
    std::unique_ptr<pugi::xml_document> commit(const std::string& uid, const std::string& body) {
        auto params = metadataParams(uid, "handleCheckinExCommitCommand");
        params.emplace_back("commandnode", "checkin");
        return finish(client().command("handleCheckinExCommitCommand", params, body, "json"));
    }

    // A whole check-in of `files`; returns the final commit envelope.
    std::unique_ptr<pugi::xml_document> checkin(const std::vector<LocalFile>& files,
                                                const std::string& uid, bool spoilMd5 = false) {
        // Uses the first location only, so all the files must be on one ticket. Here the upload
        // comes before the metadata; the merged-location test does it the other way round and
        // expects that to work too.
        const auto location = firstLocation(tickets(files, uid));
        const auto uploaded = upload(location["locationTicketInfo"], files);
        EXPECT_EQ(uploaded.status, 200) << uploaded.body;
        std::map<std::string, std::string> md5s;
        for (const auto& f : files) {
            // The MD5s are taken from the receipt page and not from the local files, as the commit
            // hands back what the file server reported. An upload that lists no MD5 for a file
            // leaves an empty string here.
            md5s[f.cadid] = hiddenValue(uploaded.body, "md5:" + f.name);
        }
        if (spoilMd5) {
            // Replaces the MD5 of the first file by 32 zeros, which has the right length but not
            // the value of the content. files must not be empty here.
            md5s[files.front().cadid] = std::string(32, '0');
        }
        const auto phids = metadata(files, uid);
        return commit(uid, commitBody(files, phids, uploaded.body, md5s));
    }

    nlohmann::json objectOf(const std::string& cadid) {
        // One snapshot is kept for the whole loop, so the elements outlive the expression that
        // fetched them. An unknown cadid gives JSON null, which tests check with is_null() or
        // is_object().
        const auto now = state();
        for (const auto& o : now["objects"]) {
            if (o["cadid"] == cadid) {
                return o;
            }
        }
        return nullptr;
    }

    // Set by SetUp and deleted with its content by TearDown. The test files and the zip archive
    // are all made in it.
    std::filesystem::path folder_;
};

// Check-ins that touch the demo objects.
class CheckinSeededTest : public CheckinTest {
protected:
    // Makes the base SetUp reset with the demo seed, so the KESTREL objects exist before the test
    // body starts.
    bool seeded() const override { return true; }
};

} // namespace

// The lists of a location run in parallel: position 0 of names, paths and cadids belongs to
// alpha.prt, position 1 to beta.prt. Comparing whole arrays checks the order along with the
// content.
TEST_F(CheckinTest, TicketAnswerListsEveryFileInOneLocation) {
    const auto a = makeFile("NEW-1", "alpha.prt", 1000);
    const auto b = makeFile("NEW-2", "beta.prt", 2000);
    const auto answer = tickets({a, b});
    ASSERT_EQ(answer["response"].size(), 1u);
    EXPECT_TRUE(answer["response"][0]["sessionTimeout"].is_string());
    ASSERT_EQ(answer["response"][0]["TicketInfo"].size(), 1u);
    const auto location = firstLocation(answer);
    EXPECT_EQ(location["locationName"], "SIMFCS");
    EXPECT_EQ(location["storeName"], "STORE");
    EXPECT_EQ(location["locationURL"],
              "http://127.0.0.1:" + std::to_string(port()) + "/fcs/upload");
    EXPECT_EQ(location["locationQvFilesList"], nlohmann::json::array({"alpha.prt", "beta.prt"}));
    EXPECT_EQ(location["locationFilesList"],
              nlohmann::json::array({windowsPath(a), windowsPath(b)}));
    EXPECT_EQ(location["cadIdList"], nlohmann::json::array({"NEW-1", "NEW-2"}));
    EXPECT_EQ(location["locationFileFormatsList"].size(), 2u);
    EXPECT_FALSE(location["locationTicketInfo"].get<std::string>().empty());
}

// A split of 1 puts one file on each ticket, so two files give two TicketInfo entries. They name
// the same location but carry different tickets.
TEST_F(CheckinTest, TicketSplitGivesSeveralTicketsOfOneLocation) {
    ASSERT_EQ(client().post("/sim/config", R"({"ticket_split":1})").status, 200);
    const auto answer = tickets({makeFile("NEW-1", "a.prt", 10), makeFile("NEW-2", "b.prt", 10)});
    const auto& info = answer["response"][0]["TicketInfo"];
    ASSERT_EQ(info.size(), 2u);
    EXPECT_EQ(info[0].begin().value()["locationName"], info[1].begin().value()["locationName"]);
    EXPECT_NE(info[0].begin().value()["locationTicketInfo"],
              info[1].begin().value()["locationTicketInfo"]);
}

// The sizes take the upload provider through its cases: less than one buffer, exactly 320 buffers,
// and no bytes at all.
TEST_F(CheckinTest, StreamedUploadAnswersTheMd5OfEveryFile) {
    const std::vector<LocalFile> files = {makeFile("NEW-1", "small.prt", 3000, 1),
                                          makeFile("NEW-2", "big.prt", 20 * 1024 * 1024, 2),
                                          makeFile("NEW-3", "empty.prt", 0, 3)};
    const auto location = firstLocation(tickets(files));
    const auto answer = upload(location["locationTicketInfo"], files);
    ASSERT_EQ(answer.status, 200) << answer.body;
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_TRUE(hiddenValue(answer.body, "__fcs__jobReceipt").rfind("RCPT-", 0) == 0);
    for (const auto& f : files) {
        EXPECT_EQ(hiddenValue(answer.body, "md5:" + f.name), TestMd5::OfFile(f.path)) << f.name;
    }
    EXPECT_EQ(hiddenValue(answer.body, "md5:empty.prt"), TestMd5::OfText(""));
    const auto uploads = state()["uploads"];
    ASSERT_EQ(uploads.size(), 3u);
    for (const auto& u : uploads) {
        if (u["storedname"] == "big.prt") {
            EXPECT_EQ(u["size"], 20 * 1024 * 1024);
        }
    }
}

// One ticket serves all the tries but the first, and the last of them succeeds, so refused uploads
// must not use it up. Names with a path separator are expected to give 400, a plain name that
// isn't on the ticket 403. The ticket was asked with count "1"; the visualization test asks with
// "2" and expects one extra file to be taken.
TEST_F(CheckinTest, UploadRefusesBadTicketsAndNames) {
    const auto f = makeFile("NEW-1", "part.prt", 100);
    EXPECT_EQ(upload("FCS-nonsense", {f}).status, 403);
    const auto ticket = firstLocation(tickets({f}))["locationTicketInfo"].get<std::string>();
    EXPECT_EQ(upload(ticket, {f}, {"../part.prt"}).status, 400);
    EXPECT_EQ(upload(ticket, {f}, {"sub\\part.prt"}).status, 400);
    EXPECT_EQ(upload(ticket, {f}, {"other.prt"}).status, 403);
    EXPECT_EQ(upload(ticket, {f}).status, 200);
    // Nothing of the refused uploads is left in the vault.
    const auto after = state();
    for (const auto& v : after["vault"]) {
        const std::string name = v["name"];
        EXPECT_EQ(name.find("other.prt"), std::string::npos);
    }

    // With an expiry of 0 ms, a ticket drawn after this setting is out of date when it is used. An
    // unknown ticket gives 403 as well, so the text is checked to tell the two apart.
    ASSERT_EQ(client().post("/sim/config", R"({"ticket_expiry_ms":0})").status, 200);
    const auto expired = firstLocation(tickets({f}, "TX-2"))["locationTicketInfo"];
    const auto refused = upload(expired, {f});
    EXPECT_EQ(refused.status, 403);
    EXPECT_NE(refused.body.find("expired"), std::string::npos);
}

// The files travel in one part called "zip" instead of several called "file". The entry names are
// those on the ticket, and the receipt must list an MD5 for each unpacked entry, not for the
// archive.
TEST_F(CheckinTest, ZipPartIsUnpacked) {
    const std::vector<LocalFile> files = {makeFile("NEW-1", "z1.prt", 5000, 4),
                                          makeFile("NEW-2", "z2.prt", 7000, 5)};
    const auto ticket = firstLocation(tickets(files))["locationTicketInfo"].get<std::string>();
    const auto zipPath = folder_ / "files.zip";
    int error = 0;
    zip_t* archive = zip_open(zipPath.string().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr);
    for (const auto& f : files) {
        // The length -1 means up to the end of the file. libzip reads the source when the archive
        // is closed, so the files must stay in place until then, and once added the source belongs
        // to the archive.
        zip_source_t* source = zip_source_file(archive, f.path.string().c_str(), 0, -1);
        ASSERT_GE(zip_file_add(archive, f.name.c_str(), source, ZIP_FL_OVERWRITE), 0);
    }
    // The close is what writes the archive to disc, so it has to come before the file is read
    // back.
    ASSERT_EQ(zip_close(archive), 0);
    std::ifstream in(zipPath, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    httplib::Client http("127.0.0.1", port());
    const auto result =
        http.Post("/fcs/upload",
                  httplib::MultipartFormDataItems{{"__fcs__jobTicket", ticket, "", "text/plain"},
                                                  {"zip", bytes, "files.zip", "application/zip"}});
    ASSERT_TRUE(result);
    ASSERT_EQ(result->status, 200) << result->body;
    for (const auto& f : files) {
        EXPECT_EQ(hiddenValue(result->body, "md5:" + f.name), TestMd5::OfFile(f.path));
    }
}

// An object that exists keeps its PHID, while a new cadid gets a fresh one of 32 characters. Both
// are counted as pending, since neither has been committed.
TEST_F(CheckinSeededTest, MetadataKeepsPhidsOfExistingObjects) {
    const auto existing = objectOf("KESTREL-000002");
    ASSERT_TRUE(existing.is_object());
    const auto phids =
        metadata({makeFile("KESTREL-000002", "x.prt", 10), makeFile("NEW-9", "y.prt", 10)}, "TX-M");
    EXPECT_EQ(phids.at("KESTREL-000002"), existing["phid"]);
    EXPECT_EQ(phids.at("NEW-9").size(), 32u);
    EXPECT_NE(phids.at("NEW-9"), existing["phid"]);
    const auto pending = state()["pending"];
    EXPECT_EQ(pending.size(), 2u);
}

TEST_F(CheckinSeededTest, MetadataRefusesObjectsLockedByOthers) {
    // Looks for an object locked by "multi" in the demo data instead of naming one. The fixture is
    // logged in as "demo", so that lock belongs to someone else; the ASSERT stops the test if the
    // data has no such object.
    std::string locked;
    const auto now = state();
    for (const auto& o : now["objects"]) {
        if (o["lockedby"] == "multi") {
            locked = o["cadid"];
            break;
        }
    }
    ASSERT_FALSE(locked.empty());
    // metadata() expects the job to succeed, so the command is started directly. The refusal is
    // read from the job's final envelope.
    const auto doc = finish(client().command("handleXCheckinExCommand",
                                             metadataParams("TX-L", "handleXCheckinExCommand"),
                                             checkinXml({makeFile(locked, "l.prt", 10)})));
    EXPECT_EQ(attr(*doc, "state"), "StateFailed");
    EXPECT_STREQ(doc->document_element().child("error").attribute("code").value(), "OBJECT_LOCKED");
}

TEST_F(CheckinTest, CommitCreatesVersionsAndRecheckinAddsOne) {
    const auto small = makeFile("NEW-1", "gear.prt", 4096, 7);
    const auto big = makeFile("NEW-2", "housing.prt", 3 * 1024 * 1024, 8);
    auto doc = checkin({small, big}, "TX-A");
    ASSERT_EQ(attr(*doc, "state"), "StateSuccessful")
        << doc->document_element().child("error").text().as_string();
    auto object = objectOf("NEW-2");
    ASSERT_TRUE(object.is_object());
    EXPECT_EQ(object["version"], 1);
    EXPECT_EQ(object["size"], 3 * 1024 * 1024);
    EXPECT_EQ(object["md5"], TestMd5::OfFile(big.path));
    EXPECT_EQ(object["name"], "housing");
    // The object names its vault file, and the loop looks that name up in the vault list. This
    // checks that the bytes were stored and not just recorded on the object.
    const std::string vaultFile = object["vaultfile"];
    bool inVault = false;
    const auto now = state();
    for (const auto& v : now["vault"]) {
        if (v["name"] == vaultFile) {
            inVault = true;
            EXPECT_EQ(v["size"], 3 * 1024 * 1024);
        }
    }
    EXPECT_TRUE(inVault);
    // A commit must use up what the transaction gathered: neither the metadata nor the uploads may
    // be left over.
    EXPECT_TRUE(state()["pending"].empty());
    EXPECT_TRUE(state()["uploads"].empty());

    // Same cadid and file name, but another size and seed, so the MD5 changes and version 2 can't
    // pass with the content of version 1.
    const auto changed = makeFile("NEW-1", "gear.prt", 5000, 9);
    doc = checkin({changed}, "TX-B");
    ASSERT_EQ(attr(*doc, "state"), "StateSuccessful");
    object = objectOf("NEW-1");
    EXPECT_EQ(object["version"], 2);
    EXPECT_EQ(object["size"], 5000);
    EXPECT_EQ(object["md5"], TestMd5::OfFile(changed.path));
    // Counts the entries for NEW-1 and not the highest number: 2 means that version 1 is still
    // listed beside version 2.
    int versions = 0;
    const auto later = state();
    for (const auto& v : later["versions"]) {
        versions += v["cadid"] == "NEW-1" ? 1 : 0;
    }
    EXPECT_EQ(versions, 2);
}

// The new version replaces the file name and the MD5, but the PHID stays, so references to the
// object by PHID remain valid.
TEST_F(CheckinSeededTest, CheckinOfADemoObjectMakesVersionTwo) {
    const auto before = objectOf("KESTREL-000003");
    EXPECT_EQ(before["version"], 1);
    const auto f = makeFile("KESTREL-000003", "seeded.prt", 300, 10);
    const auto doc = checkin({f}, "TX-C");
    ASSERT_EQ(attr(*doc, "state"), "StateSuccessful");
    const auto after = objectOf("KESTREL-000003");
    EXPECT_EQ(after["version"], 2);
    EXPECT_EQ(after["phid"], before["phid"]);
    EXPECT_EQ(after["md5"], TestMd5::OfFile(f.path));
    EXPECT_EQ(after["filename"], "seeded.prt");
}

// The true at the end spoils the MD5 while the upload itself is good, so the commit is where the
// difference has to show. The new object must not appear, although its metadata was accepted.
TEST_F(CheckinTest, CommitWithWrongMd5Fails) {
    const auto doc = checkin({makeFile("NEW-1", "bad.prt", 1234)}, "TX-W", true);
    EXPECT_EQ(attr(*doc, "state"), "StateFailed");
    EXPECT_STREQ(doc->document_element().child("error").attribute("code").value(), "MD5_MISMATCH");
    EXPECT_TRUE(objectOf("NEW-1").is_null());
}

TEST_F(CheckinTest, CommitWithoutUploadFails) {
    const auto f = makeFile("NEW-1", "never.prt", 100);
    // The answer isn't needed; the call goes through the ticket step so that the upload is the one
    // step left out. The MD5 sent below is right for the file, so it can't be the cause of the
    // failure.
    tickets({f}, "TX-N");
    const auto phids = metadata({f}, "TX-N");
    const auto doc = commit("TX-N", commitBody({f}, phids, "<html>no receipt</html>",
                                               {{"NEW-1", TestMd5::OfFile(f.path)}}));
    EXPECT_EQ(attr(*doc, "state"), "StateFailed");
    EXPECT_STREQ(doc->document_element().child("error").attribute("code").value(),
                 "UPLOAD_MISSING");
}

TEST_F(CheckinTest, CommitWithoutFilesAndDoServiceAnswer) {
    ASSERT_EQ(client().post("/sim/config", R"({"commit_do_jobs":true})").status, 200);
    const auto f = makeFile("NEW-7", "nofile.prt", 1);
    metadata({f}, "TX-E");
    // The empty object holds no file records. NEW-7 still gets version 1 from the metadata of the
    // same transaction.
    const auto doc = commit("TX-E", "{}");
    ASSERT_EQ(attr(*doc, "state"), "StateSuccessful");
    const auto info = doc->document_element().child("info");
    // The job result is JSON inside a CDATA section, so it is read from the child node. The ASSERT
    // keeps other content from reaching the JSON parser.
    ASSERT_EQ(info.first_child().type(), pugi::node_cdata);
    const auto json = nlohmann::json::parse(info.first_child().value());
    EXPECT_EQ(json["response"][0]["KEY_JOBRESULTS"][0]["KEY_ISJOBCREATED"], "TRUE");
    EXPECT_EQ(objectOf("NEW-7")["version"], 1);
    // A second commit of the same transaction (a client whose answer was lost asks again)
    // answers the first one's result and makes no new version.
    const auto again = commit("TX-E", "{}");
    EXPECT_EQ(attr(*again, "state"), "StateSuccessful");
    EXPECT_STREQ(again->document_element()
                     .child("info")
                     .child("cadobjectlist")
                     .child("cadobject")
                     .attribute("version")
                     .value(),
                 "1");
    EXPECT_EQ(objectOf("NEW-7")["version"], 1);
}

TEST_F(CheckinTest, MergedLocationOfTwoTicketsCommits) {
    ASSERT_EQ(client().post("/sim/config", R"({"ticket_split":1})").status, 200);
    const std::vector<LocalFile> files = {makeFile("NEW-1", "m1.prt", 100, 1),
                                          makeFile("NEW-2", "m2.prt", 200, 2)};
    const auto answer = tickets(files, "TX-G");
    // Starts as a list holding one empty list, which collects the records of both files. The loop
    // then adds one receipt entry per ticket, so the location ends as [records, receipt of m1,
    // receipt of m2].
    auto merged = nlohmann::json::array({nlohmann::json::array()});
    const auto phids = metadata(files, "TX-G");
    for (std::size_t i = 0; i < 2; ++i) {
        // Ticket i covers files[i], because a split of 1 keeps the order of the request. Each file
        // goes up on its own ticket and brings a receipt page of its own.
        const auto location = answer["response"][0]["TicketInfo"][i].begin().value();
        const auto uploaded = upload(location["locationTicketInfo"], {files[i]});
        ASSERT_EQ(uploaded.status, 200);
        merged[0].push_back(commitRecord(files[i], phids.at(files[i].cadid)));
        merged.push_back(nlohmann::json::array(
            {uploaded.body,
             "SIMFCS",
             {{files[i].cadid, hiddenValue(uploaded.body, "md5:" + files[i].name)}}}));
    }
    const nlohmann::json body = {
        {"input", nlohmann::json::array({{{"KEY_LOCATIONTOOBJINFO", {{"SIMFCS", merged}}}}})}};
    const auto doc = commit("TX-G", body.dump());
    EXPECT_EQ(attr(*doc, "state"), "StateSuccessful");
    EXPECT_EQ(objectOf("NEW-2")["size"], 200);
}

// Each fault is set just before one upload and must be gone by the next, or the final delayed
// upload couldn't answer 200. The same ticket is used throughout, so failed tries must leave it
// usable.
TEST_F(CheckinTest, FcsUploadFaults) {
    const auto f = makeFile("NEW-1", "fault.prt", 200000);
    const auto ticket = firstLocation(tickets({f}))["locationTicketInfo"].get<std::string>();
    auto fault = [&](const std::string& json) {
        ASSERT_EQ(client().post("/sim/faults", json).status, 200);
    };
    fault(R"({"target":"fcs-upload","kind":"http500"})");
    EXPECT_EQ(upload(ticket, {f}).status, 500);
    fault(R"({"target":"fcs-upload","kind":"malformed"})");
    // The status is 200 but there is no receipt in the page, so a client has to look at the body
    // to notice this failure.
    const auto malformed = upload(ticket, {f});
    EXPECT_EQ(malformed.status, 200);
    EXPECT_TRUE(hiddenValue(malformed.body, "__fcs__jobReceipt").empty());
    fault(R"({"target":"fcs-upload","kind":"drop"})");
    const auto dropped = upload(ticket, {f});
    EXPECT_EQ(dropped.status, -1);
    fault(R"({"target":"fcs-upload","kind":"delay","delay_ms":300})");
    // Only the lower bound is checked, so a slow machine doesn't fail the test. The 300 ms are far
    // below the 10 seconds that upload() waits.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(upload(ticket, {f}).status, 200);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    // The four uploads all count, including the one whose connection was dropped without an
    // answer.
    EXPECT_EQ(state()["endpoints"]["fcs-upload"], 4);
}

TEST_F(CheckinTest, CommandFaultsApplyToCheckinCommands) {
    // Both faults are set in one request as a list, and each must wait for its own command. The
    // ticket command comes first although its fault is listed second.
    ASSERT_EQ(client()
                  .post("/sim/faults",
                        R"([{"target":"handleXCheckinExCommand","kind":"jobfail","polls":1},
                            {"target":"getMultipleTicketsForCheckin","kind":"http500"}])")
                  .status,
              200);
    const auto f = makeFile("NEW-1", "f.prt", 10);
    // Called directly because tickets() expects a 200. The request body can stay empty, as the
    // fault decides the answer.
    EXPECT_EQ(client()
                  .command("getMultipleTicketsForCheckin", ticketParams("TX-F"), R"({"input":[]})",
                           "JSON")
                  .status,
              500);
    const auto doc = finish(client().command("handleXCheckinExCommand",
                                             metadataParams("TX-F", "handleXCheckinExCommand"),
                                             checkinXml({f})));
    EXPECT_EQ(attr(*doc, "state"), "StateFailed");
}

// The visualization file isn't named in the ticket request. It shows only in the part's numbers:
// count "2" and 1200 bytes, which is 500 for body.prt and 700 for body.cgr.
TEST_F(CheckinTest, VisualizationFileRidesOnItsParentsTicket) {
    const auto part = makeFile("NEW-1", "body.prt", 500, 1);
    const auto visu = makeFile("NEW-1-V", "body.cgr", 700, 2);
    const nlohmann::json input = {
        {"input", nlohmann::json::array({{{"cadid", "NEW-1"},
                                          {"cadType", "Part"},
                                          {"bustype", "Part"},
                                          {"streamKind", ""},
                                          {"format", ""},
                                          {"cadOrigin", ""},
                                          {"fileNamePath", windowsPath(part)},
                                          {"count", "2"},
                                          {"fileSizeInBytes", "1200"}}})}};
    const auto answer = client().command("getMultipleTicketsForCheckin", ticketParams("TX-V"),
                                         input.dump(), "JSON");
    const auto json = nlohmann::json::parse(
        parse(answer.body)->document_element().child("commanddata").text().as_string("{}"));
    const std::string ticket = firstLocation(json)["locationTicketInfo"];
    // One file beyond the ticket's list is admitted, a second one is not.
    const auto third = makeFile("NEW-1-X", "other.cgr", 10, 3);
    EXPECT_EQ(upload(ticket, {part, visu, third}).status, 403);
    // The ticket must still work after the refused upload of three files. From here on the
    // visualization file is treated like the part, with its own cadid, PHID and MD5.
    const auto uploaded = upload(ticket, {part, visu});
    ASSERT_EQ(uploaded.status, 200) << uploaded.body;
    const auto phids = metadata({part, visu}, "TX-V");
    const auto doc = commit("TX-V", commitBody({part, visu}, phids, uploaded.body,
                                               {{"NEW-1", TestMd5::OfFile(part.path)},
                                                {"NEW-1-V", TestMd5::OfFile(visu.path)}}));
    ASSERT_EQ(attr(*doc, "state"), "StateSuccessful");
    EXPECT_EQ(objectOf("NEW-1-V")["size"], 700);
}

// The expand answers the objects and the structure as they are at the time: after a check-in
// that replaced the file of an assembly's child,
// after a lock, after a reset that dropped the structure and after a seed that made it again.
TEST_F(CheckinSeededTest, ExpandAnswersTheObjectsAsTheyAreNow) {
    // The defaulted comparison checks all five values at once, so a whole row or a whole answer
    // can be compared with an earlier one.
    struct Row {
        std::string cadid;
        std::string filename;
        std::string size;
        std::string hashcode;
        std::string lockedBy;
        bool operator==(const Row&) const = default;
    };
    // The objects of the expand of the first assembly, in the order answered; empty with the
    // answer's error code when it failed.
    auto expand = [&](std::string* failure = nullptr) {
        // The request names one assembly only, so any further rows come from the structure below
        // it.
        const auto doc =
            parse(client()
                      .command("handleCheckoutExCommandWithExpand", {},
                               R"(<request cname="checkoutEx"><cadobjectlist>)"
                               R"(<cadobject cadid="KESTREL-000001"/></cadobjectlist></request>)")
                      .body);
        std::vector<Row> rows;
        if (failure) {
            *failure = doc->document_element().child("error").attribute("code").value();
        }
        for (auto o :
             doc->document_element().child("info").child("cadobjectlist").children("cadobject")) {
            rows.push_back({o.attribute("cadid").value(), o.attribute("filename").value(),
                            o.attribute("authfilesize").value(), o.attribute("hashcode").value(),
                            o.attribute("lockedby").value()});
        }
        return rows;
    };
    // The order counts in this comparison, so a child that moved shows up as well as one that is
    // missing.
    auto cadids = [](const std::vector<Row>& rows) {
        std::vector<std::string> out;
        for (const auto& row : rows) {
            out.push_back(row.cadid);
        }
        return out;
    };
    auto rowOf = [](const std::vector<Row>& rows, const std::string& cadid) {
        for (const auto& row : rows) {
            if (row.cadid == cadid) {
                return row;
            }
        }
        // A cadid that isn't in the answer gives an empty row, and the comparison with the
        // expected values then fails.
        return Row{};
    };
    const std::vector<Row> before = expand();
    ASSERT_GT(before.size(), 2u);
    const Row child = rowOf(before, "KESTREL-000003");
    ASSERT_EQ(child.cadid, "KESTREL-000003");

    // Replaces the file of a child and leaves the assembly alone. The child's row must show the
    // new name, size and MD5 with no lock, while the assembly's row and the order of the rows stay
    // as they were.
    const auto f = makeFile("KESTREL-000003", "replaced.prt", 700, 11);
    ASSERT_EQ(attr(*checkin({f}, "TX-E"), "state"), "StateSuccessful");
    const std::vector<Row> checkedIn = expand();
    EXPECT_EQ(cadids(checkedIn), cadids(before));
    EXPECT_EQ(rowOf(checkedIn, "KESTREL-000003"),
              (Row{"KESTREL-000003", "replaced.prt", "700", TestMd5::OfFile(f.path), ""}));
    EXPECT_EQ(rowOf(checkedIn, before.front().cadid), before.front());

    // The lock request names the object by PHID as well as cadid. The expand that follows must
    // show the new holder although no file has changed.
    const std::string phid = objectOf("KESTREL-000003")["phid"];
    const auto locked = parse(client()
                                  .command("handleXLockUnlockExCommand", {},
                                           R"(<request cname="lockunlockEx" operation="lock">)"
                                           R"(<cadobjectlist><cadobject cadid="KESTREL-000003" )"
                                           R"(phid=")" +
                                               phid + R"("/></cadobjectlist></request>)")
                                  .body);
    ASSERT_EQ(attr(*locked, "result"), "success");
    EXPECT_EQ(rowOf(expand(), "KESTREL-000003").lockedBy, "demo");

    // Without a seed the assembly is gone, so the expand must fail with UNKNOWN_OBJECT and not
    // repeat rows it answered before. A login follows each reset so that a lost session can't be
    // the reason.
    ASSERT_EQ(client().post("/sim/reset", "").status, 200);
    ASSERT_TRUE(client().login("demo", "demo"));
    std::string failure;
    EXPECT_TRUE(expand(&failure).empty());
    EXPECT_EQ(failure, "UNKNOWN_OBJECT");

    ASSERT_EQ(client().post("/sim/reset?seed=demo", "").status, 200);
    ASSERT_TRUE(client().login("demo", "demo"));
    // Equal to the first answer in every field, so the seed has to give the same names, sizes,
    // hash codes and locks each time.
    EXPECT_EQ(expand(), before);
}

// Objects whose values hold characters that XML escapes are answered as well-formed elements
// with those values, beside objects without any.
TEST_F(CheckinTest, ExpandAnswersValuesThatXmlEscapes) {
    // The apostrophe is in the cadid and not in the file name. The receipt page is searched by
    // file name between single quotes, so the MD5 lookup isn't disturbed.
    const std::vector<LocalFile> files = {makeFile("NEW'1", "plain.prt", 100, 1),
                                          makeFile("NEW2", "other.prt", 200, 2)};
    ASSERT_EQ(attr(*checkin(files, "TX-Q"), "state"), "StateSuccessful");
    const auto doc = parse(client()
                               .command("handleCheckoutExCommandWithExpand", {},
                                        R"(<request cname="checkoutEx"><cadobjectlist>)"
                                        R"(<cadobject cadid="NEW2"/><cadobject cadid="NEW'1"/>)"
                                        R"(</cadobjectlist></request>)")
                               .body);
    std::vector<std::pair<std::string, std::string>> answered;
    for (auto o :
         doc->document_element().child("info").child("cadobjectlist").children("cadobject")) {
        answered.emplace_back(o.attribute("cadid").value(), o.attribute("filename").value());
    }
    // The request lists NEW2 first although it was checked in second, so this also checks that the
    // answer follows the order of the request.
    EXPECT_EQ(answered, (std::vector<std::pair<std::string, std::string>>{{"NEW2", "other.prt"},
                                                                          {"NEW'1", "plain.prt"}}));
}
