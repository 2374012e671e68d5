/*
 * Compares the local files of a download with the server's hash codes and the local records, and
 * later applies the user's answer to the warning. GetSyncOverwriteInformation copies the objects
 * into an indexed vector, lets a parallel pass fill in a verdict and an optional stamp for each,
 * and then fills the result tables on the calling thread. Files seen through an open folder go to
 * Classify and the others to ClassifyByPath, so the two must keep the same rules.
 * FilterOverwriteInfoTable works on the cached tables, and checks the complete answer before it
 * rewrites them.
 */
#include "overwrite/TAVXPLMCSACheckoutExActionOverwriteBase.h"

#include "checkout/TAVXPLMCSACheckoutExKeys.h"
#include "checkout/TAVXPLMCSALRDCache.h"
#include "checkout/TAVXPLMCSAStringListCache.h"
#include "host/TAVPLMCSAPath.h"
#include "host/TAVPLMCSASystemUtils.h"
#include "host/TAVXPLMCSACADFileLocator.h"
#include "host/TAVXPLMCSALRDObject.h"
#include "host/TAVXPLMCSALRDRecordFile.h"
#include "host/TAVXPLMCSARecognitionPass.h"
#include "overwrite/TAVXPLMCSALocalFileStamps.h"

#include <charconv>
#include <cstdint>
#include <iterator>
#include <string_view>
#include <system_error>
#include <vector>

TAVPLMCSA_TRACE_CHANNELS()

namespace {

// What the look at one object's file decided.
enum class Verdict : unsigned char {
    // The values serve as indexes into the four counts of GetSyncOverwriteInformation, so they
    // must stay 0 to 3. A further verdict needs a larger array and its own case in the switch
    // there.
    Missing,        // nothing (or a folder) at the file's place
    ServerChanged,  // the object's hash code is not the record's (or there is no record)
    LocallyChanged, // the file's time is not the record's stamp
    UpToDate,       // exactly what the record says
};

// Whether the record's stamp is the file's time as decimal text (a time before the epoch
// matches no stamp).
bool SameStamp(std::string_view recordStamp, std::int64_t modificationTime) {
    // A record without a stamp matches no file, so such a file ends up as locally changed.
    if (recordStamp.empty() || modificationTime < 0) {
        return false;
    }
    // A non-negative 64-bit number has at most 19 digits, so the buffer is large enough. to_chars
    // writes no terminator, hence the length from end. The comparison is one of text: time 1700
    // matches "1700" but not "01700".
    char text[24];
    const auto [end, error] = std::to_chars(std::begin(text), std::end(text), modificationTime);
    return error == std::errc() && recordStamp == std::string_view(text, end - text);
}

// The look at one object's file by its path: for a location that no open folder serves.
Verdict ClassifyByPath(const KORUnicodeString& folder, const KORUnicodeString& fileName,
                       const KORUnicodeString& serverHash) {
    using Base = TAVXPLMCSACheckoutExActionOverwriteBase;
    if (fileName.IsEmpty() || !Base::IsFileExists(folder, fileName)) {
        return Verdict::Missing;
    }
    KORUnicodeString lrdHash;
    KORUnicodeString lrdStamp;
    // The result can be ignored because both strings stay empty when no record is read. An empty
    // hash differs from any hash code the server gives; if the object has none either, the empty
    // stamp below still makes the file locally changed.
    Base::ReadHashCodeAndObjectChangeStampFromLRD(folder, fileName, lrdHash, lrdStamp);
    // Hash codes are hex: letter case does not matter.
    if (!lrdHash.EqualsIgnoreCase(serverHash.view())) {
        // The hash is tested before the time, so a file changed on both sides is reported as
        // changed on the server. Both verdicts lead to the overwrite table.
        return Verdict::ServerChanged;
    }
    const KORUnicodeString stamp =
        Base::ReadTimeStampFromFile(TAVPLMCSAPath::Join(folder, fileName));
    // The file may vanish after the existence check, which makes its stamp empty. Testing the
    // record's stamp for emptiness keeps two empty texts from passing as up to date.
    return lrdStamp.IsEmpty() || stamp != lrdStamp ? Verdict::LocallyChanged : Verdict::UpToDate;
}

// The same from one look at the file in its open folder.
Verdict Classify(const TAVXPLMCSARecognitionPass::LocalFile& file,
                 const KORUnicodeString& serverHash) {
    if (!file.exists || file.directory) {
        return Verdict::Missing;
    }
    // Only S_OK counts as a record; another success code, such as S_FALSE, is treated like a
    // failure.
    const bool record = file.record == S_OK && file.fields;
    const KORUnicodeString noHash;
    // Without a record the server's hash is compared with an empty one. A file without a record is
    // therefore changed on the server or, if the object has no hash code, changed locally, but not
    // up to date.
    if (!(record ? file.fields->hashCode : noHash).EqualsIgnoreCase(serverHash.view())) {
        return Verdict::ServerChanged;
    }
    // With record hash "AB12", server hash "ab12" and record stamp "1700", a file time of 1700
    // gives UpToDate and 1800 gives LocallyChanged.
    return record && SameStamp(file.fields->changeStamp.view(), file.modificationTime)
               ? Verdict::UpToDate
               : Verdict::LocallyChanged;
}

} // namespace

// Adds to the tables and stamps it is given without clearing them, so a caller that wants only
// this run's result passes them empty. A file that cannot be matched with a record is a verdict,
// not an error.
HRESULT TAVXPLMCSACheckoutExActionOverwriteBase::GetSyncOverwriteInformation(
    const TAVXPLMCSAIdToXmlNodeMap& objects, TAVXPLMCSAIdToXmlNodeMap& missing,
    TAVXPLMCSAIdToXmlNodeMap& overwrite, TAVXPLMCSAIdToXmlNodeMap& upToDate,
    KORStringDictionary* stamps) {
    TAVPLMCSAClientTraceStep step(
        g_traceDetails, "TAVXPLMCSACheckoutExActionOverwriteBase::GetSyncOverwriteInformation");
    const std::size_t count = objects.Size();
    struct Item {
        const KORUnicodeString* cadid = nullptr;
        KORIDOMElement object;
        // Filled on the pass's threads, each item by one.
        KORUnicodeString folder;
        KORUnicodeString fileName;
        Verdict verdict = Verdict::Missing;
        KORUnicodeString stamp;
    };
    // Sized before the pass and not resized during it, so the threads can each write to their own
    // item without a lock.
    std::vector<Item> items(count);
    std::size_t at = 0;
    for (const auto& [cadid, object] : objects) {
        // Points at the key inside objects, which must stay unchanged until the result tables are
        // filled.
        items[at].cadid = &cadid;
        items[at].object = object;
        ++at;
    }
    // The first callback says where the file of item i lies, and the second receives what was
    // found there. The second relies on the folder and name that the first stored in the item.
    TAVXPLMCSARecognitionPass::ForEachLocalFile(
        count,
        [&](std::size_t i, KORUnicodeString& folder, KORUnicodeString& fileName) {
            Item& item = items[i];
            // The working directory counts only for an object without a folder of its own
            // (the objects of a check-out have theirs): it is not looked up for the others.
            TAVXPLMCSACADFileLocator::Location location = TAVXPLMCSACADFileLocator::Locate(
                item.object, item.object.GetAttributeView("dirname").empty()
                                 ? TAVXPLMCSACADFileLocator::GetWorkingDirectory(item.object)
                                 : KORUnicodeString());
            // Kept in the item as well as handed to the pass, because ClassifyByPath needs them in
            // the second callback.
            item.folder = std::move(location.localFolder);
            item.fileName = std::move(location.localName);
            folder = item.folder;
            fileName = item.fileName;
        },
        [&](std::size_t i, const TAVXPLMCSARecognitionPass::LocalFile& file) {
            Item& item = items[i];
            const KORUnicodeString serverHash = item.object.GetAttribute("hashcode").Trim();
            const KORUnicodeString& fileName = item.fileName;
            item.verdict = file.looked ? Classify(file, serverHash)
                                       : ClassifyByPath(item.folder, fileName, serverHash);
            if (!stamps) {
                return;
            }
            // Stamp trims the name before it looks at the file. The figures of this look are
            // therefore usable only if trimming changes nothing; for a name like "part " Stamp
            // makes its own look at "part", and Changed later compares like with like.
            if (file.looked && fileName == fileName.Trim()) {
                item.stamp = file.exists ? TAVXPLMCSALocalFileStamps::Format(file.modificationTime,
                                                                             file.size, file.inode)
                                         : KORUnicodeString();
            } else {
                item.stamp = TAVXPLMCSALocalFileStamps::Stamp(item.object);
            }
        });
    std::size_t counts[4] = {};
    for (const Item& item : items) {
        ++counts[static_cast<std::size_t>(item.verdict)];
    }
    // The indexes follow Verdict: 0 is missing, 1 and 2 both mean overwrite, 3 is up to date.
    // Counts of 3, 1, 2 and 4 reserve 3, 1 + 2 = 3 and 4 further places, one for each of ten
    // objects.
    missing.Reserve(missing.Size() + counts[0]);
    overwrite.Reserve(overwrite.Size() + counts[1] + counts[2]);
    upToDate.Reserve(upToDate.Size() + counts[3]);
    if (stamps) {
        stamps->Reserve(stamps->Size() + count);
    }
    // Goes through the items in the order of objects, so the tables do not depend on which thread
    // finished first.
    for (Item& item : items) {
        const KORUnicodeString& cadid = *item.cadid;
        switch (item.verdict) {
        case Verdict::Missing:
            step.Trace("File not present on disc for :%s", cadid.c_str());
            missing.Insert(cadid, item.object);
            break;
        case Verdict::ServerChanged:
            step.Trace("File modified on server for :%s", cadid.c_str());
            overwrite.Insert(cadid, item.object);
            break;
        // Shares the table with ServerChanged; only the trace and the counts tell the two apart.
        case Verdict::LocallyChanged:
            step.Trace("File locally modified for :%s", cadid.c_str());
            overwrite.Insert(cadid, item.object);
            break;
        case Verdict::UpToDate:
            upToDate.Insert(cadid, item.object);
            break;
        }
        if (stamps) {
            // A missing file is entered too, with an empty stamp, so that Changed can notice a
            // file that has appeared since.
            stamps->Insert(cadid, std::move(item.stamp));
        }
    }
    step.Trace("%zu objects: %zu missing, %zu changed on the server, %zu changed locally, %zu "
               "up to date",
               count, counts[0], counts[1], counts[2], counts[3]);
    return step.Return(S_OK);
}

bool TAVXPLMCSACheckoutExActionOverwriteBase::IsFileExists(const KORUnicodeString& folder,
                                                           const KORUnicodeString& fileName) {
    const KORUnicodeString path = TAVPLMCSAPath::Join(folder, fileName);
    // A folder of that name does not count as the file, which agrees with the directory test in
    // Classify.
    const bool exists =
        !TAVPLMCSASystemUtils::IsDirectory(path) && TAVPLMCSASystemUtils::Exists(path);
    g_traceDetails.Trace("file%s exists :%d", path.c_str(), exists ? 1 : 0);
    return exists;
}

// The outputs are written only when Read returns exactly S_OK. Otherwise they keep the caller's
// values, which is why ClassifyByPath passes in empty strings.
HRESULT TAVXPLMCSACheckoutExActionOverwriteBase::ReadHashCodeAndObjectChangeStampFromLRD(
    const KORUnicodeString& folder, const KORUnicodeString& fileName, KORUnicodeString& hashCode,
    KORUnicodeString& changeStamp) {
    KORUnicodeString recordPath;
    HRESULT hr = TAVXPLMCSALRDRecordFile::GetRecordPath(folder, fileName, recordPath);
    if (FAILED(hr)) {
        return hr;
    }
    const TAVXIPLMCSALRDObject_var record = TAVXPLMCSALRDObject::Create();
    hr = TAVXPLMCSALRDRecordFile::Read(recordPath, record);
    if (hr == S_OK) {
        hashCode = record->GetHashCode();
        changeStamp = record->GetObjectChangeStamp();
    }
    return hr;
}

KORUnicodeString
TAVXPLMCSACheckoutExActionOverwriteBase::ReadTimeStampFromFile(const KORUnicodeString& path) {
    const std::int64_t stamp = TAVPLMCSASystemUtils::GetModificationTime(path);
    // A negative value gives the empty text, which ClassifyByPath does not accept as equal to a
    // record's stamp; SameStamp rejects negative times in the same way.
    if (stamp < 0) {
        g_traceDetails.Trace("file not present :%s", path.c_str());
        return KORUnicodeString();
    }
    return KORUnicodeString::FromInt64(stamp);
}

HRESULT
TAVXPLMCSACheckoutExActionOverwriteBase::AddCommandNodeAttributes(const KORIDOMElement& request,
                                                                  KORIDOMElement& root) {
    // Only a starting value: an answer that asks nothing has to set its own result after this
    // call.
    root.SetAttribute("result", "request");
    root.SetAttribute("cname", "checkoutEx");
    root.SetAttribute("cse", request.GetAttributeView("cse"));
    // These are left out when the request has no value for them, whereas cse is written even when
    // empty.
    for (const char* name : {"transactionid", "iid", "ver", "csever"}) {
        const std::string_view value = request.GetAttributeView(name);
        if (!value.empty()) {
            root.SetAttribute(name, value);
        }
    }
    return S_OK;
}

HRESULT
TAVXPLMCSACheckoutExActionOverwriteBase::CreateCancelOverwriteReponse(const KORIDOMElement& request,
                                                                      KORIDOMElement& answer) {
    KORIDOMDocument document = KORIDOMDocument::Create();
    KORIDOMElement root = document.CreateDocumentElement("response");
    AddCommandNodeAttributes(request, root);
    // Replaces the "request" that AddCommandNodeAttributes has just set, so the order of the two
    // calls matters.
    root.SetAttribute("result", "success");
    root.SetAttribute("cancelcheckout", "true");
    const HRESULT hr = root.AppendNewElement("info").AppendNewElement("reason").SetTextContent(
        "User cancelled the Checkout");
    // Assigned even if setting the text failed, so the caller must test the result before it
    // publishes the answer.
    answer = root;
    return hr;
}

HRESULT
TAVXPLMCSACheckoutExActionOverwriteBase::FilterOverwriteInfoTable(const KORIDOMElement& request,
                                                                  KORUnicodeString& problem) {
    TAVPLMCSAClientTraceStep step(
        g_traceDetails, "TAVXPLMCSACheckoutExActionOverwriteBase::FilterOverwriteInfoTable");
    // Each step down is guarded, so a null request, a missing info and a missing filelist all end
    // in the same error.
    const KORIDOMElement info =
        request.IsNull() ? KORIDOMElement() : request.GetFirstChildElement("info");
    const KORIDOMElement list =
        info.IsNull() ? KORIDOMElement() : info.GetFirstChildElement("filelist");
    if (list.IsNull()) {
        problem = "the answer to the overwrite warning has no info/filelist";
        return step.Return(E_INVALIDARG);
    }
    const TAVXPLMCSAIdToXmlNodeCache_var cached = TAVXPLMCSAIdToXmlNodeCache_var::Cast(
        TAVPLMCSACache::GetCache(TAVXPLMCSACheckoutExKeys::OverwriteDataTable));
    // Edited here and put back with AddCache below. Without a cached table the map is empty, and
    // any file the answer names is refused.
    TAVXPLMCSAIdToXmlNodeMap overwrite = cached ? cached->Get() : TAVXPLMCSAIdToXmlNodeMap();
    // Every entry is checked before anything changes.
    std::vector<KORUnicodeString> skipped;
    for (KORIDOMElement entry = list.GetFirstChildElement(); !entry.IsNull();
         entry.MoveToNextSiblingElement()) {
        if (!entry.GetTagName().EqualsIgnoreCase("filedetails")) {
            continue;
        }
        const KORUnicodeString cadid = entry.GetAttribute("cadid").Trim();
        if (cadid.IsEmpty()) {
            problem = "a file of the answer to the overwrite warning has no cadid";
            return step.Return(E_INVALIDARG);
        }
        if (!overwrite.Contains(cadid)) {
            problem = "the answer names the object \"" + cadid +
                      "\", which the overwrite warning did not list";
            return step.Return(E_INVALIDARG);
        }
        // Only "false" takes a file out. An entry with another value or none stays, and so does an
        // object the answer leaves out: if 1, 2 and 3 were warned about and the answer has 1 as
        // "false" and 2 as "true", both 2 and 3 are overwritten.
        if (entry.GetAttribute("selected").Trim().EqualsIgnoreCase("false")) {
            skipped.push_back(cadid);
        }
    }
    const TAVXPLMCSAStringListCache_var oldSkipped = TAVXPLMCSAStringListCache_var::Cast(
        TAVPLMCSACache::GetCache(TAVXPLMCSACheckoutExKeys::UserSkippedCadidList));
    // Starts from the list already in the cache, so files skipped at an earlier warning stay on
    // it.
    KORStringList skippedList = oldSkipped ? oldSkipped->Get() : KORStringList();
    for (const KORUnicodeString& cadid : skipped) {
        step.Trace("Adding following cadid in userSkippedCadidList and erasing it from "
                   "overwriteDataTable :%s",
                   cadid.c_str());
        overwrite.Erase(cadid);
        // An answer may name a cadid twice, since nothing is erased while entries are checked;
        // this test keeps it single in the list.
        if (!skippedList.Contains(cadid)) {
            skippedList.Append(cadid);
        }
    }
    step.Trace("Updating overwriteDataTable in cache");
    TAVPLMCSACache::AddCache(TAVXPLMCSACheckoutExKeys::OverwriteDataTable,
                             KORBaseUnknown_var(new TAVXPLMCSAIdToXmlNodeCache(overwrite)));
    // A skipped object leaves every table a download reads.
    for (const char* key : {TAVXPLMCSACheckoutExKeys::FileNotPresentTable,
                            TAVXPLMCSACheckoutExKeys::CheckoutDataTable}) {
        const TAVXPLMCSAIdToXmlNodeCache_var other =
            TAVXPLMCSAIdToXmlNodeCache_var::Cast(TAVPLMCSACache::GetCache(key));
        // A table that is not in the cache stays absent instead of being created empty.
        if (other) {
            TAVXPLMCSAIdToXmlNodeMap table = other->Get();
            for (const KORUnicodeString& cadid : skipped) {
                table.Erase(cadid);
            }
            TAVPLMCSACache::AddCache(key,
                                     KORBaseUnknown_var(new TAVXPLMCSAIdToXmlNodeCache(table)));
        }
    }
    const TAVXPLMCSALRDCache_var records = TAVXPLMCSALRDCache_var::Cast(
        TAVPLMCSACache::GetCache(TAVXPLMCSACheckoutExKeys::CadidLRDMap));
    // The records are keyed by cadid as well, so a skipped object's record leaves along with its
    // table entries.
    if (records) {
        TAVXPLMCSALRDObjectDictionary map = records->Get();
        for (const KORUnicodeString& cadid : skipped) {
            step.Trace("Erasing following cadid from cadidLRDMap :%s", cadid.c_str());
            map.Erase(cadid);
        }
        TAVPLMCSACache::AddCache(TAVXPLMCSACheckoutExKeys::CadidLRDMap,
                                 KORBaseUnknown_var(new TAVXPLMCSALRDCache(map)));
    }
    step.Trace("Adding userSkippedCadidList in cache");
    // Written even when nothing was skipped, so the list is stored after each accepted answer.
    TAVPLMCSACache::AddCache(TAVXPLMCSACheckoutExKeys::UserSkippedCadidList,
                             KORBaseUnknown_var(new TAVXPLMCSAStringListCache(skippedList)));
    return step.Return(S_OK);
}
