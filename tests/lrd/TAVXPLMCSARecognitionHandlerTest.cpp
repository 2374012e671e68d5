/*
 * Follows CAD files through the cycle that tells whether they changed since their record was
 * saved. Recognize matches the cadobjects of a request with the files and records on disk, writes
 * a status back into the request and collects the objects in a dictionary. SaveLRDObjects then
 * merges the server's answer into those objects and writes the records which the next Recognize
 * compares against. The sync tests take another path: an answer becomes a map by phid, the request
 * picks from it, and the chosen objects are saved. Recognize has to come before saving, unless a
 * test fills the dictionary or list itself.
 */
#include "LRDTestSupport.h"
#include "fs/TAVPLMCSASystemUtils.h"
#include "lrd/TAVXPLMCSALRDConstants.h"
#include "lrd/TAVXPLMCSALRDObject.h"
#include "lrd/TAVXPLMCSALRDRecordFile.h"
#include "lrd/TAVXPLMCSALRDXMLFactory.h"

#include <chrono>
#include <filesystem>

namespace {

// Moves a file's modification time by the given seconds.
void ShiftModificationTime(const std::string& path, int seconds) {
    const auto when = std::filesystem::last_write_time(path);
    std::filesystem::last_write_time(path, when + std::chrono::seconds(seconds));
}

// Gives the modification time as decimal text, the form in which records and the lrdchangestamp
// attribute hold it, so that the tests can compare strings.
std::string Stamp(const std::string& path) {
    return KORUnicodeString::FromInt64(TAVPLMCSASystemUtils::GetModificationTime(path)).str();
}

TAVXIPLMCSALRDObject_var ReadRecord(const std::string& path) {
    TAVXIPLMCSALRDXMLHandler_var handler;
    EXPECT_EQ(TAVXPLMCSALRDXMLFactory::GetLRDXMLHandler(nullptr, handler), S_OK);
    TAVXIPLMCSALRDObject_var object;
    // The result is not checked here: a missing or broken record shows up as an empty handle,
    // which the caller has to test for.
    handler->ReadLRDFile(path, object);
    return object;
}

// A commit answer naming the given objects.
std::string Answer(const std::string& objects) {
    return "<response result=\"success\"><info><cadobjectlist>" + objects +
           "</cadobjectlist></info></response>";
}

} // namespace

TEST(TAVXPLMCSARecognitionFactoryTest, LookupNeedsContextAndIntegration) {
    TAVXIPLMCSARecognitionHandler_var handler;
    EXPECT_EQ(TAVXPLMCSARecognitionFactory(nullptr).GetRecognitionHandler("KESTREL", nullptr, {},
                                                                          handler),
              E_INVALIDARG);
    EXPECT_FALSE(handler);
    EXPECT_EQ(
        TAVXPLMCSARecognitionFactory(MakeContext()).GetRecognitionHandler("", nullptr, {}, handler),
        E_INVALIDARG);
    EXPECT_FALSE(handler);
    EXPECT_EQ(TAVXPLMCSARecognitionFactory(MakeContext())
                  .GetRecognitionHandler("KESTREL", nullptr, {}, handler),
              S_OK);
    ASSERT_TRUE(handler);
    EXPECT_EQ(handler->RecognizeReserved(), E_NOTIMPL);
    TAVXPLMCSALRDObjectDictionary objects(53);
    // Recognize refuses an empty element, as it has no request to work on. SaveLRDObjects accepts
    // one and takes it to mean that there is no answer to merge.
    EXPECT_EQ(handler->Recognize({}, objects), E_INVALIDARG);
}

// The steps build on one another: each status follows from the file and the record as the step
// before left them.
TEST(TAVXPLMCSARecognitionHandlerTest, NewThenSavedThenUnchangedThenModifiedThenMissing) {
    TestTempDir dir;
    const std::string file = dir.Path("wheel.prt");
    TestTempDir::WriteText(file, "v1");
    const auto handler = MakeHandler(MakeContext());

    KORIDOMDocument request = ParseXml(Request(CadObject("c1", dir.Path(), "wheel.prt")));
    TAVXPLMCSALRDObjectDictionary objects(53);
    ASSERT_EQ(handler->Recognize(request.GetDocumentElement(), objects), S_OK);
    EXPECT_EQ(FindObject(request, "c1").GetAttribute("status"), "new");
    ASSERT_EQ(objects.Size(), 1u);
    // The record path is already set on the object although no record exists yet.
    EXPECT_EQ(objects.Find("c1")->GetLRDFilePath(), dir.Path(".VANTIRO/wheel.prt.lrd"));
    EXPECT_FALSE(std::filesystem::exists(dir.Path(".VANTIRO"))); // not yet saved

    // Without an answer no object is filtered out, so the record is written from what Recognize
    // found, with the file's current stamp.
    ASSERT_EQ(handler->SaveLRDObjects({}, objects), S_OK);
    const auto record = ReadRecord(dir.Path(".VANTIRO/wheel.prt.lrd"));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->GetObjectChangeStamp(), Stamp(file));

    // The lambda assigns to the outer request, so the checks after a call see the attributes of
    // the latest run. The dictionary is new in each call, so no object from an earlier run can
    // affect the result.
    auto recognize = [&](const std::string& extra = {}) {
        request = ParseXml(Request(CadObject("c1", dir.Path(), "wheel.prt", extra)));
        TAVXPLMCSALRDObjectDictionary found(53);
        EXPECT_EQ(handler->Recognize(request.GetDocumentElement(), found), S_OK);
        return FindObject(request, "c1").GetAttribute("status");
    };
    EXPECT_EQ(recognize(), "unchanged");
    EXPECT_EQ(FindObject(request, "c1").GetAttribute("lrdchangestamp"), Stamp(file));

    TestTempDir::WriteText(file, "v2");
    // "v2" is as long as "v1", and two quick writes may get the same time stamp. Moving the time
    // by five seconds makes sure that the stamps differ.
    ShiftModificationTime(file, 5);
    EXPECT_EQ(recognize(), "modified");

    std::filesystem::remove(file);
    // The record is still there, but the absence of the file decides the status.
    EXPECT_EQ(recognize(), "missing");
}

TEST(TAVXPLMCSARecognitionHandlerTest, HashCodesDecideWhenBothAreKnown) {
    TestTempDir dir;
    const std::string file = dir.Path("a.prt");
    TestTempDir::WriteText(file, "data");
    const auto handler = MakeHandler(MakeContext());
    TAVXPLMCSALRDObjectDictionary objects(53);
    KORIDOMDocument request = ParseXml(Request(CadObject("c1", dir.Path(), "a.prt")));
    ASSERT_EQ(handler->Recognize(request.GetDocumentElement(), objects), S_OK);
    const KORIDOMDocument answer = ParseXml(
        Answer("<cadobject cadid=\"c1\" phid=\"p1\" type=\"Part\" hashcode=\"ABCDEF01\"/>"));
    // The object has no hash of its own, so the record takes the answer's, stored as "abcdef01",
    // together with the file's present stamp.
    ASSERT_EQ(handler->SaveLRDObjects(answer.GetDocumentElement(), objects), S_OK);

    ShiftModificationTime(file, 7); // touched, same content
    // After the shift the stamp in the record no longer fits the file, so "unchanged" can only
    // come from equal hashes. "abcdef01" equals the recorded hash and outweighs the stamp;
    // "abcdef02" differs from it and gives "modified".
    auto status = [&](const std::string& hash) {
        request =
            ParseXml(Request(CadObject("c1", dir.Path(), "a.prt", "hashcode=\"" + hash + "\"")));
        TAVXPLMCSALRDObjectDictionary found(53);
        EXPECT_EQ(handler->Recognize(request.GetDocumentElement(), found), S_OK);
        return FindObject(request, "c1").GetAttribute("status");
    };
    EXPECT_EQ(status("abcdef01"), "unchanged");
    EXPECT_EQ(status("abcdef02"), "modified");
    EXPECT_EQ(status(""), "modified"); // no hash: the stamp decides
}

TEST(TAVXPLMCSARecognitionHandlerTest, BrokenRecordMakesTheFileNew) {
    TestTempDir dir;
    TestTempDir::WriteText(dir.Path("a.prt"), "data");
    std::filesystem::create_directories(dir.Path(".VANTIRO"));
    const auto handler = MakeHandler(MakeContext());
    // The texts are a record cut before its end line, an unknown version and binary data. The last
    // one is built with an explicit length of 10 because it begins with a NUL, which would
    // otherwise end the string at once.
    for (const std::string& text :
         {std::string("plmcsa-lrd 1\ncadid=c1\nphid=p1\n"), std::string("plmcsa-lrd 9\nend\n"),
          std::string("\x00\xff garbage", 10)}) {
        TestTempDir::WriteText(dir.Path(".VANTIRO/a.prt.lrd"), text);
        const KORIDOMDocument request = ParseXml(Request(CadObject("c1", dir.Path(), "a.prt")));
        TAVXPLMCSALRDObjectDictionary objects(53);
        ASSERT_EQ(handler->Recognize(request.GetDocumentElement(), objects), S_OK);
        const KORIDOMElement element = FindObject(request, "c1");
        EXPECT_EQ(element.GetAttribute("status"), "new");
        // The first text does contain a phid, but nothing read from a broken record reaches the
        // request.
        EXPECT_FALSE(element.HasAttribute("phid"));
        EXPECT_FALSE(element.HasAttribute("lrdhashcode"));
    }
}

TEST(TAVXPLMCSARecognitionHandlerTest, RecordGivesPhidAndCadid) {
    TestTempDir dir;
    TestTempDir::WriteText(dir.Path("a.prt"), "data");
    std::filesystem::create_directories(dir.Path(".VANTIRO"));
    TestTempDir::WriteText(dir.Path(".VANTIRO/a.prt.lrd"),
                           "plmcsa-lrd 1\ncadid=c9\nphid=p9\nhashcode=00ff\nchangestamp=1\nend\n");
    const auto handler = MakeHandler(MakeContext());
    // No cadid in the request, a backslash folder with a trailing separator, qv names.
    const KORIDOMDocument request =
        ParseXml(Request("<cadobject type=\"Part\" dirname=\"nowhere\" filename=\"x.prt\" "
                         "qvdirname=\"" +
                         dir.Path() + "\\\\\" qvfilename=\"a.prt\"/>"));
    TAVXPLMCSALRDObjectDictionary objects(53);
    ASSERT_EQ(handler->Recognize(request.GetDocumentElement(), objects), S_OK);
    // The request gave no cadid, so the object is found under the one from its record, both in the
    // request and in the dictionary.
    const KORIDOMElement element = FindObject(request, "c9");
    ASSERT_FALSE(element.IsNull());
    EXPECT_EQ(element.GetAttribute("phid"), "p9");
    EXPECT_EQ(element.GetAttribute("lrdhashcode"), "00ff");
    EXPECT_EQ(element.GetAttribute("lrdchangestamp"), "1");
    // The request has no hash to set against "00ff", so the stamps decide, and the recorded 1 is
    // not the file's time.
    EXPECT_EQ(element.GetAttribute("status"), "modified");
    ASSERT_TRUE(objects.Find("c9"));
    EXPECT_EQ(objects.Find("c9")->GetPhid(), "p9");
}

TEST(TAVXPLMCSARecognitionHandlerTest, TypesWithoutFileAreNotLookedAt) {
    TestTempDir dir;
    const auto handler = MakeHandler(MakeContext());
    // The file name would be refused if it were looked at, so the status "nofile" shows that the
    // type is judged first.
    const KORIDOMDocument request =
        ParseXml(Request("<cadobject cadid=\"d1\" type=\"Drawing Set\" dirname=\"" + dir.Path() +
                         "\" filename=\"../x\"/>"));
    TAVXPLMCSALRDObjectDictionary objects(53);
    // The count is shared by the whole process, so it is reset right before the call being
    // measured.
    TAVXPLMCSALRDRecordFile::ResetReadCount();
    ASSERT_EQ(handler->Recognize(request.GetDocumentElement(), objects), S_OK);
    EXPECT_EQ(TAVXPLMCSALRDRecordFile::GetReadCount(), 0u);
    EXPECT_EQ(FindObject(request, "d1").GetAttribute("status"), "nofile");
    ASSERT_TRUE(objects.Find("d1"));
    EXPECT_TRUE(objects.Find("d1")->HasTypeKind("TYPE_OBJECT_WITHOUT_FILE"));
    // An object without a file is passed over when saving and does not count as a failure.
    EXPECT_EQ(handler->SaveLRDObjects({}, objects), S_OK);
    EXPECT_TRUE(dir.List().empty());
}

TEST(TAVXPLMCSARecognitionHandlerTest, HostileNamesAreRefusedAndNothingIsWritten) {
    TestTempDir dir;
    std::filesystem::create_directories(dir.Path("work"));
    // The file that "../evil.prt" leads to exists, so the refusal comes from the name and not from
    // a missing file.
    TestTempDir::WriteText(dir.Path("evil.prt"), "x");
    const auto handler = MakeHandler(MakeContext());
    const std::string work = dir.Path("work");
    const KORIDOMDocument request =
        ParseXml(Request(CadObject("h1", work, "../evil.prt") + CadObject("h2", work, "CON") +
                         CadObject("h3", work, "c:evil.prt") + CadObject("h4", "", "evil.prt")));
    TAVXPLMCSALRDObjectDictionary objects(53);
    // Refused objects do not fail the whole request: each gets the status "invalid" and is left
    // out of the dictionary, so a later save does not meet it.
    ASSERT_EQ(handler->Recognize(request.GetDocumentElement(), objects), S_OK);
    for (const char* cadid : {"h1", "h2", "h3", "h4"}) {
        EXPECT_EQ(FindObject(request, cadid).GetAttribute("status"), "invalid") << cadid;
    }
    EXPECT_EQ(objects.Size(), 0u);

    // An object handed in with a hostile name is not written either.
    TAVXIPLMCSALRDObject_var object = TAVXPLMCSALRDObject::Create();
    object->SetCadid("h1");
    object->SetFolder(work);
    object->SetFileName("../evil.prt");
    // Inserting the object directly goes around the check in Recognize, so saving has to check the
    // name again by itself.
    objects.Insert("h1", object);
    EXPECT_TRUE(FAILED(handler->SaveLRDObjects({}, objects)));
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"evil.prt", "work"}));
    EXPECT_TRUE(dir.List("work").empty());
}

TEST(TAVXPLMCSARecognitionHandlerTest, TenThousandObjectsReadEachRecordOnce) {
    TestTempDir dir;
    constexpr int count = 10000;
    std::filesystem::create_directories(dir.Path(".VANTIRO"));
    std::string objects;
    objects.reserve(count * 120);
    for (int i = 0; i < count; ++i) {
        const std::string name = "part" + std::to_string(i) + ".prt";
        TestTempDir::WriteText(dir.Path(name), "x");
        // Even numbers get a record with the file's current stamp and odd ones get none, which is
        // why c0 ends as "unchanged" and c1 as "new".
        if (i % 2 == 0) {
            TestTempDir::WriteText(dir.Path(".VANTIRO/" + name + ".lrd"),
                                   "plmcsa-lrd 1\ncadid=c" + std::to_string(i) +
                                       "\nchangestamp=" + Stamp(dir.Path(name)) + "\nend\n");
        }
        objects += CadObject("c" + std::to_string(i), dir.Path(), name);
    }
    const KORIDOMDocument request = ParseXml(Request(objects));
    const auto handler = MakeHandler(MakeContext());
    TAVXPLMCSALRDObjectDictionary found(53);
    TAVXPLMCSALRDRecordFile::ResetReadCount();
    ASSERT_EQ(handler->Recognize(request.GetDocumentElement(), found), S_OK);
    // The count covers the lookups that find no record as well: 5000 records exist, yet 10000
    // reads are expected, one for each object.
    EXPECT_EQ(TAVXPLMCSALRDRecordFile::GetReadCount(), static_cast<std::uint64_t>(count));
    EXPECT_EQ(found.Size(), static_cast<std::size_t>(count));
    EXPECT_EQ(FindObject(request, "c0").GetAttribute("status"), "unchanged");
    EXPECT_EQ(FindObject(request, "c1").GetAttribute("status"), "new");
}

TEST(TAVXPLMCSARecognitionHandlerTest, IntegrationWithLRDOffWritesNothing) {
    TestTempDir dir;
    TestTempDir::WriteText(dir.Path("a.prt"), "data");
    const auto context = MakeContext();
    // The list has "kestrel" and the handler is made for "KESTREL", so the names are compared
    // without regard to case.
    context->SetLRDDisabledIntegrations({"Creo", "kestrel"});
    const auto handler = MakeHandler(context, "KESTREL");
    const KORIDOMDocument request = ParseXml(Request(CadObject("c1", dir.Path(), "a.prt")));
    TAVXPLMCSALRDObjectDictionary objects(53);
    ASSERT_EQ(handler->Recognize(request.GetDocumentElement(), objects), S_OK);
    const KORIDOMDocument answer =
        ParseXml(Answer("<cadobject cadid=\"c1\" phid=\"p1\" type=\"Part\" hashcode=\"ab\"/>"));
    // S_FALSE is a success code, so switching records off does not make the commit fail; a caller
    // who needs to know whether records were written has to compare with S_OK.
    EXPECT_EQ(handler->SaveLRDObjects(answer.GetDocumentElement(), objects), S_FALSE);
    TAVXPLMCSALRDObjectList list;
    for (const auto& entry : objects) {
        list.push_back(entry.second);
    }
    EXPECT_EQ(handler->PostDownloadLRDObjects(list), S_FALSE);
    // Even the record folder is not created for such an integration.
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"a.prt"}));
}

TEST(TAVXPLMCSARecognitionHandlerTest, SaveAfterCommitAnswerWritesPhidAndHash) {
    TestTempDir dir;
    TestTempDir::WriteText(dir.Path("a.prt"), "data a");
    TestTempDir::WriteText(dir.Path("b.prt"), "data b");
    const auto handler = MakeHandler(MakeContext());
    KORIDOMDocument request = ParseXml(Request(CadObject("ca", dir.Path(), "a.prt") +
                                               CadObject("cb", dir.Path(), "b.prt") +
                                               CadObject("cc", dir.Path(), "gone.prt")));
    TAVXPLMCSALRDObjectDictionary objects(53);
    ASSERT_EQ(handler->Recognize(request.GetDocumentElement(), objects), S_OK);
    // Pre-download preparation changes nothing on disk.
    TAVXPLMCSALRDObjectList list;
    for (const auto& entry : objects) {
        list.push_back(entry.second);
    }
    EXPECT_EQ(handler->PreDownloadLRDObjects(list), S_OK);
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"a.prt", "b.prt"}));

    // The server committed "ca" and "cc" only.
    const KORIDOMDocument answer =
        ParseXml(Answer("<cadobject cadid=\"ca\" phid=\"1.2.3\" type=\"KPart\" "
                        "hashcode=\"D41D8CD98F00B204E9800998ECF8427E\"/>"
                        "<cadobject cadid=\"cc\" phid=\"4.5.6\" type=\"KPart\" hashcode=\"00\"/>"));
    ASSERT_EQ(handler->SaveLRDObjects(answer.GetDocumentElement(), objects), S_OK);
    EXPECT_EQ(dir.List(".VANTIRO"), (std::vector<std::string>{"a.prt.lrd"}));
    const auto record = ReadRecord(dir.Path(".VANTIRO/a.prt.lrd"));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->GetCadid(), "ca");
    EXPECT_EQ(record->GetPhid(), "1.2.3");
    EXPECT_EQ(record->GetType(), "KPart");
    EXPECT_EQ(record->GetHashCode(), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(record->GetObjectChangeStamp(), Stamp(dir.Path("a.prt")));
    EXPECT_EQ(record->GetIntegration(), "KESTREL");

    // The next check-in of the same file finds it unchanged and learns its phid.
    request = ParseXml(Request(
        CadObject("ca", dir.Path(), "a.prt", "hashcode=\"d41d8cd98f00b204e9800998ecf8427e\"")));
    TAVXPLMCSALRDObjectDictionary again(53);
    ASSERT_EQ(handler->Recognize(request.GetDocumentElement(), again), S_OK);
    EXPECT_EQ(FindObject(request, "ca").GetAttribute("status"), "unchanged");
    EXPECT_EQ(FindObject(request, "ca").GetAttribute("phid"), "1.2.3");
}

// Saving and letting go writes what saving writes, byte for byte, and empties the map's
// handles (its keys stay): the objects go as their records are written.
TEST(TAVXPLMCSARecognitionHandlerTest, SaveAndReleaseWritesTheSameRecordsAndLetsGo) {
    const KORIDOMDocument answer =
        ParseXml(Answer("<cadobject cadid=\"ca\" phid=\"1.2.3\" type=\"KPart\"/>"
                        "<cadobject cadid=\"cb\" phid=\"4.5.6\" type=\"KAsm\" "
                        "hashcode=\"D41D8CD98F00B204E9800998ECF8427E\"/>"));
    // The index is the bool release: 0 holds the texts of the plain save, 1 those of save and
    // release.
    std::vector<std::string> texts[2];
    for (const bool release : {false, true}) {
        SCOPED_TRACE(release ? "save and release" : "save");
        TestTempDir dir;
        TestTempDir::WriteText(dir.Path("a.prt"), "data a");
        TestTempDir::WriteText(dir.Path("b.asm"), "data b");
        TestTempDir::WriteText(dir.Path("c.prt"), "data c");
        for (const char* name : {"a.prt", "b.asm", "c.prt"}) { // the same stamps in both runs
            // The stamp is part of the record text, so the files need the same fixed time in both
            // runs or the texts could never be equal.
            std::filesystem::last_write_time(
                dir.Path(name), std::filesystem::file_time_type(std::chrono::hours(1000)));
        }
        const auto handler = MakeHandler(MakeContext());
        const KORIDOMDocument request = ParseXml(Request(CadObject("ca", dir.Path(), "a.prt") +
                                                         CadObject("cb", dir.Path(), "b.asm") +
                                                         CadObject("cc", dir.Path(), "c.prt")));
        TAVXPLMCSALRDObjectDictionary objects(53);
        ASSERT_EQ(handler->Recognize(request.GetDocumentElement(), objects), S_OK);
        // This second handle keeps the object alive after the map has let go of its own.
        const TAVXIPLMCSALRDObject_var held = objects.Find("ca");
        ASSERT_EQ(release ? handler->SaveAndReleaseLRDObjects(answer.GetDocumentElement(), objects)
                          : handler->SaveLRDObjects(answer.GetDocumentElement(), objects),
                  S_OK);
        // "cc" is not in the answer: no record.
        EXPECT_EQ(dir.List(".VANTIRO"), (std::vector<std::string>{"a.prt.lrd", "b.asm.lrd"}));
        for (const char* name : {"a.prt.lrd", "b.asm.lrd"}) {
            texts[release].push_back(
                TestTempDir::ReadText(dir.Path(std::string(".VANTIRO/") + name)));
        }
        ASSERT_EQ(objects.Size(), 3u);
        for (const auto& [cadid, object] : objects) {
            // After a release the handle of "cc" is empty too, although no record was written for
            // it.
            EXPECT_EQ(static_cast<bool>(object), !release) << cadid.str();
        }
        // A handle held elsewhere stays what the record says.
        EXPECT_EQ(held->GetPhid(), "1.2.3");
    }
    EXPECT_EQ(texts[0], texts[1]);
    ASSERT_EQ(texts[1].size(), 2u);
    // Equal texts alone would also pass if both runs wrote the same wrong record, so one value
    // from the answer is looked for.
    EXPECT_NE(texts[1][0].find("1.2.3"), std::string::npos);
}

TEST(TAVXPLMCSARecognitionHandlerTest, SyncSelectsRecordsByCadidAndPhid) {
    TestTempDir dir;
    TestTempDir::WriteText(dir.Path("a.prt"), "a");
    TestTempDir::WriteText(dir.Path("b.prt"), "b");
    const auto handler = MakeHandler(MakeContext());
    const KORIDOMDocument answer =
        ParseXml(Answer("<cadobject cadid=\"ca\" phid=\"pa\" type=\"Part\" hashcode=\"aa\" "
                        "classification=\"TYPE_CAD_MODEL_LIKE| TYPE_OTHER \"/>"
                        "<cadobject cadid=\"other\" phid=\"pb\" type=\"Part\" hashcode=\"bb\"/>"
                        "<cadobject cadid=\"cm\" phid=\"pm\" type=\"Part\" hashcode=\"cc\"/>"));
    TAVXPLMCSALRDObjectDictionary byPhid(53);
    ASSERT_EQ(handler->GetLRDObjectsFromNode(answer.GetDocumentElement(), byPhid), S_OK);
    ASSERT_EQ(byPhid.Size(), 3u);
    // The classification is split at "|" and the blanks around each part are dropped.
    EXPECT_EQ(byPhid.Find("pa")->GetTypeKinds(),
              (KORStringList{"TYPE_CAD_MODEL_LIKE", "TYPE_OTHER"}));

    const KORIDOMDocument request =
        ParseXml(Request(CadObject("ca", dir.Path(), "a.prt", "phid=\"pa\"") +
                         CadObject("cb", dir.Path(), "b.prt", "phid=\"pb\"") +     // cadid differs
                         CadObject("cm", dir.Path(), "missing.prt", "phid=\"pm\"") // not on disk
                         ));
    TAVXPLMCSALRDObjectDictionary toUpdate(53);
    KORStringList skipped;
    // The phid finds the object, then the cadid has to agree and the file has to exist. "pa"
    // passes; "pb" belongs to "other" in the answer and not to "cb"; "pm" agrees, but missing.prt
    // is not on disk. The last two are reported in skipped by the cadid of the request.
    ASSERT_EQ(
        handler->GetLRDObjectsToUpdate(request.GetDocumentElement(), byPhid, toUpdate, skipped),
        S_OK);
    ASSERT_EQ(toUpdate.Size(), 1u);
    EXPECT_TRUE(toUpdate.Find("ca")->IsFlagSet());
    EXPECT_EQ(skipped, (KORStringList{"cb", "cm"}));
    // The answer names three objects, but only those in the dictionary are saved, so the selection
    // above limits what is written.
    ASSERT_EQ(handler->SaveLRDObjects(answer.GetDocumentElement(), toUpdate), S_OK);
    EXPECT_EQ(dir.List(".VANTIRO"), (std::vector<std::string>{"a.prt.lrd"}));
    EXPECT_EQ(ReadRecord(dir.Path(".VANTIRO/a.prt.lrd"))->GetHashCode(), "aa");

    TAVXPLMCSALRDObjectDictionary byCadid(53);
    // The map by phid is turned into one by cadid with the help of the request, and the pair whose
    // cadids disagree is left out here too.
    ASSERT_EQ(handler->GetCadidLRDMap(request.GetDocumentElement(), byPhid, byCadid), S_OK);
    EXPECT_TRUE(byCadid.Find("ca"));
    EXPECT_FALSE(byCadid.Find("cb"));

    KORStringDictionary stream(53);
    stream.Insert("ca", "ABCD");
    ASSERT_EQ(
        handler->UpdateLRDObjectsWithStreamInfo(request.GetDocumentElement(), byCadid, stream),
        S_OK);
    // The hash from the stream replaces the "aa" that came with the answer and is put in lower
    // case. This differs from saving, where a hash the object already has is kept.
    EXPECT_EQ(byCadid.Find("ca")->GetHashCode(), "abcd");

    const KORIDOMDocument response = ParseXml(Answer("<cadobject cadid=\"ca\"/>"));
    // The response starts with just a cadid. It gets its phid from the map, and its lrdhashcode is
    // the stream's hash set a step earlier.
    ASSERT_EQ(handler->UpdateResponseFromLRDObjects(response.GetDocumentElement(), byCadid), S_OK);
    EXPECT_EQ(FindObject(response, "ca").GetAttribute("phid"), "pa");
    EXPECT_EQ(FindObject(response, "ca").GetAttribute("lrdhashcode"), "abcd");
}

TEST(TAVXPLMCSARecognitionHandlerTest, PostDownloadUpdatesOnlyFilesOnDisk) {
    TestTempDir dir;
    TestTempDir::WriteText(dir.Path("a.prt"), "a");
    const auto handler = MakeHandler(MakeContext());
    TAVXPLMCSALRDObjectList list;
    // The objects are built by hand because this call takes a plain list and does not need
    // Recognize first. The second name has no file on disk, as after a download that did not
    // deliver it.
    for (const char* name : {"a.prt", "notdownloaded.prt"}) {
        TAVXIPLMCSALRDObject_var object = TAVXPLMCSALRDObject::Create();
        object->SetCadid(std::string("c-") + name);
        object->SetPhid("p");
        object->SetFolder(dir.Path());
        object->SetFileName(name);
        object->SetHashCode("ab");
        list.push_back(object);
    }
    ASSERT_EQ(handler->PostDownloadLRDObjects(list), S_OK);
    EXPECT_EQ(dir.List(".VANTIRO"), (std::vector<std::string>{"a.prt.lrd"}));
    // No file state was set on the object, so the stamp is taken from the file on disk.
    EXPECT_EQ(ReadRecord(dir.Path(".VANTIRO/a.prt.lrd"))->GetObjectChangeStamp(),
              Stamp(dir.Path("a.prt")));
}
