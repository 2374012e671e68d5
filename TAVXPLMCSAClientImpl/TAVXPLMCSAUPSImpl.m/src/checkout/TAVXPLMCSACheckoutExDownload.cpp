#include "checkout/TAVXPLMCSACheckoutExDownload.h"

#include "checkout/TAVXPLMCSACheckoutExKeys.h"
#include "checkout/TAVXPLMCSALRDCache.h"
#include "checkout/TAVXPLMCSATicketRequestBody.h"
#include "checkout/TAVXPLMCSAXmlNodeCache.h"
#include "host/KOROmxJson.h"
#include "host/TAVPLMCSAClientUtils.h"
#include "host/TAVPLMCSAFCSClientFactory.h"
#include "host/TAVPLMCSAFCSError.h"
#include "host/TAVPLMCSAPath.h"
#include "host/TAVPLMCSAPathUtils.h"
#include "host/TAVPLMCSASystemUtils.h"
#include "host/TAVPLMCSATicketFactory.h"
#include "host/TAVXPLMCSACADFileLocator.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <malloc.h>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <utility>
#include <vector>

TAVPLMCSA_TRACE_CHANNELS()

namespace {

constexpr const char* kTicketCommand = "getTicketForCheckout";
constexpr const char* kTransactionUID = "Gzqwqvysquk_79554253610121498";

// Where the files of a plan go: the folders, each once, and the staging name of each file
// beside its target.
struct PlanPlaces {
    std::vector<KORUnicodeString> folders;
    KORUnicodeString uid;

    const KORUnicodeString& Folder(const TAVXPLMCSACheckoutExDownload::PlannedFile& file) const {
        return folders[file.folder];
    }
    KORUnicodeString Target(const TAVXPLMCSACheckoutExDownload::PlannedFile& file) const {
        return TAVPLMCSAPath::Join(Folder(file), file.fileName);
    }
    KORUnicodeString StagingName(const TAVXPLMCSACheckoutExDownload::PlannedFile& file) const {
        return ".co-" + uid + "-" + file.fileName;
    }
    KORUnicodeString Staging(const TAVXPLMCSACheckoutExDownload::PlannedFile& file) const {
        return TAVPLMCSAPath::Join(Folder(file), StagingName(file));
    }
};

// Removes the staging files that were not renamed into place.
class StagingFiles {
public:
    StagingFiles(std::vector<TAVXPLMCSACheckoutExDownload::PlannedFile>& files,
                 const PlanPlaces& places)
        : m_files(files), m_places(places) {}
    ~StagingFiles() {
        for (const auto& file : m_files) {
            if (file.staged) {
                std::remove(m_places.Staging(file).c_str());
            }
        }
    }
    StagingFiles(const StagingFiles&) = delete;
    StagingFiles& operator=(const StagingFiles&) = delete;

private:
    std::vector<TAVXPLMCSACheckoutExDownload::PlannedFile>& m_files;
    const PlanPlaces& m_places;
};

// The first file of the plan whose target an earlier file has already (plan.size() when none):
// the hashes of the targets, sorted, and the targets themselves compared only where two
// hashes are equal, instead of a set of every target.
std::size_t FirstRepeatedTarget(const std::vector<TAVXPLMCSACheckoutExDownload::PlannedFile>& plan,
                                const PlanPlaces& places) {
    std::vector<std::pair<std::size_t, std::size_t>> hashes; // hash, index
    hashes.reserve(plan.size());
    for (std::size_t i = 0; i < plan.size(); ++i) {
        hashes.emplace_back(std::hash<std::string_view>()(places.Target(plan[i]).view()), i);
    }
    std::sort(hashes.begin(), hashes.end());
    std::size_t first = plan.size();
    for (std::size_t from = 0; from < hashes.size();) {
        std::size_t to = from + 1;
        while (to < hashes.size() && hashes[to].first == hashes[from].first) {
            ++to;
        }
        // In index order: a file repeats a target when an earlier one of the run has it.
        for (std::size_t b = from + 1; b < to; ++b) {
            const KORUnicodeString target = places.Target(plan[hashes[b].second]);
            for (std::size_t a = from; a < b; ++a) {
                if (places.Target(plan[hashes[a].second]) == target) {
                    first = std::min(first, hashes[b].second);
                    break;
                }
            }
        }
        from = to;
    }
    return first;
}

KORStringList Strings(const KOROmxJsonValue& value) {
    KORStringList out;
    const KOROmxJsonArray items = value.ToArray();
    if (items.Size() > 0) {
        out.Reserve(items.Size()); // room at once: grown item by item it keeps up to twice it
    }
    for (const KOROmxJsonValue item : items) {
        out.Append(item.GetString());
    }
    return out;
}

} // namespace

HRESULT TAVXPLMCSACheckoutExDownload::Fail(const KORUnicodeString& problem, HRESULT hr) {
    m_problem = problem;
    g_traceDetails.Trace(" CheckoutEx : %s", problem.c_str());
    return FAILED(hr) ? hr : E_FAIL;
}

HRESULT TAVXPLMCSACheckoutExDownload::InitServerRequest() {
    TAVPLMCSAClientTraceStep step(g_traceDetails,
                                  "TAVXPLMCSACheckoutExDownload::InitServerRequest");
    if (!m_clientContext || !m_request) {
        return step.Return(E_INVALIDARG);
    }
    AddRequestParameter("Accept-Language", m_clientContext->GetLanguage());
    AddRequestParameter("ClientMachineName", m_clientContext->GetClientMachineName());
    AddRequestParameter("IsOSWindows", m_clientContext->IsOSWindows() ? "true" : "false");
    AddRequestParameter("IntegrationName", m_clientContext->GetIntegrationName());
    AddRequestParameter("TransactionUID", kTransactionUID);
    AddRequestParameter("version", "");
    AddRequestParameter("IsUseZipOn", "false");
    const TAVIPLMCSALocalConfigObject_var lco = m_clientContext->GetLCODetails();
    if (lco) {
        step.Trace(" Info : Value of MCADInteg-UseZipInFileOperations is %s",
                   lco->IsSettingTrue("MCADInteg-UseZipInFileOperations") ? "true" : "false");
    }
    AddRequestParameter("Command", kTicketCommand);
    SetRequestBody("", "JSON");
    return step.Return(S_OK);
}

namespace {

constexpr std::size_t kDetailCount = 9;
using TicketDetails = std::array<std::pair<const char*, KORUnicodeString>, kDetailCount>;

// What the ticket request tells about one object, in the order the request lists it.
TicketDetails DetailsOf(const KORUnicodeString& cadid, const KORIDOMElement& object,
                        const TAVXPLMCSAFileSizeMap& sizes) {
    const TAVXPLMCSACADFileLocator::Location location = TAVXPLMCSACADFileLocator::Locate(object);
    const KORUnicodeString phid = object.GetAttribute("phid");
    const TAVXPLMCSAFileSize* size = sizes.Lookup(phid);
    return {{{"cadid", cadid},
             {"cvId", phid},
             {"cadType", object.GetAttribute("type")},
             {"bustype", object.GetAttribute("bustype")},
             {"filename", location.localName},
             {"dirname", location.localFolder},
             {"streamKind", object.GetAttribute("streamkind")},
             {"cadorigin", object.HasAttribute("cadorigin") ? object.GetAttribute("cadorigin")
                                                            : KORUnicodeString("UNDETERMINED")},
             {"fileSizeInBytes", size ? size->GetAuthFileSize() : KORUnicodeString()}}};
}

// The lists of a ticket answer that a download only counts (the server's own file names and
// formats): read as their lengths only.
const std::vector<std::string_view>& CountedTicketLists() {
    static const std::vector<std::string_view> lists = {"locationFilesList",
                                                        "locationFileFormatsList"};
    return lists;
}

const TAVXPLMCSAFileSizeMap& NoSizes() {
    static const TAVXPLMCSAFileSizeMap none;
    return none;
}

} // namespace

HRESULT TAVXPLMCSACheckoutExDownload::GetFileDetailsForCheckoutDownload(
    const TAVXPLMCSAIdToXmlNodeMap& table, KORDictionary<KORStringDictionary>& details) {
    TAVPLMCSAClientTraceStep step(
        g_traceDetails, "TAVXPLMCSACheckoutExDownload::GetFileDetailsForCheckoutDownload");
    const TAVXPLMCSAFileSizeCache_var sizeCache = TAVXPLMCSAFileSizeCache_var::Cast(
        TAVPLMCSACache::GetCache(TAVXPLMCSACheckoutExKeys::PhidFileSizeMap));
    const TAVXPLMCSAFileSizeMap& sizes = sizeCache ? sizeCache->View() : NoSizes();
    for (const auto& [cadid, object] : table) {
        if (cadid.IsEmpty()) {
            continue;
        }
        KORStringDictionary entry(kDetailCount);
        for (auto& [key, value] : DetailsOf(cadid, object, sizes)) {
            entry.Insert(key, std::move(value));
        }
        step.Trace("Adding file details for cadid : %s", cadid.c_str());
        details.Insert(cadid, entry);
    }
    return step.Return(S_OK);
}

HRESULT TAVXPLMCSACheckoutExDownload::BuildJSONStringForCommandInfo(
    const KORDictionary<KORStringDictionary>& details, KORUnicodeString& json) {
    KOROmxJsonValue root = KOROmxJsonValue::NewObject();
    KOROmxJsonValue input = KOROmxJsonValue::NewArray();
    for (const auto& [cadid, entry] : details) {
        KOROmxJsonValue object = KOROmxJsonValue::NewObject();
        for (const auto& [key, value] : entry) {
            object.ToObject().Set(key.view(), value);
        }
        input.ToArray().Append(object);
    }
    root.ToObject().Set("input", input);
    return KOROmxJson::Serialize(root, json);
}

HRESULT TAVXPLMCSACheckoutExDownload::BuildTicketRequestBody(const TAVXPLMCSAIdToXmlNodeMap& table,
                                                             KORUnicodeString& json) {
    TAVPLMCSAClientTraceStep step(g_traceDetails,
                                  "TAVXPLMCSACheckoutExDownload::BuildTicketRequestBody");
    const TAVXPLMCSAFileSizeCache_var sizeCache = TAVXPLMCSAFileSizeCache_var::Cast(
        TAVPLMCSACache::GetCache(TAVXPLMCSACheckoutExKeys::PhidFileSizeMap));
    TAVXPLMCSATicketRequestBody body(table, sizeCache ? sizeCache->View() : NoSizes());
    std::string text;
    HRESULT hr = body.Prepare();
    if (SUCCEEDED(hr)) {
        hr = body.GetText(text);
    }
    if (SUCCEEDED(hr)) {
        json = KORUnicodeString(std::move(text));
    }
    return step.Return(hr);
}

HRESULT TAVXPLMCSACheckoutExDownload::GetTicket(const TAVXPLMCSAIdToXmlNodeMap& table) {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "TAVXPLMCSACheckoutExDownload::GetTicket");
    // The body is made object by object while it is sent (and made again when the request is
    // sent again): it is never held whole. The size cache it reads stays alive until then.
    TAVXPLMCSAFileSizeCache_var sizeCache = TAVXPLMCSAFileSizeCache_var::Cast(
        TAVPLMCSACache::GetCache(TAVXPLMCSACheckoutExKeys::PhidFileSizeMap));
    auto body = std::make_shared<TAVXPLMCSATicketRequestBody>(table, sizeCache ? sizeCache->View()
                                                                               : NoSizes());
    HRESULT hr = body->Prepare();
    if (FAILED(hr)) {
        return step.Return(Fail("the ticket request could not be built", hr));
    }
    AddRequestParameter("Command", kTicketCommand);
    SetRequestBody("", "JSON");
    SetInternalCommandName(kTicketCommand);
    TAVPLMCSAServerCall call = MakeServerCall(kTicketCommand);
    call.bodySource = body;
    step.Trace(" %s (%s)", kTicketCommand, m_request->GetContextString().c_str());
    TAVPLMCSAServerCallResult result = Call(call);
    call.bodySource.reset();
    body.reset();
    // The size each file must have, what the server reported last: its expand answer, else
    // the object itself. The size map is not read again by the download.
    {
        const TAVXPLMCSAFileSizeMap& sizes = sizeCache ? sizeCache->View() : NoSizes();
        m_expectedSizes.clear();
        m_expectedSizes.reserve(table.Size());
        for (const auto& [cadid, object] : table) {
            const TAVXPLMCSAFileSize* size = sizes.Lookup(object.GetAttribute("phid"));
            m_expectedSizes.push_back(
                ParseSize(size ? size->GetAuthFileSize() : object.GetAttribute("authfilesize")));
        }
    }
    sizeCache = TAVXPLMCSAFileSizeCache_var();
    SizesRead();
    if (!result.Succeeded()) {
        m_response->SetErrorMessage(result.cause);
        return step.Return(
            Fail("the download tickets could not be fetched" +
                     (result.cause.IsEmpty() ? KORUnicodeString() : ": " + result.cause),
                 result.code));
    }
    KORIDOMDocument answer = result.envelope;
    result = TAVPLMCSAServerCallResult();
    if (!answer.GetDocumentElement().GetAttribute("state").EqualsIgnoreCase(
            TAVXPLMCSACheckoutExKeys::StateSuccessful)) {
        const KORIDOMElement error = answer.GetDocumentElement().GetFirstChildElement("error");
        return step.Return(
            Fail("the server refused the download tickets" +
                 (error.IsNull() ? KORUnicodeString() : ": " + error.GetTextContent().Trim())));
    }
    KORUnicodeString json;
    hr = ProcessInternalServerResponse(answer, json, m_request->GetContextString());
    // The JSON text is all that is read of it: no handle to it is left, so it goes now.
    answer = KORIDOMDocument();
    if (FAILED(hr)) {
        return step.Return(Fail("the server's ticket answer holds no data", hr));
    }
    KOROmxJsonValue value;
    hr = KOROmxJson::Parse(json, CountedTicketLists(), value);
    json.Release(); // read: its room goes before the tickets are made
    return step.Return(ProcessFCSTicketResponse(hr, value, table));
}

HRESULT
TAVXPLMCSACheckoutExDownload::ProcessFCSTicketResponse(const KORUnicodeString& json,
                                                       const TAVXPLMCSAIdToXmlNodeMap& table) {
    KOROmxJsonValue value;
    const HRESULT hr = KOROmxJson::Parse(json, CountedTicketLists(), value);
    return ProcessFCSTicketResponse(hr, value, table);
}

HRESULT
TAVXPLMCSACheckoutExDownload::ProcessFCSTicketResponse(HRESULT parsed, const KOROmxJsonValue& value,
                                                       const TAVXPLMCSAIdToXmlNodeMap& table) {
    TAVPLMCSAClientTraceStep step(g_traceDetails,
                                  "TAVXPLMCSACheckoutExDownload::ProcessFCSTicketResponse");
    m_ticketInfo = TAVXPLMCSATicketInfo_var(new TAVXPLMCSATicketInfo());
    m_ticketFileNames.Clear();
    m_failedIds.Clear();
    HRESULT hr = parsed;
    if (FAILED(hr) || !value.IsObject()) {
        return step.Return(Fail("the server's ticket answer is not a JSON object", E_FAIL));
    }
    const KOROmxJsonArray response = value.ToObject().Get("response").ToArray();
    if (!response.IsValid()) {
        return step.Return(Fail("the server's ticket answer has no response"));
    }
    std::set<std::string> seen;
    std::set<std::string> failed;
    for (const KOROmxJsonValue element : response) {
        const KOROmxJsonObject entry = element.ToObject();
        if (!entry.IsValid()) {
            continue;
        }
        for (const KOROmxJsonValue id : entry.Get("failedids").ToArray()) {
            const KORUnicodeString cadid = id.GetString();
            if (!table.Contains(cadid)) {
                return step.Return(Fail("the server reported a failed download ticket for an "
                                        "object that was not asked for: " +
                                        cadid));
            }
            if (failed.insert(cadid.str()).second) {
                step.Trace("No download ticket for cadid : %s", cadid.c_str());
                m_failedIds.Append(cadid);
            }
        }
        // The names of the ticket answer stand in for names the objects leave blank; only
        // those are kept.
        for (const KOROmxJsonValue names : entry.Get("filename").ToArray()) {
            for (const auto& member : names.ToObject()) {
                const KORUnicodeString cadid(member.key);
                if (table.Find(cadid).GetAttribute("filename").Trim().IsEmpty()) {
                    m_ticketFileNames.Insert(cadid, member.value.GetString());
                }
            }
        }
        for (const KOROmxJsonValue tickets : entry.Get("ticket").ToArray()) {
            for (const auto& member : tickets.ToObject()) {
                KOROmxJsonObject location = member.value.ToObject();
                if (!location.IsValid() || location.Size() == 0) {
                    continue;
                }
                // A list goes from the answer as soon as it is read: the answer and the
                // tickets made of it do not both hold every name. The server's own file
                // names and formats are not needed for a download: only counted.
                const KORStringList stored = Strings(location.Get("locationQvFilesList"));
                location.Remove("locationQvFilesList");
                const KORStringList cadids = Strings(location.Get("locationCadidList"));
                location.Remove("locationCadidList");
                const KOROmxJsonArray files = location.Get("locationFilesList").ToArray();
                const std::size_t fileCount = files.IsValid() ? files.Size() : 0;
                location.Remove("locationFilesList");
                location.Remove("locationFileFormatsList");
                const KORUnicodeString url = location.GetString("locationURL");
                const KORUnicodeString text = location.GetString("locationTicketInfo");
                if (stored.Size() != cadids.Size() ||
                    (fileCount != 0 && fileCount != cadids.Size()) || url.IsEmpty() ||
                    text.IsEmpty()) {
                    return step.Return(Fail("the server sent an incomplete download ticket"));
                }
                for (const KORUnicodeString& cadid : cadids) {
                    if (!table.Contains(cadid) || !seen.insert(cadid.str()).second) {
                        return step.Return(Fail("the server sent a download ticket for an object "
                                                "that was not asked for: " +
                                                cadid));
                    }
                }
                TAVXIPLMCSATicket_var ticket;
                hr = TAVPLMCSATicketFactory::CreateTicketObject("TAVXPLMCSATicket", ticket);
                if (FAILED(hr) || !ticket) {
                    return step.Return(Fail("no ticket object could be created"));
                }
                ticket->SetLocationQvFilesList(stored);
                ticket->SetStoreName(location.GetString("storeName"));
                ticket->SetLocationName(location.GetString("locationName"));
                ticket->SetLocationURL(url);
                ticket->SetLocationCadIdList(cadids);
                ticket->SetCadIdList(cadids);
                ticket->SetLocationTicketInfo(text);
                m_ticketInfo->AddTicket(ticket);
            }
        }
    }
    for (const KORUnicodeString& cadid : m_failedIds) {
        if (seen.count(cadid.str())) {
            return step.Return(Fail("the server sent a download ticket for an object it "
                                    "reported as failed: " +
                                    cadid));
        }
    }
    return step.Return(S_OK);
}

bool TAVXPLMCSACheckoutExDownload::IsOverwriteEnabledForInteg(const KORIDOMElement& request) const {
    bool enabled = false;
    const KORUnicodeString warn = request.GetAttribute("warnonfileoverwrite");
    if (!warn.IsEmpty()) {
        enabled = warn.EqualsIgnoreCase("TRUE");
    } else if (m_clientContext) {
        const TAVIPLMCSALocalConfigObject_var lco = m_clientContext->GetLCODetails();
        enabled = lco && lco->IsSettingTrue("MCADInteg-WarnForFileOverwrite");
        if (enabled) {
            g_traceDetails.Trace(" Info : Value of MCADInteg-WarnForFileOverwrite is TRUE.");
        }
    }
    g_traceDetails.Trace("Overwrite enabled : %d", enabled ? 1 : 0);
    return enabled;
}

HRESULT TAVXPLMCSACheckoutExDownload::downloadFiles(
    const TAVXPLMCSAIdToXmlNodeMap& table, KORStringDictionary& written,
    KORStringDictionary& refused, const std::function<HRESULT(KORUnicodeString&)>& beforeFetch) {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "TAVXPLMCSACheckoutExDownload::downloadFiles");
    TAVPLMCSACache::RemoveCache(TAVPLMCSAFCSError::CheckoutKey);
    std::vector<PlannedFile> plan;
    PlanPlaces places;
    places.uid = TAVPLMCSAClientUtils::GenerateTransactionUID().SubString(0, 12);
    {
        const TAVXPLMCSAFileSizeCache_var sizeCache = TAVXPLMCSAFileSizeCache_var::Cast(
            TAVPLMCSACache::GetCache(TAVXPLMCSACheckoutExKeys::PhidFileSizeMap));
        const TAVXPLMCSAFileSizeMap& sizes = sizeCache ? sizeCache->View() : NoSizes();
        const TAVXPLMCSALRDCache_var recordCache = TAVXPLMCSALRDCache_var::Cast(
            TAVPLMCSACache::GetCache(TAVXPLMCSACheckoutExKeys::PhidLRDMap));
        const TAVXPLMCSALRDObjectDictionary noRecords;
        const TAVXPLMCSALRDObjectDictionary& records =
            recordCache ? recordCache->View() : noRecords;
        std::unordered_map<std::string, std::uint32_t> folderIndex;
        // The ticket lists stay alive (and unchanged) in this block: the cadids they name
        // are looked at where they are.
        std::vector<KORStringList> ticketLists;
        ticketLists.reserve(m_ticketInfo->GetTickets().size());
        std::size_t ticketedCount = 0;
        for (const TAVXIPLMCSATicket_var& ticket : m_ticketInfo->GetTickets()) {
            ticketLists.push_back(ticket->GetLocationCadIdList());
            ticketedCount += ticketLists.back().Size();
        }
        std::vector<std::string_view> ticketed; // sorted below
        ticketed.reserve(ticketedCount + m_failedIds.Size());
        plan.reserve(ticketedCount);
        for (std::size_t t = 0; t < ticketLists.size(); ++t) {
            const KORStringList& cadids = ticketLists[t];
            for (std::size_t i = 0; i < cadids.Size(); ++i) {
                const KORUnicodeString& cadid = cadids[i];
                ticketed.push_back(cadid.view());
                KORIDOMElement object = table.Find(cadid);
                PlannedFile file;
                file.cadid = cadid;
                file.ticketIndex = static_cast<std::uint32_t>(t);
                file.position = static_cast<std::uint32_t>(i);
                const TAVXPLMCSACADFileLocator::Location location =
                    TAVXPLMCSACADFileLocator::Locate(object);
                file.fileName = location.localName.Trim();
                if (file.fileName.IsEmpty()) {
                    file.fileName = m_ticketFileNames.Find(cadid);
                }
                if (!TAVPLMCSAPathUtils::IsPlainName(file.fileName) ||
                    location.localFolder.IsEmpty()) {
                    refused.Insert(cadid,
                                   "the file name \"" + file.fileName + "\" is not a plain name");
                    continue;
                }
                const auto [at, added] = folderIndex.emplace(
                    location.localFolder.str(), static_cast<std::uint32_t>(places.folders.size()));
                if (added) {
                    places.folders.push_back(location.localFolder);
                }
                file.folder = at->second;
                if (!object.HasAttribute("filename") ||
                    object.GetAttributeView("filename") != file.fileName.view()) {
                    object.SetAttribute("filename", file.fileName.view());
                }
                // What the server reported last: its expand answer, else the object itself
                // (read as the tickets were asked for, when they were asked for this table).
                const KORUnicodeString phid = object.GetAttribute("phid");
                const std::size_t place = table.PositionOf(cadid);
                if (place < m_expectedSizes.size()) {
                    file.expectedSize = m_expectedSizes[place];
                } else {
                    const TAVXPLMCSAFileSize* size = sizes.Lookup(phid);
                    file.expectedSize = ParseSize(size ? size->GetAuthFileSize()
                                                       : object.GetAttribute("authfilesize"));
                }
                const TAVXIPLMCSALRDObject_var record = records.Find(phid);
                const KORUnicodeString expectedHash = record && !record->GetHashCode().IsEmpty()
                                                          ? record->GetHashCode()
                                                          : object.GetAttribute("hashcode").Trim();
                file.md5 = expectedHash;
                plan.push_back(std::move(file));
            }
        }
        // Every object with a file to fetch needs a ticket, unless the server reported it
        // failed.
        for (const KORUnicodeString& cadid : m_failedIds) {
            ticketed.push_back(cadid.view());
        }
        std::sort(ticketed.begin(), ticketed.end());
        for (const auto& [cadid, object] : table) {
            if (!std::binary_search(ticketed.begin(), ticketed.end(), cadid.view()) &&
                ParseSize(object.GetAttribute("authfilesize")) > 0) {
                return step.Return(Fail("the server gave no download ticket for \"" +
                                        object.GetAttribute("filename") + "\""));
            }
        }
    }
    // Targets must be writable before anything moves.
    std::int64_t totalBytes = 0;
    {
        const std::size_t twice = FirstRepeatedTarget(plan, places);
        std::vector<bool> folderReady(places.folders.size(), false); // made and writable
        for (std::size_t i = 0; i < plan.size(); ++i) {
            PlannedFile& file = plan[i];
            const KORUnicodeString& folder = places.Folder(file);
            const KORUnicodeString target = places.Target(file);
            if (i == twice) {
                return step.Return(Fail("two objects would be written to \"" + target + "\""));
            }
            if (!folderReady[file.folder]) {
                if (!TAVPLMCSASystemUtils::IsDirectory(folder) &&
                    FAILED(TAVPLMCSASystemUtils::CreateDirectories(folder))) {
                    return step.Return(Fail("the folder of \"" + file.fileName +
                                            "\" cannot be created: " + folder));
                }
                if (::access(folder.c_str(), W_OK) != 0) {
                    return step.Return(Fail("the folder of \"" + file.fileName +
                                            "\" cannot be written: " + folder));
                }
                folderReady[file.folder] = true;
            }
            // A folder in the file's place is not replaced, nor a file marked read-only,
            // whoever runs the connector.
            struct stat info {};
            if (::stat(target.c_str(), &info) == 0) {
                if (S_ISDIR(info.st_mode)) {
                    return step.Return(Fail("\"" + target + "\" is a folder"));
                }
                if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ||
                    ::access(target.c_str(), W_OK) != 0) {
                    return step.Return(Fail("\"" + target + "\" is read-only"));
                }
            }
            file.staged = true;
            totalBytes += file.expectedSize > 0 ? file.expectedSize : 0;
        }
    }
    // The transfer engine fetches every file to its staging name, checked against the size
    // and MD5 the server reported; nothing is renamed into place before all arrived.
    TAVXPLMCSATicketInfo_var transfer(new TAVXPLMCSATicketInfo());
    transfer->SetDirection(TAVXPLMCSATicketInfo::Direction::Download);
    // The staging names are this check-out's own: the files are written there directly.
    transfer->SetFreshLocalPaths(true);
    std::int64_t fileCount = 0;
    // The plan lists the files ticket by ticket, in the tickets' order: the transfer's files,
    // ticket after ticket, are the plan's in its order.
    for (std::size_t t = 0; t < m_ticketInfo->GetTickets().size(); ++t) {
        const TAVXIPLMCSATicket_var& source = m_ticketInfo->GetTickets()[t];
        const KORStringList& sourceStored = source->GetLocationQvFilesList();
        const KORStringList& sourceCadids = source->GetLocationCadIdList();
        KORStringList paths;
        KORStringList stored;
        KORStringList cadids;
        // The lists get their room at once: grown file by file they keep up to twice it.
        const std::size_t count = static_cast<std::size_t>(
            std::count_if(plan.begin(), plan.end(),
                          [t](const PlannedFile& file) { return file.ticketIndex == t; }));
        // When every file of the ticket is fetched, its stored names and cadids are the
        // server's lists as they are (the plan holds them in their order): shared, not copied.
        const bool whole = count == sourceStored.Size() && count == sourceCadids.Size();
        if (whole) {
            stored = sourceStored;
            cadids = sourceCadids;
        }
        if (count > 0) {
            paths.Reserve(count);
            if (!whole) {
                stored.Reserve(count);
                cadids.Reserve(count);
            }
        }
        for (const PlannedFile& file : plan) {
            if (file.ticketIndex != t) {
                continue;
            }
            paths.Append(places.Staging(file));
            if (!whole) {
                stored.Append(sourceStored.Get(file.position));
                cadids.Append(file.cadid);
            }
            ++fileCount;
        }
        // The server's lists of this ticket are read: what the transfer needs of them is in
        // the lists above.
        source->SetLocationQvFilesList(KORStringList());
        source->SetLocationCadIdList(KORStringList());
        source->SetCadIdList(KORStringList());
        if (paths.IsEmpty()) {
            continue;
        }
        TAVXIPLMCSATicket_var ticket;
        if (FAILED(TAVPLMCSATicketFactory::CreateTicketObject("TAVXPLMCSATicket", ticket)) ||
            !ticket) {
            return step.Return(Fail("no ticket object could be created"));
        }
        ticket->SetLocationQvFilesList(stored);
        ticket->SetStoreName(source->GetStoreName());
        ticket->SetLocationName(source->GetLocationName());
        ticket->SetLocationURL(source->GetLocationURL());
        ticket->SetLocationFilesList(paths);
        // The transfer reads the location's cadids (the ticket's own list is for uploads).
        ticket->SetLocationCadIdList(cadids);
        ticket->SetLocationTicketInfo(source->GetLocationTicketInfo());
        transfer->AddTicket(ticket);
    }
    // What the server's tickets said is in the transfer's own tickets now.
    m_ticketInfo = TAVXPLMCSATicketInfo_var(new TAVXPLMCSATicketInfo());
    if (beforeFetch) {
        KORUnicodeString problem;
        const HRESULT hr = beforeFetch(problem);
        if (FAILED(hr)) {
            return step.Return(Fail(problem, hr));
        }
    }
    StagingFiles staging(plan, places);

    // What each file must be is read from the plan as its job is made.
    transfer->SetExpectationSource(
        [&plan](std::size_t index, std::int64_t& size, KORUnicodeString& md5) {
            if (index < plan.size()) {
                size = plan[index].expectedSize;
                md5 = plan[index].md5;
            }
        });
    transfer->SetTotalFileSize(totalBytes);
    transfer->SetTotalFileCount(fileCount);
    transfer->SetFCSSHMHandler(GetFCSSharedMemoryObject());
    transfer->SetCancelCheck([this] { return FAILED(CancelOperation()); });
    // The transfer's files are the plan's, in its order: each result goes to its file as soon
    // as that is over, instead of a list of every result.
    transfer->SetFileResultSink([&plan](TAVPLMCSAFCSFileResult&& result) {
        if (result.index < plan.size() && result.Succeeded()) {
            plan[result.index].md5 = std::move(result.md5);
        }
    });
    if (fileCount > 0) {
        TAVIPLMCSAFCSClient_var client;
        if (FAILED(
                TAVPLMCSAFCSClientFactory::CreateFCSClientObject("TAVPLMCSAFCSClient", client)) ||
            !client) {
            return step.Return(Fail("no file collaboration client is available"));
        }
        client->SetZipFlag(false);
        const HRESULT hr = client->Transfer(transfer);
        // The transfer's tickets and lists are not read again: they go before the moves.
        transfer = TAVXPLMCSATicketInfo_var();
        client = TAVIPLMCSAFCSClient_var();
        ::malloc_trim(0);
        if (FAILED(hr)) {
            KORUnicodeString cause =
                TAVPLMCSAFCSError::GetRecordedCause(TAVPLMCSAFCSError::CheckoutKey);
            for (const PlannedFile& file : plan) {
                cause = cause.ReplaceAll(places.Staging(file).view(), places.Target(file).view())
                            .ReplaceAll(places.StagingName(file).view(), file.fileName.view());
            }
            if (hr == E_PLMCSA_CANCELLED || FAILED(CancelOperation())) {
                return step.Return(Fail("the check-out was cancelled", E_PLMCSA_CANCELLED));
            }
            return step.Return(
                Fail(cause.IsEmpty() ? KORUnicodeString("the transfer failed") : cause, hr));
        }
    }
    // Every file is whole: move them all into place. The old files step aside first (a
    // rename in their own folder), so that a failed move puts every old file back.
    std::vector<std::pair<std::string, std::string>> asides; // old file, its aside name
    std::vector<std::size_t> moved;
    auto rollBack = [&] {
        std::error_code ignored;
        for (const std::size_t i : moved) {
            std::filesystem::remove(places.Target(plan[i]).str(), ignored);
        }
        for (const auto& [original, aside] : asides) {
            std::filesystem::rename(aside, original, ignored);
        }
    };
    for (std::size_t i = 0; i < plan.size(); ++i) {
        const PlannedFile& file = plan[i];
        const std::string target = places.Target(file).str();
        const std::string staged = places.Staging(file).str();
        // A new file moves in at once; the rename refuses (EEXIST) when the name is taken.
        if (::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) ==
            0) {
            moved.push_back(i);
            continue;
        }
        std::error_code ec;
        if (errno == EEXIST ||
            std::filesystem::exists(std::filesystem::symlink_status(target, ec))) {
            const std::string aside =
                TAVPLMCSAPath::Join(places.Folder(file),
                                    ".co-" + places.uid + "-old-" + file.fileName)
                    .str();
            std::filesystem::rename(target, aside, ec);
            if (ec) {
                rollBack();
                return step.Return(Fail("\"" + file.fileName + "\" could not be replaced"));
            }
            asides.emplace_back(target, aside);
        }
        std::filesystem::rename(staged, target, ec);
        if (ec) {
            rollBack();
            return step.Return(Fail("\"" + file.fileName + "\" could not be moved into place"));
        }
        moved.push_back(i);
    }
    // Each file written, with the MD5 of the bytes the transfer wrote.
    written.Reserve(written.Size() + plan.size());
    for (PlannedFile& file : plan) {
        file.staged = false;
        written.Insert(file.cadid, std::move(file.md5));
    }
    for (const auto& [original, aside] : asides) {
        std::error_code ignored;
        std::filesystem::remove(aside, ignored);
    }
    step.Trace("Downloaded %zu files", plan.size());
    return step.Return(S_OK);
}
