#include "checkout/TAVXPLMCSACheckoutExDownload.h"

#include "checkout/TAVXPLMCSACheckoutExKeys.h"
#include "checkout/TAVXPLMCSALRDCache.h"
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

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

TAVPLMCSA_TRACE_CHANNELS()

namespace {

constexpr const char* kTicketCommand = "getTicketForCheckout";
constexpr const char* kTransactionUID = "Gzqwqvysquk_79554253610121498";

// Removes the staging files that were not renamed into place.
class StagingFiles {
public:
    explicit StagingFiles(std::vector<TAVXPLMCSACheckoutExDownload::PlannedFile>& files)
        : m_files(files) {}
    ~StagingFiles() {
        for (const auto& file : m_files) {
            if (!file.staging.IsEmpty()) {
                std::remove(TAVPLMCSAPath::Join(file.folder, file.staging).c_str());
            }
        }
    }
    StagingFiles(const StagingFiles&) = delete;
    StagingFiles& operator=(const StagingFiles&) = delete;

private:
    std::vector<TAVXPLMCSACheckoutExDownload::PlannedFile>& m_files;
};

KORStringList Strings(const KOROmxJsonValue& value) {
    KORStringList out;
    for (const KOROmxJsonValue item : value.ToArray()) {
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

HRESULT TAVXPLMCSACheckoutExDownload::GetFileDetailsForCheckoutDownload(
    const TAVXPLMCSAIdToXmlNodeMap& table, KORDictionary<KORStringDictionary>& details) {
    TAVPLMCSAClientTraceStep step(
        g_traceDetails, "TAVXPLMCSACheckoutExDownload::GetFileDetailsForCheckoutDownload");
    const TAVXPLMCSAFileSizeCache_var sizeCache = TAVXPLMCSAFileSizeCache_var::Cast(
        TAVPLMCSACache::GetCache(TAVXPLMCSACheckoutExKeys::PhidFileSizeMap));
    const TAVXPLMCSAFileSizeMap sizes = sizeCache ? sizeCache->Get() : TAVXPLMCSAFileSizeMap();
    for (const auto& [cadid, object] : table) {
        if (cadid.IsEmpty()) {
            continue;
        }
        KORStringDictionary entry(9);
        entry.Insert("cadid", cadid);
        entry.Insert("cvId", object.GetAttribute("phid"));
        entry.Insert("cadType", object.GetAttribute("type"));
        entry.Insert("bustype", object.GetAttribute("bustype"));
        const TAVXPLMCSACADFileLocator::Location location =
            TAVXPLMCSACADFileLocator::Locate(object);
        entry.Insert("filename", location.localName);
        entry.Insert("dirname", location.localFolder);
        entry.Insert("streamKind", object.GetAttribute("streamkind"));
        entry.Insert("cadorigin", object.HasAttribute("cadorigin")
                                      ? object.GetAttribute("cadorigin")
                                      : KORUnicodeString("UNDETERMINED"));
        const KORStringDictionary* size = sizes.Lookup(object.GetAttribute("phid"));
        entry.Insert("fileSizeInBytes", size ? size->Find(TAVXPLMCSACheckoutExKeys::AuthFileSize)
                                             : KORUnicodeString());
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

HRESULT TAVXPLMCSACheckoutExDownload::GetTicket(const TAVXPLMCSAIdToXmlNodeMap& table) {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "TAVXPLMCSACheckoutExDownload::GetTicket");
    KORDictionary<KORStringDictionary> details(53);
    GetFileDetailsForCheckoutDownload(table, details);
    KORUnicodeString body;
    HRESULT hr = BuildJSONStringForCommandInfo(details, body);
    if (FAILED(hr)) {
        return step.Return(Fail("the ticket request could not be built", hr));
    }
    AddRequestParameter("Command", kTicketCommand);
    SetRequestBody(body, "JSON");
    SetInternalCommandName(kTicketCommand);
    KORIDOMDocument answer;
    hr = ExecuteInternalCommand(answer, m_request->GetContextString());
    if (FAILED(hr)) {
        const KORUnicodeString cause = m_response->GetErrorMessage();
        return step.Return(Fail("the download tickets could not be fetched" +
                                    (cause.IsEmpty() ? KORUnicodeString() : ": " + cause),
                                hr));
    }
    const KORIDOMElement root = answer.GetDocumentElement();
    if (!root.GetAttribute("state").EqualsIgnoreCase(TAVXPLMCSACheckoutExKeys::StateSuccessful)) {
        const KORIDOMElement error = root.GetFirstChildElement("error");
        return step.Return(
            Fail("the server refused the download tickets" +
                 (error.IsNull() ? KORUnicodeString() : ": " + error.GetTextContent().Trim())));
    }
    KORUnicodeString json;
    hr = ProcessInternalServerResponse(answer, json, m_request->GetContextString());
    if (FAILED(hr)) {
        return step.Return(Fail("the server's ticket answer holds no data", hr));
    }
    return step.Return(ProcessFCSTicketResponse(json, table));
}

HRESULT
TAVXPLMCSACheckoutExDownload::ProcessFCSTicketResponse(const KORUnicodeString& json,
                                                       const TAVXPLMCSAIdToXmlNodeMap& table) {
    TAVPLMCSAClientTraceStep step(g_traceDetails,
                                  "TAVXPLMCSACheckoutExDownload::ProcessFCSTicketResponse");
    m_ticketInfo = TAVXPLMCSATicketInfo_var(new TAVXPLMCSATicketInfo());
    m_ticketFileNames.Clear();
    m_failedIds.Clear();
    KOROmxJsonValue value;
    HRESULT hr = KOROmxJson::Parse(json, value);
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
        for (const KOROmxJsonValue names : entry.Get("filename").ToArray()) {
            for (const auto& member : names.ToObject()) {
                m_ticketFileNames.Insert(KORUnicodeString(member.key), member.value.GetString());
            }
        }
        for (const KOROmxJsonValue tickets : entry.Get("ticket").ToArray()) {
            for (const auto& member : tickets.ToObject()) {
                const KOROmxJsonObject location = member.value.ToObject();
                if (!location.IsValid() || location.Size() == 0) {
                    continue;
                }
                const KORStringList stored = Strings(location.Get("locationQvFilesList"));
                KORStringList files = Strings(location.Get("locationFilesList"));
                const KORStringList cadids = Strings(location.Get("locationCadidList"));
                KORStringList formats = Strings(location.Get("locationFileFormatsList"));
                const KORUnicodeString url = location.GetString("locationURL");
                const KORUnicodeString text = location.GetString("locationTicketInfo");
                if (stored.Size() != cadids.Size() ||
                    (!files.IsEmpty() && files.Size() != cadids.Size()) || url.IsEmpty() ||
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
                ticket->SetLocationFilesList(files);
                ticket->SetLocationCadIdList(cadids);
                ticket->SetCadIdList(cadids);
                ticket->SetFileFormatList(formats);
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
    std::set<std::string> ticketed;
    const TAVXPLMCSAFileSizeCache_var sizeCache = TAVXPLMCSAFileSizeCache_var::Cast(
        TAVPLMCSACache::GetCache(TAVXPLMCSACheckoutExKeys::PhidFileSizeMap));
    const TAVXPLMCSAFileSizeMap sizes = sizeCache ? sizeCache->Get() : TAVXPLMCSAFileSizeMap();
    const TAVXPLMCSALRDCache_var recordCache = TAVXPLMCSALRDCache_var::Cast(
        TAVPLMCSACache::GetCache(TAVXPLMCSACheckoutExKeys::PhidLRDMap));
    const TAVXPLMCSALRDObjectDictionary records =
        recordCache ? recordCache->Get() : TAVXPLMCSALRDObjectDictionary();
    const KORUnicodeString uid = TAVPLMCSAClientUtils::GenerateTransactionUID().SubString(0, 12);
    for (std::size_t t = 0; t < m_ticketInfo->GetTickets().size(); ++t) {
        const TAVXIPLMCSATicket_var& ticket = m_ticketInfo->GetTickets()[t];
        const KORStringList stored = ticket->GetLocationQvFilesList();
        const KORStringList cadids = ticket->GetLocationCadIdList();
        for (std::size_t i = 0; i < cadids.Size(); ++i) {
            const KORUnicodeString cadid = cadids.Get(i);
            ticketed.insert(cadid.str());
            KORIDOMElement object = table.Find(cadid);
            PlannedFile file;
            file.cadid = cadid;
            file.ticketIndex = t;
            file.storedName = stored.Get(i);
            const TAVXPLMCSACADFileLocator::Location location =
                TAVXPLMCSACADFileLocator::Locate(object);
            file.folder = location.localFolder;
            file.fileName = location.localName.Trim();
            if (file.fileName.IsEmpty()) {
                file.fileName = m_ticketFileNames.Find(cadid);
            }
            if (!TAVPLMCSAPathUtils::IsPlainName(file.fileName) || file.folder.IsEmpty()) {
                refused.Insert(cadid,
                               "the file name \"" + file.fileName + "\" is not a plain name");
                continue;
            }
            object.SetAttribute("filename", file.fileName.view());
            // What the server reported last: its expand answer, else the object itself.
            const KORUnicodeString phid = object.GetAttribute("phid");
            const KORStringDictionary* size = sizes.Lookup(phid);
            file.expectedSize = ParseSize(size ? size->Find(TAVXPLMCSACheckoutExKeys::AuthFileSize)
                                               : object.GetAttribute("authfilesize"));
            const TAVXIPLMCSALRDObject_var record = records.Find(phid);
            file.expectedHash = record && !record->GetHashCode().IsEmpty()
                                    ? record->GetHashCode()
                                    : object.GetAttribute("hashcode").Trim();
            plan.push_back(file);
        }
    }
    // Every object with a file to fetch needs a ticket, unless the server reported it failed.
    for (const KORUnicodeString& cadid : m_failedIds) {
        ticketed.insert(cadid.str());
    }
    for (const auto& [cadid, object] : table) {
        if (!ticketed.count(cadid.str()) && ParseSize(object.GetAttribute("authfilesize")) > 0) {
            return step.Return(Fail("the server gave no download ticket for \"" +
                                    object.GetAttribute("filename") + "\""));
        }
    }
    // Targets must be writable before anything moves.
    std::set<std::string> targets;
    std::set<std::string> folders; // made and writable
    std::int64_t totalBytes = 0;
    for (PlannedFile& file : plan) {
        const KORUnicodeString target = TAVPLMCSAPath::Join(file.folder, file.fileName);
        if (!targets.insert(target.str()).second) {
            return step.Return(Fail("two objects would be written to \"" + target + "\""));
        }
        if (!folders.count(file.folder.str())) {
            if (!TAVPLMCSASystemUtils::IsDirectory(file.folder) &&
                FAILED(TAVPLMCSASystemUtils::CreateDirectories(file.folder))) {
                return step.Return(Fail("the folder of \"" + file.fileName +
                                        "\" cannot be created: " + file.folder));
            }
            if (::access(file.folder.c_str(), W_OK) != 0) {
                return step.Return(Fail("the folder of \"" + file.fileName +
                                        "\" cannot be written: " + file.folder));
            }
            folders.insert(file.folder.str());
        }
        // A folder in the file's place is not replaced, nor a file marked read-only, whoever
        // runs the connector.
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
        file.staging = ".co-" + uid + "-" + file.fileName;
        totalBytes += file.expectedSize > 0 ? file.expectedSize : 0;
    }
    if (beforeFetch) {
        KORUnicodeString problem;
        const HRESULT hr = beforeFetch(problem);
        if (FAILED(hr)) {
            return step.Return(Fail(problem, hr));
        }
    }
    StagingFiles staging(plan);

    // The transfer engine fetches every file to its staging name, checked against the size
    // and MD5 the server reported; nothing is renamed into place before all arrived.
    TAVXPLMCSATicketInfo_var transfer(new TAVXPLMCSATicketInfo());
    transfer->SetDirection(TAVXPLMCSATicketInfo::Direction::Download);
    // The staging names are this check-out's own: the files are written there directly.
    transfer->SetFreshLocalPaths(true);
    KORStringDictionary hashes(53);
    std::int64_t fileCount = 0;
    for (std::size_t t = 0; t < m_ticketInfo->GetTickets().size(); ++t) {
        const TAVXIPLMCSATicket_var& source = m_ticketInfo->GetTickets()[t];
        KORStringList paths;
        KORStringList stored;
        KORStringList cadids;
        for (const PlannedFile& file : plan) {
            if (file.ticketIndex != t) {
                continue;
            }
            paths.Append(TAVPLMCSAPath::Join(file.folder, file.staging));
            stored.Append(file.storedName);
            cadids.Append(file.cadid);
            transfer->SetExpectedSize(file.cadid, file.expectedSize);
            if (!file.expectedHash.IsEmpty()) {
                hashes.Insert(file.cadid, file.expectedHash);
            }
            ++fileCount;
        }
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
        ticket->SetLocationCadIdList(cadids);
        ticket->SetCadIdList(cadids);
        ticket->SetLocationTicketInfo(source->GetLocationTicketInfo());
        transfer->AddTicket(ticket);
    }
    transfer->SetExpectedHashes(hashes);
    transfer->SetTotalFileSize(totalBytes);
    transfer->SetTotalFileCount(fileCount);
    transfer->SetFCSSHMHandler(GetFCSSharedMemoryObject());
    transfer->SetCancelCheck([this] { return FAILED(CancelOperation()); });
    if (fileCount > 0) {
        TAVIPLMCSAFCSClient_var client;
        if (FAILED(
                TAVPLMCSAFCSClientFactory::CreateFCSClientObject("TAVPLMCSAFCSClient", client)) ||
            !client) {
            return step.Return(Fail("no file collaboration client is available"));
        }
        client->SetZipFlag(false);
        const HRESULT hr = client->Transfer(transfer);
        if (FAILED(hr)) {
            KORUnicodeString cause =
                TAVPLMCSAFCSError::GetRecordedCause(TAVPLMCSAFCSError::CheckoutKey);
            for (const PlannedFile& file : plan) {
                cause = cause
                            .ReplaceAll(TAVPLMCSAPath::Join(file.folder, file.staging).view(),
                                        TAVPLMCSAPath::Join(file.folder, file.fileName).view())
                            .ReplaceAll(file.staging.view(), file.fileName.view());
            }
            if (hr == E_PLMCSA_CANCELLED || FAILED(CancelOperation())) {
                return step.Return(Fail("the check-out was cancelled", E_PLMCSA_CANCELLED));
            }
            return step.Return(
                Fail(cause.IsEmpty() ? KORUnicodeString("the transfer failed") : cause, hr));
        }
        KORStringDictionary md5s(53);
        for (const TAVPLMCSAFCSFileResult& result : transfer->GetFileResults()) {
            md5s.Insert(result.cadid, result.md5);
        }
        for (PlannedFile& file : plan) {
            file.hash = md5s.Find(file.cadid);
        }
    }
    // Every file is whole: move them all into place. The old files step aside first (a
    // rename in their own folder), so that a failed move puts every old file back.
    std::vector<std::pair<std::string, std::string>> asides; // old file, its aside name
    std::vector<std::size_t> moved;
    auto rollBack = [&] {
        std::error_code ignored;
        for (const std::size_t i : moved) {
            std::filesystem::remove(TAVPLMCSAPath::Join(plan[i].folder, plan[i].fileName).str(),
                                    ignored);
        }
        for (const auto& [original, aside] : asides) {
            std::filesystem::rename(aside, original, ignored);
        }
    };
    for (std::size_t i = 0; i < plan.size(); ++i) {
        const PlannedFile& file = plan[i];
        const std::string target = TAVPLMCSAPath::Join(file.folder, file.fileName).str();
        const std::string staged = TAVPLMCSAPath::Join(file.folder, file.staging).str();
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
                TAVPLMCSAPath::Join(file.folder, ".co-" + uid + "-old-" + file.fileName).str();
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
    for (PlannedFile& file : plan) {
        file.staging.Clear();
        written.Insert(file.cadid, file.hash);
    }
    for (const auto& [original, aside] : asides) {
        std::error_code ignored;
        std::filesystem::remove(aside, ignored);
    }
    step.Trace("Downloaded %zu files", plan.size());
    return step.Return(S_OK);
}
