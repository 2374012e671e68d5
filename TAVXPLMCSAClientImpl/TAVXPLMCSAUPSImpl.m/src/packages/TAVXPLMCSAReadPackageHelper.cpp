/*
 * Turns a package, given as a local zip, a drive file or an extracted folder, into one XML list of
 * its export entries. ReadPackage settles the source first: a drive file is downloaded and then
 * handled as a local zip, and a zip is extracted, so that each route ends in a package folder.
 * PreparePackageInfo then lists the folder's files, reads the mapping and matches the two. Folders
 * made on the way are recorded in m_created, and the destructor deletes them unless the whole run
 * succeeded and set m_keep.
 */
#include "packages/TAVXPLMCSAReadPackageHelper.h"

#include "host/KORSecretMasker.h"
#include "host/KORSysZipFile.h"
#include "host/TAVPLMCSAClientUtils.h"
#include "host/TAVPLMCSAFCSClientWrapper.h"
#include "host/TAVPLMCSAPath.h"
#include "host/TAVPLMCSAPathUtils.h"
#include "host/TAVPLMCSASystemUtils.h"
#include "host/TAVPLMCSAUrl.h"
#include "packages/TAVXPLMCSACellarSession.h"
#include "packages/TAVXPLMCSACreatePackageHelper.h"
#include "packages/TAVXPLMCSAPackageMapping.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <unordered_map>

TAVPLMCSA_TRACE_CHANNELS()

namespace {

// The first name of folder/base, folder/base(1), folder/base(2)... that is free.
KORUnicodeString FreePath(const KORUnicodeString& folder, const KORUnicodeString& base) {
    // Only picks a name; creating the folder is left to the caller. With "part" and "part(1)"
    // present, the loop stops at n = 2 and returns "part(2)".
    KORUnicodeString path = TAVPLMCSAPath::Join(folder, base);
    for (std::int64_t n = 1; TAVPLMCSASystemUtils::Exists(path); ++n) {
        path = TAVPLMCSAPath::Join(folder, base + "(" + KORUnicodeString::FromInt64(n) + ")");
    }
    return path;
}

} // namespace

TAVXPLMCSAReadPackageHelper::TAVXPLMCSAReadPackageHelper(const TAVIPLMCSAClientContext_var& context)
    : m_context(context) {}

TAVXPLMCSAReadPackageHelper::~TAVXPLMCSAReadPackageHelper() {
    // ReadPackage sets m_keep as its last step, so its error returns need no clean-up of their
    // own.
    if (!m_keep) {
        RemoveCreatedFolders();
    }
}

void TAVXPLMCSAReadPackageHelper::RemoveCreatedFolders() {
    std::error_code ec;
    // Goes from the newest folder to the oldest. Testing i before lowering it keeps the unsigned
    // index from wrapping at zero and skips an empty list. The error code overload makes a folder
    // that cannot be deleted no obstacle to the others.
    for (std::size_t i = m_created.Size(); i-- > 0;) {
        std::filesystem::remove_all(m_created[i].str(), ec);
    }
    m_created.Clear();
}

HRESULT TAVXPLMCSAReadPackageHelper::ReadPackage(const KORIDOMElement& root,
                                                 const KORUnicodeString& integration) {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "TAVXPLMCSAReadPackageHelper::ReadPackage");
    if (root.IsNull()) {
        step.Trace(" Failed in TAVXPLMCSAReadPackageHelper::Invalid Root Node.");
        return step.Return(E_FAIL);
    }
    // The target folder must exist already, because it is used in three ways: new folders are
    // named inside it, its disk sets the extraction limit, and without a zip it is itself the
    // package folder.
    const KORUnicodeString targetDir = root.GetAttribute("targetdir");
    if (targetDir.IsEmpty() || !TAVPLMCSAPath::IsAbsolute(targetDir) ||
        !TAVPLMCSASystemUtils::IsDirectory(targetDir)) {
        step.Trace(" Failed in getting targetdir attribute.");
        return step.Return(E_INVALIDARG);
    }
    KORUnicodeString dirname = root.GetAttribute("dirname");
    KORUnicodeString filename = root.GetAttribute("filename");
    const KORUnicodeString packageExtension = root.GetAttribute("targetpkgextn");
    const KORUnicodeString physicalId = root.GetAttribute("physicalid");
    const KORUnicodeString tenant = m_context ? m_context->GetTenant() : KORUnicodeString();

    // The attributes choose the source. With both "dirname" and "filename" the zip is local, even
    // if "physicalid" is present. With one of them missing, "physicalid" leads to a download. With
    // one missing and no "physicalid", targetDir is taken as a package extracted earlier.
    if ((dirname.IsEmpty() || filename.IsEmpty()) && !physicalId.IsEmpty()) {
        // On the drive: download into a new folder of the target folder first.
        if (filename.IsEmpty()) {
            filename = physicalId + ".zip";
        }
        // The name becomes part of a folder name and of the zip's path, so one carrying a path of
        // its own would lead out of the new folder.
        if (!TAVPLMCSAPathUtils::IsPlainName(filename)) {
            step.Trace(" Failed: the package file name \"%s\" is no plain name", filename.c_str());
            return step.Return(E_INVALIDARG);
        }
        // The name joins file name and time in seconds, for example "part.zip_1700000000". A
        // second run within the same second finds that name in use and gets "(1)" added.
        const KORUnicodeString folder = FreePath(
            targetDir,
            filename + "_" +
                KORUnicodeString::FromInt64(static_cast<std::int64_t>(std::time(nullptr))));
        std::error_code ec;
        // create_directory returns false without an error when the folder is already there, so
        // both results are tested. A folder this run did not make must not reach m_created, where
        // it would be deleted on failure.
        if (!std::filesystem::create_directory(folder.str(), ec) || ec) {
            step.Trace("Failed in directory creation ");
            return step.Return(E_FAIL);
        }
        // Recorded before the download starts, so that a failed download takes its folder along.
        m_created.Append(folder);
        const TAVPLMCSAServiceInfo_var services =
            m_context ? m_context->GetServicesInfo() : TAVPLMCSAServiceInfo_var();
        const KORUnicodeString driveUrl =
            services ? services->GetServiceBaseURL("Cellar", tenant) : KORUnicodeString();
        const HRESULT hr = DownloadFileFromCellar(driveUrl, physicalId, tenant, folder, filename);
        if (FAILED(hr)) {
            step.Trace(" Failed: the package could not be downloaded from the drive");
            return step.Return(hr);
        }
        // With dirname filled in, the zip branch below treats the download like any local package.
        dirname = folder;
    }

    KORUnicodeString packageFolder;
    if (!dirname.IsEmpty() && !filename.IsEmpty()) {
        const KORUnicodeString zipPath = TAVPLMCSAPath::Join(dirname, filename);
        if (!TAVPLMCSASystemUtils::IsRegularFile(zipPath)) {
            step.Trace(" ERROR: Failed to open zip. %s", zipPath.c_str());
            return step.Return(E_FAIL);
        }
        // For "model.zip" the parts are ".zip" with the dot, "zip" without it, and the base
        // "model", which names the extracted folder.
        const KORUnicodeString name = TAVPLMCSAPath::GetFileName(zipPath);
        const KORUnicodeString dotted = TAVPLMCSAPath::GetExtension(name);
        const KORUnicodeString extension = dotted.IsEmpty() ? dotted : dotted.SubString(1);
        const KORUnicodeString base = name.SubString(0, name.Length() - dotted.Length());
        // Accepted are a name without an extension, "zip", and the extension of the request, the
        // last two in any letter case. The comparison runs without the dot, so "targetpkgextn" has
        // to come as "abc" and not as ".abc".
        if (!extension.IsEmpty() && !extension.EqualsIgnoreCase("zip") &&
            !(!packageExtension.IsEmpty() && extension.EqualsIgnoreCase(packageExtension.view()))) {
            step.Trace(" ERROR: File to extract is not a zip");
            return step.Return(E_FAIL);
        }
        // Without a base, FreePath would have nothing to name the package folder by.
        if (base.IsEmpty()) {
            step.Trace(" ERROR: File to extract is not a zip");
            return step.Return(E_FAIL);
        }
        // A new folder: an earlier reading of the same package stays as it is.
        packageFolder = FreePath(targetDir, base);
        KORSysZipFile zip;
        HRESULT hr = zip.OpenZip(zipPath, KORSysZipFile::ModeRead, 16);
        if (FAILED(hr)) {
            step.Trace(" ERROR: Failed to open zip. %s", zip.GetLastError().c_str());
            return step.Return(hr);
        }
        // A package expands at most so far: no more than a ratio of its own size, and no more
        // than the disk can take.
        std::int64_t limit = std::max<std::int64_t>(
            MinExtractBytes, TAVPLMCSASystemUtils::GetFileSize(zipPath) * MaxExpansion);
        std::error_code spaceError;
        const auto space = std::filesystem::space(targetDir.str(), spaceError);
        // If the free space cannot be read, the limit from the package size stands alone instead
        // of the command failing.
        if (!spaceError) {
            limit = std::min<std::int64_t>(limit, static_cast<std::int64_t>(space.available));
        }
        // A 1 MiB zip may expand to 200 MiB. A 100 KiB zip would get about 19.5 MiB by the ratio,
        // so the 64 MiB minimum applies; with only 50 MiB free on the disk it is 50 MiB. The
        // default of KORSysZipFile caps the result in each case.
        zip.SetExtractLimits(std::min(limit, KORSysZipFile::DefaultMaxExtractBytes),
                             KORSysZipFile::DefaultMaxEntries);
        std::int64_t count = 0;
        hr = zip.ExtractAll(packageFolder, 16, count);
        if (FAILED(hr)) {
            step.Trace("ERROR:Failed to extract zip. %s", zip.GetLastError().c_str());
            return step.Return(hr);
        }
        // From here on a bad mapping also removes the extracted folder. A targetDir used directly
        // as the package is not recorded, so a failure leaves the user's own folder in place.
        m_created.Append(packageFolder);
        zip.Close();
        step.Trace("Extraction successful ,Count of Files Extracted %lld",
                   static_cast<long long>(count));
    } else {
        // A package extracted earlier.
        packageFolder = targetDir;
    }

    HRESULT hr = PreparePackageInfo(packageFolder, integration);
    if (FAILED(hr)) {
        step.Trace("ERROR:Failed in PreparePackageInfo method.");
        return step.Return(hr);
    }
    m_packageFolder = packageFolder;
    // The root parameter is const, so the attribute is set through a second element handle. The
    // command handler reads "exportpkgdir" back from the request when it builds the response.
    KORIDOMElement request = root;
    request.SetAttribute("exportpkgdir", packageFolder.view());
    // Must stay after the last step that can fail; set earlier, it would leave the folders of a
    // failed run on the disk.
    m_keep = true;
    return step.Return(hr);
}

HRESULT TAVXPLMCSAReadPackageHelper::DownloadFileFromCellar(const KORUnicodeString& driveUrl,
                                                            const KORUnicodeString& fileId,
                                                            const KORUnicodeString& tenant,
                                                            const KORUnicodeString& targetFolder,
                                                            const KORUnicodeString& fileName) {
    TAVPLMCSAClientTraceStep step(g_traceDetails,
                                  "TAVXPLMCSAReadPackageHelper::DownloadFileFromCellar");
    // Checked in this order before any request goes out, and the first empty value decides the
    // trace text. ReadPackage passes an empty driveUrl when there is no context or no service
    // information, so that case ends here too.
    const std::pair<const KORUnicodeString*, const char*> inputs[] = {
        {&driveUrl, "DriveURL is NULL"},
        {&fileId, "iFileID is NULL"},
        {&tenant, "strTenant is NULL"},
        {&targetFolder, "iTargetDir is NULL"},
        {&fileName, "iDriveFileName is NULL"}};
    for (const auto& [input, text] : inputs) {
        if (input->IsEmpty()) {
            step.Trace("%s", text);
            return step.Return(E_FAIL);
        }
    }
    // The drive session of this command: a log-in as for the upload.
    const TAVPLMCSAServiceInfo_var services =
        m_context ? m_context->GetServicesInfo() : TAVPLMCSAServiceInfo_var();
    KORUnicodeString loginUrl =
        services ? services->GetServiceBaseURL("WARDEN", tenant) : KORUnicodeString();
    // The service is looked up under a second spelling only when the first gave no address.
    if (loginUrl.IsEmpty() && services) {
        loginUrl = services->GetServiceBaseURL("Warden", tenant);
    }
    if (loginUrl.IsEmpty()) {
        step.Trace("strWardenUrl is NULL");
        return step.Return(E_FAIL);
    }
    // The encoded tenant is for the log-in and the query string; the service lookup above needs
    // the plain one.
    const KORUnicodeString encodedTenant = TAVXPLMCSACreatePackageHelper::UrlEncode(tenant);
    TAVXPLMCSACellarSession session(m_context);
    HRESULT hr = session.Login(loginUrl, driveUrl, encodedTenant);
    if (FAILED(hr)) {
        step.Trace(" FAILED IN DRIVE LOGIN ");
        return step.Return(hr);
    }
    const KORUnicodeString url =
        TAVXPLMCSACellarSession::JoinUrl(driveUrl, "resources/cellar/v1/bos/") +
        TAVXPLMCSACreatePackageHelper::UrlEncode(fileId) + "/download?tenant=" + encodedTenant;
    KORHttpResponse response;
    hr = session.Get(url, {}, response);
    // This request does not deliver the file: its JSON body names, under "url", where the file can
    // be fetched. A transfer that worked but ended in another status than 200 leaves hr
    // successful, which is why E_FAIL is returned and not hr.
    if (FAILED(hr) || response.status != 200) {
        step.Trace("FAILED IN GET ON dw_URL (HTTP %ld) %s", response.status,
                   response.error_text.c_str());
        return step.Return(E_FAIL);
    }
    KORUnicodeString wholeUrl;
    if (FAILED(ParseJSON(KORUnicodeString(response.body), "url", wholeUrl)) || wholeUrl.IsEmpty()) {
        step.Trace("FAILED IN PARSEJSON : CAN NOT FIND wholeURL");
        return step.Return(E_FAIL);
    }
    // The address carries the job ticket in its query, so the whole text is registered as a secret
    // before anything else is done with it.
    KORSecretMasker::AddSecret(wholeUrl.view());
    // A value of the form U?__fcs__jobTicket=a%2Bb&x=1 is split into the address U and the ticket
    // "a+b". Without a "?" the whole text counts as the address.
    const std::size_t query = wholeUrl.Find("?");
    const KORUnicodeString fcsUrl = wholeUrl.SubString(0, query);
    const std::size_t mark = wholeUrl.Find("__fcs__jobTicket=");
    if (mark == std::string::npos || !TAVPLMCSAUrl::IsHttpUrl(fcsUrl)) {
        step.Trace("FAILED IN PARSEJSON : CAN NOT FIND the job ticket");
        return step.Return(E_FAIL);
    }
    const std::size_t start = mark + std::string_view("__fcs__jobTicket=").size();
    const std::size_t end = wholeUrl.Find("&", start);
    // The ticket is cut out first and decoded afterwards. Decoding first would turn a "%26" inside
    // the ticket into "&" and end it too early.
    const KORUnicodeString jobTicket = UrlDecode(
        wholeUrl.SubString(start, end == std::string::npos ? std::string::npos : end - start));
    if (jobTicket.IsEmpty()) {
        step.Trace("FAILED IN PARSEJSON : CAN NOT FIND the job ticket");
        return step.Return(E_FAIL);
    }
    // The decoded ticket can differ from its spelling in the address, so it is registered as a
    // secret of its own.
    KORSecretMasker::AddSecret(jobTicket.view());
    // The file has to arrive as fileName in targetFolder, since ReadPackage joins exactly these
    // two to find the zip.
    hr = TAVPLMCSAFCSClientWrapper::WrapperCheckout(jobTicket, fcsUrl, targetFolder, {fileName});
    if (FAILED(hr)) {
        step.Trace("FAILED IN TAVPLMCSAFCSClientWrapper::WrapperCheckout ");
        return step.Return(hr);
    }
    step.Trace("OK CASE : File Downloaded in %s", targetFolder.c_str());
    return step.Return(hr);
}

HRESULT TAVXPLMCSAReadPackageHelper::ParseJSON(const KORUnicodeString& json,
                                               const KORUnicodeString& key,
                                               KORUnicodeString& value) {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "TAVXPLMCSAReadPackageHelper::ParseJSON");
    return step.Return(TAVXPLMCSACreatePackageHelper::ParseJSON(json, key, value));
}

KORUnicodeString TAVXPLMCSAReadPackageHelper::UrlDecode(const KORUnicodeString& text) {
    const std::string_view in = text.view();
    std::string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        // The length test makes sure both digits exist, so a "%4" at the end is copied as it is.
        // "%2B" gives 2 * 16 + 11 = 43, which is "+". Decoding is done once only: "%2541" becomes
        // "%41", because the new "%" is already in the output and is not looked at again.
        if (in[i] == '%' && i + 2 < in.size() &&
            TAVPLMCSAClientUtils::HexDigitValue(in[i + 1]) >= 0 &&
            TAVPLMCSAClientUtils::HexDigitValue(in[i + 2]) >= 0) {
            out.push_back(static_cast<char>(TAVPLMCSAClientUtils::HexDigitValue(in[i + 1]) * 16 +
                                            TAVPLMCSAClientUtils::HexDigitValue(in[i + 2])));
            i += 2;
        } else {
            out.push_back(in[i]);
        }
    }
    return KORUnicodeString(std::move(out));
}

HRESULT TAVXPLMCSAReadPackageHelper::CollectPackageFiles(const KORUnicodeString& packageFolder,
                                                         KORStringList& files,
                                                         KORStringDictionary& relativePaths) {
    TAVPLMCSAClientTraceStep step(g_traceDetails,
                                  "TAVXPLMCSAReadPackageHelper::CollectPackageFiles");
    files.Clear();
    relativePaths.Clear();
    // The CSV and the mapping describe the package and are not content. Left in the list, they
    // would show up as files that no node refers to.
    const KORUnicodeString csv =
        TAVXPLMCSAPackageMapping::ComparablePath(TAVXPLMCSAPackageMapping::CsvName);
    const KORUnicodeString mapping =
        TAVXPLMCSAPackageMapping::ComparablePath(TAVXPLMCSAPackageMapping::MappingEntry());
    std::error_code ec;
    const std::filesystem::path folder(packageFolder.str());
    std::filesystem::recursive_directory_iterator it(folder, ec);
    if (ec) {
        step.Trace(" Failed: the package folder cannot be listed");
        return step.Return(E_FAIL);
    }
    std::vector<std::pair<std::string, std::string>> found;
    for (; it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) {
            step.Trace(" Failed: the package folder cannot be listed");
            return step.Return(E_FAIL);
        }
        // Links are no files of the package.
        if (it->is_symlink(ec) || !it->is_regular_file(ec)) {
            // is_regular_file follows links, so a link to a regular file would pass it; the
            // separate link test is what keeps such entries out.
            continue;
        }
        // Computed from the path text alone, without asking the disk. generic_string writes "/" as
        // separator on each platform, so "sub\a" on Windows becomes "sub/a".
        const std::string relative = it->path().lexically_relative(folder).generic_string();
        const KORUnicodeString comparable = TAVXPLMCSAPackageMapping::ComparablePath(relative);
        if (comparable == csv || comparable == mapping) {
            continue;
        }
        found.emplace_back(it->path().string(), relative);
    }
    // The same order on every run.
    std::sort(found.begin(), found.end());
    for (auto& [full, relative] : found) {
        // The full path is the element of one list and the key of the other; PreparePackageInfo
        // relies on that to pair the two again.
        files.Append(full);
        relativePaths.Insert(full, relative);
    }
    return step.Return(S_OK);
}

HRESULT TAVXPLMCSAReadPackageHelper::PreparePackageInfo(const KORUnicodeString& packageFolder,
                                                        const KORUnicodeString& integration) {
    TAVPLMCSAClientTraceStep step(g_traceDetails,
                                  "TAVXPLMCSAReadPackageHelper::PreparePackageInfo");
    KORStringList files;
    KORStringDictionary relativePaths(53);
    HRESULT hr = CollectPackageFiles(packageFolder, files, relativePaths);
    if (FAILED(hr)) {
        return step.Return(hr);
    }
    KOROmxJsonValue mapping;
    KORUnicodeString text;
    KORUnicodeString cause;
    // Tested apart from the reading so that a folder that is no package gets its own trace text.
    // This is where an unsuitable targetDir without a zip is turned down.
    if (!TAVPLMCSASystemUtils::IsRegularFile(
            TAVXPLMCSAPackageMapping::MappingFile(packageFolder))) {
        step.Trace("Invalid data exchange package specified.");
        return step.Return(E_FAIL);
    }
    hr = TAVXPLMCSAPackageMapping::Read(packageFolder, mapping, text, cause);
    if (FAILED(hr)) {
        step.Trace(" Failed: %s", cause.c_str());
        return step.Return(hr);
    }
    std::vector<std::pair<KORUnicodeString, KORUnicodeString>> pairs;
    pairs.reserve(files.Size());
    for (const KORUnicodeString& file : files) {
        pairs.emplace_back(file, relativePaths.Find(file));
    }
    return step.Return(PreparePackageInfo(packageFolder, integration, mapping, pairs));
}

HRESULT TAVXPLMCSAReadPackageHelper::PreparePackageInfo(
    const KORUnicodeString& packageFolder, const KORUnicodeString& integration,
    const KOROmxJsonValue& mapping,
    const std::vector<std::pair<KORUnicodeString, KORUnicodeString>>& files) {
    // Works on the mapping and file list it is given, without reading the disk. The mapping's
    // general parts are checked first, then the files are indexed by comparable path, then each
    // export entry is matched against that index. One faulty entry fails the whole package.
    TAVPLMCSAClientTraceStep step(g_traceDetails,
                                  "TAVXPLMCSAReadPackageHelper::PreparePackageInfo");
    if (!mapping.IsObject() || !mapping.ToObject().Get("infra").IsObject()) {
        step.Trace(" Failed: the mapping names no \"infra\" of the package");
        return step.Return(E_FAIL);
    }
    const KORUnicodeString packageIntegration = TAVXPLMCSAPackageMapping::GetIntegration(mapping);
    if (!TAVXPLMCSAPackageMapping::IsIntegrationAccepted(integration, packageIntegration)) {
        step.Trace("This data exchange package belongs to a different CAD integration.");
        return step.Return(E_FAIL);
    }
    const KOROmxJsonArray exportData = mapping.ToObject().Get("exportdata").ToArray();
    if (!exportData.IsValid()) {
        step.Trace("exportdata node not found");
        return step.Return(E_FAIL);
    }

    // The files no node has claimed yet, by their comparable relative path.
    std::vector<std::pair<KORUnicodeString, KORUnicodeString>> remaining;
    // Index i means the same file in files, remaining and claimed, and byPath yields that index.
    // Sorting or filtering only one of them would break the root file lookup below.
    remaining.reserve(files.size());
    for (const auto& [full, relative] : files) {
        remaining.emplace_back(full, TAVXPLMCSAPackageMapping::ComparablePath(relative));
    }
    std::unordered_map<std::string, std::size_t> byPath;
    for (std::size_t i = 0; i < remaining.size(); ++i) {
        // emplace keeps the first entry, so of two files with the same comparable path only the
        // earlier one can be found and claimed.
        byPath.emplace(remaining[i].second.str(), i);
    }
    std::vector<bool> claimed(remaining.size(), false);

    KORIDOMDocument document = KORIDOMDocument::Create();
    KORIDOMElement list = document.CreateDocumentElement("exportdatalist");
    for (const KOROmxJsonValue& entry : exportData) {
        const KOROmxJsonObject entryObject = entry.ToObject();
        KORIDOMElement exportElement = list.AppendNewElement("exportdata");
        const KOROmxJsonValue expandInput = entryObject.Get("expandinput");
        if (!expandInput.IsObject()) {
            step.Trace("expandinput node not found");
            return step.Return(E_FAIL);
        }
        KORUnicodeString expandText;
        // The JSON goes into the XML answer as text; in a CDATA section its quotes and angle
        // brackets need no escaping.
        if (FAILED(KOROmxJson::Serialize(expandInput, expandText)) ||
            FAILED(exportElement.AppendNewElement("expandinput").AppendCDATA(expandText.view()))) {
            step.Trace("failed in append child.");
            return step.Return(E_FAIL);
        }
        KOROmxJsonArray nodes;
        if (FAILED(TAVXPLMCSAPackageMapping::GetEntryNodes(entryObject, step, nodes))) {
            return step.Return(E_FAIL);
        }
        bool hasRoot = false;
        KORUnicodeString rootPath;
        for (const KOROmxJsonValue& value : nodes) {
            const KOROmxJsonObject node = value.ToObject();
            if (!node.IsValid()) {
                step.Trace("failed in getting node");
                return step.Return(E_FAIL);
            }
            const KOROmxJsonObject info = node.Get("info").ToObject();
            if (!info.IsValid()) {
                step.Trace(hasRoot || !node.GetString("rootnode").EqualsIgnoreCase("Y")
                               ? "failed in getting info node"
                               : "info node not found");
                return step.Return(E_FAIL);
            }
            const KORUnicodeString relative = info.GetString("relativefilepath");
            // The first node marked "Y", in either case, is the root, and later marks are ignored.
            // The path is taken before the test for an empty one, so a root without a path is
            // rejected after the loop and not just skipped.
            if (!hasRoot && node.GetString("rootnode").EqualsIgnoreCase("Y")) {
                hasRoot = true;
                rootPath = relative;
            }
            if (relative.IsEmpty()) {
                continue;
            }
            const auto hit = byPath.find(TAVXPLMCSAPackageMapping::ComparablePath(relative).str());
            // A node whose file is not in the package is no error here; only the root file has to
            // be present.
            if (hit != byPath.end()) {
                claimed[hit->second] = true;
            }
        }
        // The root file must be one of the package's files.
        const auto root = byPath.find(TAVXPLMCSAPackageMapping::ComparablePath(rootPath).str());
        // An entry without a root node leaves rootPath empty and fails here as well. Past this
        // test root points to a valid index, which the next statement depends on.
        if (!hasRoot || rootPath.IsEmpty() || root == byPath.end()) {
            step.Trace(" Failed: the root file \"%s\" of an export entry is not in the package",
                       rootPath.c_str());
            return step.Return(E_FAIL);
        }
        // Built from the relative path found on the disk, not from the mapping's text, which may
        // spell the same file differently.
        const KORUnicodeString rootFile =
            TAVPLMCSAPath::Join(packageFolder, files[root->second].second);

        // Claims carry over from entry to entry. With files a, b and c, where the first entry
        // refers to a and the second to b, the first lists b and c, and the second lists only c.
        KORIDOMElement nonMatch = exportElement.AppendNewElement("nonmatchfiles");
        for (std::size_t i = 0; i < remaining.size(); ++i) {
            if (!claimed[i]) {
                nonMatch.AppendNewElement("file").SetTextContent(remaining[i].first.view());
            }
        }
        if (FAILED(
                exportElement.AppendNewElement("rootfilepath").SetTextContent(rootFile.view()))) {
            step.Trace(" Failed in CreateTextNode");
            return step.Return(E_FAIL);
        }
    }
    // Assigned only after every entry passed, so GetPackageInfo does not hand out a half-built
    // list.
    m_packageInfo = list;
    return step.Return(S_OK);
}
