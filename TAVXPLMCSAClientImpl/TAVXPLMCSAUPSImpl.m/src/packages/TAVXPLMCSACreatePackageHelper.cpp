/*
 * Builds an exchange package from the CAD files of a request and can upload it to the cloud drive.
 * CreatePackage runs the steps in a fixed order: hash the files and settle their entry names, read
 * the package's JSON, write the updated mapping and a CSV summary into a work folder, zip
 * everything, upload, clean up. The steps share fileList, which says what goes into the archive,
 * and m_entryNames, which says under what name. m_workFolder and m_written record what has to be
 * removed again, and the destructor does so when a step fails early.
 */
#include "packages/TAVXPLMCSACreatePackageHelper.h"

#include "host/KOROmxJson.h"
#include "host/KORSecretMasker.h"
#include "host/KORSysZipFile.h"
#include "host/TAVPLMCSAClientUtils.h"
#include "host/TAVPLMCSAFCSClientWrapper.h"
#include "host/TAVPLMCSAFileHashMultiThread.h"
#include "host/TAVPLMCSAPath.h"
#include "host/TAVPLMCSAPathUtils.h"
#include "host/TAVPLMCSASystemUtils.h"
#include "host/TAVPLMCSAUrl.h"
#include "host/TAVXPLMCSACADFileLocator.h"
#include "packages/TAVXPLMCSACellarSession.h"
#include "packages/TAVXPLMCSAPackageCsv.h"
#include "packages/TAVXPLMCSAPackageMapping.h"

#include <ctime>
#include <filesystem>
#include <set>

TAVPLMCSA_TRACE_CHANNELS()

namespace {

constexpr int kCompressionLevel = 9;

KORUnicodeString Timestamp() {
    return KORUnicodeString::FromInt64(static_cast<std::int64_t>(std::time(nullptr)));
}

// "edit" and "readonly" nodes get a row of the summary.
bool IsAcceptedPurpose(const KORUnicodeString& key) {
    return key.EqualsIgnoreCase("edit") || key.EqualsIgnoreCase("readonly");
}

} // namespace

TAVXPLMCSACreatePackageHelper::TAVXPLMCSACreatePackageHelper(
    const TAVIPLMCSAClientContext_var& context, const KORUnicodeString& transientInfo)
    : m_context(context), m_transientInfo(transientInfo) {}

// Covers the early returns of CreatePackage, which leave the work folder in place. After a
// successful CleanTemporaryFiles m_workFolder is empty and nothing happens here.
TAVXPLMCSACreatePackageHelper::~TAVXPLMCSACreatePackageHelper() {
    RemoveWorkFolder();
}

// The folder has to exist already and is not created. A relative path is refused, since it would
// depend on the current directory of the process.
HRESULT TAVXPLMCSACreatePackageHelper::CheckTargetFolder(const KORIDOMElement& root,
                                                         KORUnicodeString& targetDir) const {
    targetDir = root.GetAttribute("targetdir");
    if (targetDir.IsEmpty() || !TAVPLMCSAPath::IsAbsolute(targetDir) ||
        !TAVPLMCSASystemUtils::IsDirectory(targetDir)) {
        return E_INVALIDARG;
    }
    return S_OK;
}

HRESULT TAVXPLMCSACreatePackageHelper::CreatePackage(const KORIDOMElement& root) {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "TAVXPLMCSACreatePackageHelper::CreatePackage");
    if (root.IsNull()) {
        step.Trace(" Failed in TAVXPLMCSACreatePackageHelper::Invalid Root Node ");
        return step.Return(E_FAIL);
    }
    KORUnicodeString targetDir;
    if (FAILED(CheckTargetFolder(root, targetDir))) {
        step.Trace(" Failed: targetdir \"%s\" is no absolute path of an existing folder",
                   targetDir.c_str());
        return step.Return(E_INVALIDARG);
    }
    // hashMap and pathMap are keyed by phid, sourceMap by file path. fileList starts with the CAD
    // files and later gains the summary and the mapping file.
    KORStringDictionary hashMap(53);
    KORStringDictionary pathMap(53);
    KORStringList fileList;
    KORStringDictionary sourceMap(53);
    const KORUnicodeString timestamp = Timestamp();

    // Runs first because it checks that the files exist and can be read, and that their entry
    // names do not clash, before anything is written to the target folder.
    HRESULT hr = computeHashcodeForCADFiles(root, hashMap, pathMap, fileList, sourceMap);
    if (FAILED(hr)) {
        step.Trace(" Failed in TAVXPLMCSACreatePackageHelper::computeHashcodeForCADFiles ");
        return step.Return(hr);
    }
    KORUnicodeString json;
    hr = GetJsonString(root, json);
    // GetJsonString succeeds with an empty text when the request has no packageinfo, so emptiness
    // is tested here.
    if (FAILED(hr) || json.IsEmpty()) {
        step.Trace(" Failed in TAVXPLMCSACreatePackageHelper::GetJsonString ");
        return step.Return(FAILED(hr) ? hr : E_FAIL);
    }
    hr = UpdateMappingInfoWithFileDetails(root, hashMap, pathMap, json, timestamp, fileList,
                                          sourceMap);
    if (FAILED(hr)) {
        step.Trace(" Failed in TAVXPLMCSACreatePackageHelper::UpdateMappingInfoWithFileDetails ");
        return step.Return(hr);
    }

    KORUnicodeString extension = "zip";
    // The default name holds the time in seconds, for example "ZUVUExchange_1700000000.zip". Two
    // runs within one second get the same name, and CreateZipFile then numbers the later one.
    KORUnicodeString name = "ZUVUExchange_" + timestamp;
    bool upload = false;
    KOROmxJsonValue info;
    KOROmxJsonObject fileInfo;
    // The original text is parsed again, apart from the copy that the mapping step changed. That
    // step has already refused text that is not an object, so the defaults above serve for keys
    // that are absent.
    if (SUCCEEDED(KOROmxJson::Parse(json, info)) && info.IsObject()) {
        const KOROmxJsonObject object = info.ToObject();
        if (object.Has("packagename")) {
            name = object.GetString("packagename").Trim();
        }
        if (object.Has("targetpkgextn")) {
            extension = object.GetString("targetpkgextn").Trim();
        }
        // The presence of "fileinfo" alone asks for an upload. If its "folderid" is missing, the
        // upload is still tried and fails on the empty folder id.
        upload = object.Has("fileinfo");
        fileInfo = object.Get("fileinfo").ToObject();
    }
    const KORUnicodeString zipFileName = name + "." + extension;
    // The name comes from the request and is joined to the target folder, so it has to be a plain
    // file name. Parts and whole are checked, after trimming; an empty extension, for instance,
    // would show up in the second check rather than in the joined name. The extension is given
    // without its dot, which is added above.
    if (!TAVPLMCSAPathUtils::IsPlainName(name) || !TAVPLMCSAPathUtils::IsPlainName(extension) ||
        !TAVPLMCSAPathUtils::IsPlainName(zipFileName)) {
        step.Trace(" Failed: the package name \"%s\" is no plain file name", zipFileName.c_str());
        return step.Return(E_INVALIDARG);
    }
    hr = CreateZipFile(root, fileList, sourceMap, zipFileName);
    if (FAILED(hr)) {
        step.Trace(" Failed in TAVXPLMCSACreatePackageHelper::CreateZipFile ");
        return step.Return(hr);
    }

    if (upload) {
        const TAVPLMCSAServiceInfo_var services =
            m_context ? m_context->GetServicesInfo() : TAVPLMCSAServiceInfo_var();
        const KORUnicodeString tenant = m_context ? m_context->GetTenant() : KORUnicodeString();
        KORUnicodeString driveUrl;
        KORUnicodeString loginUrl;
        if (services) {
            driveUrl = services->GetServiceBaseURL("Cellar", tenant);
            loginUrl = services->GetServiceBaseURL("WARDEN", tenant);
            // The service may be listed under either spelling; the second is tried when the first
            // yields no URL.
            if (loginUrl.IsEmpty()) {
                loginUrl = services->GetServiceBaseURL("Warden", tenant);
            }
        }
        const KORUnicodeString folderId =
            fileInfo.IsValid() ? fileInfo.GetString("folderid") : KORUnicodeString();
        // The name is taken from m_zipFilePath and not from zipFileName, because CreateZipFile may
        // have had to number it.
        m_driveFileId = UploadFileToCellar(loginUrl, driveUrl, tenant, targetDir,
                                           TAVPLMCSAPath::GetFileName(m_zipFilePath), folderId);
        if (m_driveFileId.IsEmpty()) {
            // The result is not looked at here: the command fails on account of the upload in any
            // case, and the destructor tries once more if the folder is still there.
            CleanTemporaryFiles(root, timestamp);
            step.Trace(" Failed in Uploading file to Drive ");
            return step.Return(E_FAIL);
        }
        step.Trace(" Drive file id : %s", m_driveFileId.c_str());
    }

    hr = CleanTemporaryFiles(root, timestamp);
    if (FAILED(hr)) {
        // The package is complete: a work folder left behind is no reason to fail.
        step.Trace(" Failed in TAVXPLMCSACreatePackageHelper::CleanTemporaryFiles ");
        m_warning = "The work folder " + m_workFolder + " could not be removed.";
    }
    return step.Return(S_OK);
}

// Gives the path of the file below its source folder, with "/" between the parts. Source
// "/work/asm/" and file "/work/asm/sub/p.prt" give "sub/p.prt". With an empty source the bare file
// name is used. The entry is set only on success.
HRESULT TAVXPLMCSACreatePackageHelper::RelativeEntryName(const KORUnicodeString& source,
                                                         const KORUnicodeString& file,
                                                         KORUnicodeString& entry) {
    const KORUnicodeString path = TAVPLMCSAPath::Normalize(file);
    KORUnicodeString folder = TAVPLMCSAPath::Normalize(source);
    // Trailing slashes go, so that the length below is that of the folder's name alone. The root
    // "/" is kept, as it would otherwise become empty and be taken for no source folder.
    while (folder.Length() > 1 && folder.EndsWith("/")) {
        folder = folder.SubString(0, folder.Length() - 1);
    }
    KORUnicodeString relative;
    if (folder.IsEmpty()) {
        relative = TAVPLMCSAPath::GetFileName(path);
    } else {
        // For the root folder the length is 0, so that "/p.prt" has its separator at index 0 and
        // gives "p.prt".
        const std::size_t length = folder.EndsWith("/") ? folder.Length() - 1 : folder.Length();
        // The character after the prefix has to be a slash, or a neighbour would pass: with the
        // folder "/work/asm" (length 9), "/work/asm2/p.prt" has "2" at index 9 and is refused. The
        // length test comes first, because it keeps that index inside the path and makes sure that
        // a name follows. Letter case is ignored in the prefix.
        if (path.Length() <= length + 1 ||
            !path.SubString(0, length).EqualsIgnoreCase(folder.SubString(0, length).view()) ||
            path.view()[length] != '/') {
            return E_INVALIDARG;
        }
        relative = path.SubString(length + 1);
    }
    std::string normalized;
    // The form that the zip class hands back is used from here on, so the mapping, the summary and
    // the archive agree on the name.
    if (!KORSysZipFile::IsSafeEntryName(relative.view(), normalized)) {
        return E_INVALIDARG;
    }
    entry = KORUnicodeString(std::move(normalized));
    return S_OK;
}

// Works in two passes over the same objects. The first collects the distinct files, so that they
// are hashed together and a file listed several times is read once. The second spreads the hashes
// and paths over the phids and settles the entry names. The output containers are emptied first;
// on a failure they may be partly filled.
HRESULT TAVXPLMCSACreatePackageHelper::computeHashcodeForCADFiles(const KORIDOMElement& root,
                                                                  KORStringDictionary& hashMap,
                                                                  KORStringDictionary& pathMap,
                                                                  KORStringList& fileList,
                                                                  KORStringDictionary& sourceMap) {
    TAVPLMCSAClientTraceStep step(g_traceDetails,
                                  "TAVXPLMCSACreatePackageHelper::computeHashcodeForCADFiles");
    hashMap.Clear();
    pathMap.Clear();
    fileList.Clear();
    sourceMap.Clear();
    m_entryNames.Clear();
    const KORUnicodeString rootSource = root.GetAttribute("sourcedir");
    // The request's root may itself be the list; otherwise the first one below it is used and
    // further lists are not read.
    const KORIDOMElement list =
        root.GetTagName() == "cadobjectlist" ? root : root.FindFirstDescendant("cadobjectlist");
    if (list.IsNull()) {
        step.Trace("cadobjectlist node is not found in xml");
        return step.Return(E_FAIL);
    }
    const std::vector<KORIDOMElement> objects = list.GetChildElements("cadobject");

    // First pass: the files, each once, and which of them are missing.
    KORStringDictionary cadidToPath(53);
    KORStringList hashList;
    std::set<std::string> seen;
    KORUnicodeString missing;
    for (const KORIDOMElement& object : objects) {
        const KORUnicodeString cadid = object.GetAttribute("cadid");
        const TAVXPLMCSACADFileLocator::Location location =
            TAVXPLMCSACADFileLocator::Locate(object);
        // An object without a local folder or name has no file to pack. It is skipped without an
        // error, and its phid gets no hash.
        if (location.localFolder.IsEmpty() || location.localName.IsEmpty()) {
            continue;
        }
        const KORUnicodeString path = TAVPLMCSAPath::Join(location.localFolder, location.localName);
        // Duplicates are found by the normalized path, while hashList keeps the spelling met
        // first.
        const bool first = seen.insert(TAVPLMCSAPath::Normalize(path).str()).second;
        // Missing files are gathered, joined by "|", instead of stopping at the first, so that one
        // trace names them all.
        if (first && !TAVPLMCSASystemUtils::IsRegularFile(path)) {
            missing += missing.IsEmpty() ? "" : "|";
            missing += path;
        }
        cadidToPath.Insert(cadid, path);
        if (first) {
            hashList.Append(path);
        }
    }
    if (!missing.IsEmpty()) {
        step.Trace("One or more files are not found : %s", missing.c_str());
        return step.Return(E_FAIL);
    }

    KORStringDictionary hashes(53);
    TAVPLMCSAFileHashMultiThread hasher;
    HRESULT hr = hasher.GetfilePathMD5HashCodeDico(hashList, hashes);
    if (FAILED(hr)) {
        step.Trace(" Failed: the files could not be hashed");
        return step.Return(hr);
    }
    // The hasher can succeed as a whole while a single file yields no hash. An empty hash
    // therefore counts as unreadable and stops the run before a mapping without a hash code is
    // written.
    for (const KORUnicodeString& path : hashList) {
        if (hashes.Find(path).IsEmpty()) {
            step.Trace(" Failed: the file %s cannot be read", path.c_str());
            return step.Return(E_FAIL);
        }
    }

    // Second pass: hash codes and paths by phid, source folders and entry names by file.
    KORStringDictionary firstSpelling(hashList.Size() + 1);
    // The hashes are keyed by the spelling in hashList. An object that names the same file in
    // another spelling has to be led back to that one, or its lookup would find nothing.
    for (const KORUnicodeString& path : hashList) {
        firstSpelling.Insert(TAVPLMCSAPath::Normalize(path), path);
    }
    KORStringDictionary entryOwners(53);
    for (const KORIDOMElement& object : objects) {
        const KORUnicodeString cadid = object.GetAttribute("cadid");
        const KORUnicodeString* path = cadidToPath.Lookup(cadid);
        const TAVXPLMCSACADFileLocator::Location location =
            TAVXPLMCSACADFileLocator::Locate(object);
        if (!path || location.localFolder.IsEmpty() || location.localName.IsEmpty()) {
            continue;
        }
        const KORUnicodeString objectPath =
            TAVPLMCSAPath::Join(location.localFolder, location.localName);
        const KORUnicodeString phid = object.GetAttribute("phid");
        const KORUnicodeString ownSource = object.GetAttribute("sourcedir");
        // An object's own source folder wins over the one given at the root; both may be empty,
        // and then the entry is the bare file name.
        const KORUnicodeString source = ownSource.IsEmpty() ? rootSource : ownSource;
        // The file under the first spelling it was listed with.
        const KORUnicodeString* listed = firstSpelling.Lookup(TAVPLMCSAPath::Normalize(objectPath));
        const KORUnicodeString file = listed ? *listed : objectPath;
        // An object without a phid is still packed, but no mapping node can refer to it, so it
        // needs no hash code or path here.
        if (!phid.IsEmpty()) {
            hashMap.Insert(phid, hashes.Find(file));
            pathMap.Insert(phid, file);
        }
        KORUnicodeString entry;
        if (FAILED(RelativeEntryName(source, file, entry))) {
            step.Trace(" Failed: the file %s does not lie in its source folder \"%s\", or its "
                       "path there is no name a package may hold",
                       file.c_str(), source.c_str());
            return step.Return(E_INVALIDARG);
        }
        // One file can have only one entry. Listed once with source "/work" and once with
        // "/work/asm", "/work/asm/p.prt" would be both "asm/p.prt" and "p.prt", so the request is
        // refused.
        const KORUnicodeString known = m_entryNames.Find(file);
        if (!known.IsEmpty() && known != entry) {
            step.Trace(" Failed: the file %s is listed with two source folders", file.c_str());
            return step.Return(E_INVALIDARG);
        }
        // Compared in lower case, so that "Part.prt" and "part.prt" from two source folders clash
        // here and do not overwrite each other when unpacked on a file system that ignores case.
        const KORUnicodeString key = entry.ToLower();
        const KORUnicodeString owner = entryOwners.Find(key);
        // The same file listed again is no clash. The names of the summary and of the mapping file
        // are reserved, because both are added later under these fixed names.
        if ((!owner.IsEmpty() && owner != file) ||
            key == KORUnicodeString(TAVXPLMCSAPackageMapping::CsvName).ToLower() ||
            key == TAVXPLMCSAPackageMapping::MappingEntry().ToLower()) {
            step.Trace(" Failed: two files would have the entry name \"%s\"", entry.c_str());
            return step.Return(E_INVALIDARG);
        }
        entryOwners.Insert(key, file);
        m_entryNames.Insert(file, entry);
        sourceMap.Insert(file, source);
    }
    // Taken from hashList, so that each file is packed once however many objects refer to it.
    for (const KORUnicodeString& path : hashList) {
        fileList.Append(path);
    }
    step.Trace(" %zu files hashed", hashList.Size());
    return step.Return(S_OK);
}

// Joins the text of the packageinfo elements into one JSON text. It may be split over several text
// and CDATA nodes; children of other kinds, such as comments, are left out. With no such element
// the result is empty and the call still succeeds.
HRESULT TAVXPLMCSACreatePackageHelper::GetJsonString(const KORIDOMElement& root,
                                                     KORUnicodeString& json) {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "TAVXPLMCSACreatePackageHelper::GetJsonString");
    json.Clear();
    std::vector<KORIDOMElement> infos = root.GetElementsByTagName("packageinfo");
    // The search by tag name is for elements below the root, so a root that is itself the
    // packageinfo is added, in front.
    if (root.GetTagName() == "packageinfo") {
        infos.insert(infos.begin(), root);
    }
    for (const KORIDOMElement& info : infos) {
        for (KORIDOMNode child = info.GetFirstChild(); !child.IsNull();
             child = child.GetNextSibling()) {
            const KORDOMNodeType type = child.GetNodeType();
            if (type == KORDOMNodeType::Text || type == KORDOMNodeType::CData) {
                json += child.GetNodeValue();
            }
        }
    }
    json = json.Trim();
    return step.Return(S_OK);
}

// Adds hash code and entry name to the mapping's nodes, collects the summary rows on the way, then
// writes both files into a new work folder and appends them to fileList. The JSON is checked and
// completed before the folder is made, so bad input leaves nothing on disk.
HRESULT TAVXPLMCSACreatePackageHelper::UpdateMappingInfoWithFileDetails(
    const KORIDOMElement& root, const KORStringDictionary& hashMap,
    const KORStringDictionary& pathMap, const KORUnicodeString& json,
    const KORUnicodeString& timestamp, KORStringList& fileList, KORStringDictionary& sourceMap) {
    TAVPLMCSAClientTraceStep step(
        g_traceDetails, "TAVXPLMCSACreatePackageHelper::UpdateMappingInfoWithFileDetails");
    KORUnicodeString targetDir;
    if (FAILED(CheckTargetFolder(root, targetDir))) {
        step.Trace("targerdir node not found ");
        return step.Return(E_INVALIDARG);
    }
    KOROmxJsonValue mapping;
    if (FAILED(KOROmxJson::Parse(json, mapping)) || !mapping.IsObject()) {
        step.Trace(" Failed: the packageinfo is not a JSON object");
        return step.Return(E_FAIL);
    }
    // Each entry of "exportdata" holds a list of nodes; without the array there is nothing to map
    // and the run fails.
    const KOROmxJsonArray exportData = mapping.ToObject().Get("exportdata").ToArray();
    if (!exportData.IsValid()) {
        step.Trace("exportdata node not found");
        return step.Return(E_FAIL);
    }

    TAVXPLMCSAPackageCsv csv;
    csv.AddRow({"Filename", "Is Root?", "Export Purpose"});
    for (const KOROmxJsonValue& entry : exportData) {
        KOROmxJsonArray nodes;
        if (FAILED(TAVXPLMCSAPackageMapping::GetEntryNodes(entry.ToObject(), step, nodes))) {
            return step.Return(E_FAIL);
        }
        // Each entry's own nodes change in place: nothing carries over from another entry.
        for (const KOROmxJsonValue& value : nodes) {
            KOROmxJsonObject node = value.ToObject();
            if (!node.IsValid()) {
                step.Trace("failed in getting node");
                return step.Return(E_FAIL);
            }
            const KORUnicodeString phid = node.GetString("phid");
            // A node whose phid belongs to no packed file stays as it came and gets no row in the
            // summary.
            if (phid.IsEmpty() || !hashMap.Contains(phid)) {
                continue;
            }
            // "info" is replaced by an empty object when it is absent or of another type, so that
            // the two values below have a place to go. An existing object keeps its other members.
            if (!node.Get("info").IsObject()) {
                node.Set("info", KOROmxJsonValue::NewObject());
            }
            KOROmxJsonObject info = node.Get("info").ToObject();
            const KORUnicodeString relative = GetRelativeFilePath(pathMap, sourceMap, phid);
            if (FAILED(info.Set("hashcode", hashMap.Find(phid))) ||
                FAILED(info.Set("relativefilepath", relative))) {
                step.Trace(" Failed: the mapping cannot be updated");
                return step.Return(E_OUTOFMEMORY);
            }
            // A node with another purpose still gets its hash code and path in the mapping; it is
            // left out of the summary alone.
            if (IsAcceptedPurpose(node.GetString("purposekey"))) {
                csv.AddRow({relative, node.GetString("rootnode"), node.GetString("purpose")});
            }
        }
    }
    KORUnicodeString mappingText;
    if (FAILED(KOROmxJson::Serialize(mapping, mappingText, true))) {
        step.Trace(" Failed: the mapping cannot be written as text");
        return step.Return(E_OUTOFMEMORY);
    }

    // A work folder of this run alone.
    const KORUnicodeString workFolder = TAVPLMCSAPath::Join(
        targetDir,
        "." + timestamp + "_" + TAVPLMCSAClientUtils::GenerateTransactionUID().SubString(0, 12));
    std::error_code ec;
    // create_directory returns false without an error when the folder already exists. That counts
    // as a failure here, because files of another run could lie in it and the cleanup would later
    // work on a folder this run did not make.
    if (!std::filesystem::create_directory(workFolder.str(), ec) || ec) {
        step.Trace("FAILED in creating target directory");
        return step.Return(E_FAIL);
    }
    // Set only once the folder has been created. From here on the destructor removes it, whichever
    // step fails.
    m_workFolder = workFolder;
    const KORUnicodeString csvPath =
        TAVPLMCSAPath::Join(workFolder, TAVXPLMCSAPackageMapping::CsvName);
    HRESULT hr = GenerateDataExchangeCSVFile(csvPath, csv);
    if (FAILED(hr)) {
        step.Trace("failed to generate csv file");
        return step.Return(hr);
    }
    fileList.Append(csvPath);
    // CreateZipFile looks up each file of fileList in m_entryNames and fails on one without a
    // name, so the two are filled together.
    m_entryNames.Insert(csvPath, TAVXPLMCSAPackageMapping::CsvName);
    hr = createMappingFile(fileList, sourceMap, workFolder, mappingText);
    if (FAILED(hr)) {
        step.Trace("failed to create mapping file");
        return step.Return(hr);
    }
    // The heading row is not counted.
    step.Trace(" %zu rows in the summary", csv.GetRowCount() - 1);
    return step.Return(S_OK);
}

HRESULT
TAVXPLMCSACreatePackageHelper::GenerateDataExchangeCSVFile(const KORUnicodeString& csvPath,
                                                           const TAVXPLMCSAPackageCsv& csv) {
    TAVPLMCSAClientTraceStep step(g_traceDetails,
                                  "TAVXPLMCSACreatePackageHelper::GenerateDataExchangeCSVFile");
    const HRESULT hr = TAVPLMCSASystemUtils::WriteFileAtomic(csvPath, csv.GetText(), 0644, false);
    if (FAILED(hr)) {
        step.Trace("failed to write in csv file.");
        return step.Return(hr);
    }
    // Recorded after the write succeeded, so the cleanup touches only files that this run
    // produced.
    m_written.Append(csvPath);
    return step.Return(S_OK);
}

// Puts the mapping text into a folder of its own inside the work folder and registers the file for
// the archive. The work folder has to exist, since create_directory makes one level only.
HRESULT TAVXPLMCSACreatePackageHelper::createMappingFile(KORStringList& fileList,
                                                         KORStringDictionary& sourceMap,
                                                         const KORUnicodeString& workFolder,
                                                         const KORUnicodeString& mappingText) {
    TAVPLMCSAClientTraceStep step(g_traceDetails,
                                  "TAVXPLMCSACreatePackageHelper::createMappingFile");
    const KORUnicodeString mappingFolder =
        TAVPLMCSAPath::Join(workFolder, TAVXPLMCSAPackageMapping::FolderName);
    const KORUnicodeString mappingFile =
        TAVPLMCSAPath::Join(mappingFolder, TAVXPLMCSAPackageMapping::FileName);
    std::error_code ec;
    if (!std::filesystem::create_directory(mappingFolder.str(), ec) || ec) {
        step.Trace("failed to create mapping directory.");
        return step.Return(E_FAIL);
    }
    // Recorded before the file is written: if the write fails, the empty folder is still removed.
    // It also has to stand before the file in m_written, as the cleanup goes backwards and can
    // remove a folder only when it is empty.
    m_written.Append(mappingFolder);
    // The folder's name begins with a dot: hidden on the workstation already.
    const HRESULT hr =
        TAVPLMCSASystemUtils::WriteFileAtomic(mappingFile, mappingText.view(), 0644, false);
    if (FAILED(hr)) {
        step.Trace("failed to write in mapping file.");
        return step.Return(hr);
    }
    m_written.Append(mappingFile);
    fileList.Append(mappingFile);
    sourceMap.Insert(mappingFile, workFolder);
    m_entryNames.Insert(mappingFile, TAVXPLMCSAPackageMapping::MappingEntry());
    return step.Return(S_OK);
}

// Reads the name that the hashing step settled instead of working it out again, so the mapping
// points at the very entry the archive holds. An unknown phid gives an empty text.
KORUnicodeString
TAVXPLMCSACreatePackageHelper::GetRelativeFilePath(const KORStringDictionary& pathMap,
                                                   const KORStringDictionary&,
                                                   const KORUnicodeString& phid) const {
    const KORUnicodeString* path = pathMap.Lookup(phid);
    return path ? m_entryNames.Find(*path) : KORUnicodeString();
}

KORUnicodeString TAVXPLMCSACreatePackageHelper::GetBaseFolderForZipEntry(
    const KORUnicodeString& file, const KORStringDictionary& sourceMap) const {
    const KORUnicodeString source = sourceMap.Find(file);
    return source.IsEmpty() ? TAVPLMCSAPath::GetDirectory(file) : source;
}

// Packs the files of fileList under their names in m_entryNames. One file that cannot be added
// fails the whole package. m_zipFilePath is set only after the archive is closed, so a path there
// means a finished package.
HRESULT TAVXPLMCSACreatePackageHelper::CreateZipFile(const KORIDOMElement& root,
                                                     const KORStringList& fileList,
                                                     const KORStringDictionary&,
                                                     const KORUnicodeString& zipFileName) {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "TAVXPLMCSACreatePackageHelper::CreateZipFile");
    KORUnicodeString targetDir;
    if (FAILED(CheckTargetFolder(root, targetDir))) {
        step.Trace("failed in building path.");
        return step.Return(E_INVALIDARG);
    }
    KORUnicodeString zipPath = TAVPLMCSAPath::Join(targetDir, zipFileName);
    if (TAVPLMCSASystemUtils::Exists(zipPath)) {
        // Reported to the user through IsNameModified, as the package does not carry the name that
        // was asked for.
        m_nameModified = true;
        const KORUnicodeString extension = TAVPLMCSAPath::GetExtension(zipFileName);
        const KORUnicodeString base =
            zipFileName.SubString(0, zipFileName.Length() - extension.Length());
        // Counts up from 1 to the first free name: with "(1)" and "(2)" taken it stops at n = 3.
        // The number goes between base name and extension, so the file keeps its type.
        for (std::int64_t n = 1; TAVPLMCSASystemUtils::Exists(zipPath); ++n) {
            zipPath = TAVPLMCSAPath::Join(targetDir, base + "(" + KORUnicodeString::FromInt64(n) +
                                                         ")" + extension);
            step.Trace(" Trying %s", zipPath.c_str());
        }
    }
    KORSysZipFile zip;
    HRESULT hr = zip.OpenZip(zipPath, KORSysZipFile::ModeWrite, 16);
    if (FAILED(hr)) {
        step.Trace("failed to open zip file. %s", zip.GetLastError().c_str());
        return step.Return(hr);
    }
    for (const KORUnicodeString& file : fileList) {
        const KORUnicodeString entry = m_entryNames.Find(file);
        // A file without an entry name is treated as an error and not packed under a guessed name,
        // which the mapping would not know.
        hr = entry.IsEmpty() ? E_FAIL : zip.AddFileAs(file, entry, kCompressionLevel);
        if (FAILED(hr)) {
            step.Trace("failed to zip file. %s %s", file.c_str(), zip.GetLastError().c_str());
            // Drops the unfinished archive, so that no package with some of its files missing
            // appears in the target folder.
            zip.Discard();
            return step.Return(hr);
        }
    }
    // The archive is written here, under a temporary name, and renamed into place when whole.
    hr = zip.Close();
    if (FAILED(hr)) {
        step.Trace("failed to zip file. %s", zip.GetLastError().c_str());
        return step.Return(hr);
    }
    m_zipFilePath = zipPath;
    return step.Return(S_OK);
}

// Returns the id of the new drive file, or an empty text on any failure; the caller tests only
// that. The steps depend on each other: the log-in gives the cookie, two GET requests give the
// CSRF token and the FCS ticket, the ticket allows the upload, and the receipt of the upload lets
// the drive create its file. The package itself goes to the file server, while the drive gets just
// the receipt.
KORUnicodeString TAVXPLMCSACreatePackageHelper::UploadFileToCellar(
    const KORUnicodeString& loginUrl, const KORUnicodeString& driveUrl,
    const KORUnicodeString& tenant, const KORUnicodeString& fileFolder,
    const KORUnicodeString& fileName, const KORUnicodeString& folderId) {
    TAVPLMCSAClientTraceStep step(g_traceDetails,
                                  "TAVXPLMCSACreatePackageHelper::UploadFileToCellar");
    const std::pair<const KORUnicodeString*, const char*> inputs[] = {
        {&loginUrl, "strWardenUrl is NULL"}, {&driveUrl, "DriveURL is NULL"},
        {&tenant, "TenantID is NULL"},       {&fileFolder, "sZipFilePath is NULL"},
        {&fileName, "Filename is NULL"},     {&folderId, "DriveDirectoryID is NULL"}};
    // The first empty input is traced and ends the upload before any request is sent.
    for (const auto& [input, text] : inputs) {
        if (input->IsEmpty()) {
            step.Trace("%s", text);
            step.SetResult(E_INVALIDARG);
            return KORUnicodeString();
        }
    }
    // Failure is the result set in advance, so the many early returns below need not set it;
    // success is set at the very end.
    step.SetResult(E_FAIL);
    const KORUnicodeString encodedTenant = UrlEncode(tenant);

    // Step 0: the drive log-in gives the drive session cookie.
    step.Trace(" Step 0: drive log-in");
    TAVXPLMCSACellarSession session(m_context);
    if (FAILED(session.Login(loginUrl, driveUrl, encodedTenant))) {
        step.Trace(" FAILED IN DRIVE LOGIN ");
        return KORUnicodeString();
    }

    // Step 1: the FCS ticket, through the re-authentication of the transient information.
    step.Trace(" Step 1: FCS ticket");
    KORUnicodeString reauthUrl;
    // The transient information was fetched by the command handler. If that failed, the text is
    // empty and the upload ends here.
    if (FAILED(ParseJSON(m_transientInfo, "xzyk_reauth_url", reauthUrl)) || reauthUrl.IsEmpty()) {
        step.Trace("FAILED IN FINDING KEY : xzyk_reauth_url From _iTransientInfoJSON_for_sURL_UT");
        return KORUnicodeString();
    }
    // The URL itself is registered for masking, as are the redirect URL, the ticket and the
    // receipt further on, each as soon as it has been read.
    KORSecretMasker::AddSecret(reauthUrl.view());
    const TAVXPLMCSACellarSession::Headers accept = {
        {"Accept", "application/json,text/javascript,*/*"}};
    KORHttpResponse response;
    // Get succeeds as soon as an answer arrives, whatever its status, so the status has to be
    // tested as well. The session also refuses a URL outside the platform's hosts, although this
    // one comes from an answer.
    if (FAILED(session.Get(reauthUrl, accept, response)) || response.status != 200) {
        step.Trace("FAILED WHILE FIRING GET ON oReauth_url (HTTP %ld) %s", response.status,
                   response.error_text.c_str());
        return KORUnicodeString();
    }
    KORUnicodeString redirectUrl;
    if (FAILED(
            ParseJSON(KORUnicodeString(response.body), "xzyk_service_redirect_url", redirectUrl)) ||
        redirectUrl.IsEmpty()) {
        step.Trace("FAILED TO FIND xzyk_service_redirect_url,FROM st1_FCSTick_resBuff ");
        return KORUnicodeString();
    }
    KORSecretMasker::AddSecret(redirectUrl.view());
    // The same response object is filled again. The redirect URL was copied out of it before, and
    // the first answer is gone after this call.
    if (FAILED(session.Get(redirectUrl, accept, response)) || response.status != 200) {
        step.Trace("FAILED WHILE FIRING GET ON oRedirectURL (HTTP %ld) %s", response.status,
                   response.error_text.c_str());
        return KORUnicodeString();
    }
    // The token comes with the answer to the redirect, in a header. It has to be taken before the
    // response is used for the POST in step 3, which sends it back.
    if (FAILED(session.TakeCsrfToken(response))) {
        step.Trace(" FAILED: the drive handed out no CSRF token ");
        return KORUnicodeString();
    }
    const KORUnicodeString ticketAnswer(response.body);
    KORUnicodeString ticket;
    // ParseJSON succeeds on a key with an empty value, so the emptiness is tested separately, here
    // and for the other keys.
    if (FAILED(ParseJSON(ticketAnswer, "ticket", ticket)) || ticket.IsEmpty()) {
        step.Trace(" FAILED IN FETCHING oTicket ");
        return KORUnicodeString();
    }
    KORSecretMasker::AddSecret(ticket.view());
    KORUnicodeString actionUrl;
    if (FAILED(ParseJSON(ticketAnswer, "actionurl", actionUrl)) || actionUrl.IsEmpty() ||
        !TAVPLMCSAUrl::IsHttpUrl(actionUrl)) {
        step.Trace(" FAILED IN FETCHING oActionurl ");
        return KORUnicodeString();
    }

    // Step 2: the package goes to the file collaboration server.
    step.Trace(" Step 2: upload to %s", TAVPLMCSAUrl::WithoutQuery(actionUrl).c_str());
    KORUnicodeString receiptText;
    const HRESULT hr = TAVPLMCSAFCSClientWrapper::WrapperCheckin(
        actionUrl, ticket, {TAVPLMCSAPath::Join(fileFolder, fileName)}, {fileName}, receiptText);
    if (FAILED(hr)) {
        step.Trace(" FAILED IN TAVPLMCSAFCSClientWrapper::WrapperCheckin ");
        return KORUnicodeString();
    }
    if (receiptText.IsEmpty()) {
        step.Trace("oReceipt_Checkin IS NULL ");
        return KORUnicodeString();
    }
    const char* const marks[] = {"pReceipt IS NULL 1 ", "pReceipt IS NULL 2  ",
                                 "pReceipt IS NULL 3 ", "pReceipt IS NULL 4 "};
    // The receipt is cut out of the answer's text by searching forward. In "__fcs__jobReceipt'
    // value='R1'" the mark is at 0, "value=" at 19, the opening quote at 25 and the closing one at
    // 28, so the receipt is the 2 characters from 26. Each search starts where the last one ended;
    // looking for the quote from "value=" on keeps the one after the field's name from being
    // taken. The value has to be in single quotes.
    std::size_t at = receiptText.Find("__fcs__jobReceipt");
    if (at == std::string::npos) {
        step.Trace("%s", marks[0]);
        return KORUnicodeString();
    }
    at = receiptText.Find("value=", at);
    if (at == std::string::npos) {
        step.Trace("%s", marks[1]);
        return KORUnicodeString();
    }
    const std::size_t open = receiptText.Find("'", at);
    if (open == std::string::npos) {
        step.Trace("%s", marks[2]);
        return KORUnicodeString();
    }
    const std::size_t close = receiptText.Find("'", open + 1);
    if (close == std::string::npos) {
        step.Trace("%s", marks[3]);
        return KORUnicodeString();
    }
    const KORUnicodeString receipt = receiptText.SubString(open + 1, close - open - 1);
    KORSecretMasker::AddSecret(receipt.view());

    // Step 3: the drive file of the uploaded contents.
    step.Trace(" Step 3: drive file in folder %s", folderId.c_str());
    // The folder id becomes one path segment, so it is encoded: a "/" in it would otherwise change
    // the path. JoinUrl keeps the trailing slash that the id follows.
    const KORUnicodeString createUrl =
        TAVXPLMCSACellarSession::JoinUrl(driveUrl, "resources/cellar/v1/bos/") +
        UrlEncode(folderId) + "/contents?update=true&withactions=true&tenant=" + encodedTenant +
        "&xrequestedwith=xmlhttprequest";
    KOROmxJsonValue body = KOROmxJsonValue::NewObject();
    KOROmxJsonObject fields = body.ToObject();
    fields.Set("type", "DriveFile");
    fields.Set("title", fileName);
    fields.Set("receipt", receipt);
    KORUnicodeString bodyText;
    if (FAILED(KOROmxJson::Serialize(body, bodyText))) {
        step.Trace(" FAILED: the drive file request cannot be written ");
        return KORUnicodeString();
    }
    const TAVXPLMCSACellarSession::Headers headers = {
        {"Content-Type", "application/json; charset=UTF-8"},
        {"Accept", "application/json,text/javascript, */*"},
        {"X-ZYK-CSRFTOKEN", session.GetCsrfToken()}};
    // Both 200 and 201 (created) count as success.
    if (FAILED(session.PostJson(createUrl, bodyText.str(), headers, response)) ||
        (response.status != 200 && response.status != 201)) {
        step.Trace("FAILED WHILE EXECUTING A NEW FILE UPLOAD CASE (HTTP %ld) %s", response.status,
                   response.error_text.c_str());
        return KORUnicodeString();
    }
    KORUnicodeString id;
    // A good status alone is not enough: without an id the caller could not tell the upload from a
    // failed one.
    if (FAILED(ParseJSON(KORUnicodeString(response.body), "id", id)) || id.IsEmpty()) {
        step.Trace(" FAILED: the drive created no file id (HTTP %ld)", response.status);
        return KORUnicodeString();
    }
    step.SetResult(S_OK);
    return id;
}

void TAVXPLMCSACreatePackageHelper::RemoveWorkFolder() {
    if (m_workFolder.IsEmpty()) {
        return;
    }
    // Only what this run wrote, newest first, then the folder itself.
    std::error_code ec;
    // Backwards through m_written: the mapping file, then its folder, then the summary.
    // std::filesystem::remove deletes a folder only when it is empty, so the other order would
    // leave the folders behind. Single errors are passed over, as the removal of the work folder
    // shows whether all went well.
    for (std::size_t i = m_written.Size(); i-- > 0;) {
        std::filesystem::remove(m_written[i].str(), ec);
    }
    m_written.Clear();
    // If something else lies in the folder, it is not removed and m_workFolder keeps its path,
    // which CleanTemporaryFiles reports as a failure. A folder that is already gone counts as
    // removed.
    if (std::filesystem::remove(m_workFolder.str(), ec) ||
        !TAVPLMCSASystemUtils::Exists(m_workFolder)) {
        m_workFolder.Clear();
    }
}

HRESULT TAVXPLMCSACreatePackageHelper::CleanTemporaryFiles(const KORIDOMElement&,
                                                           const KORUnicodeString&) {
    TAVPLMCSAClientTraceStep step(g_traceDetails,
                                  "TAVXPLMCSACreatePackageHelper::CleanTemporaryFiles");
    RemoveWorkFolder();
    // RemoveWorkFolder returns nothing; whether m_workFolder was emptied is the sign of success.
    // When no work folder was made, this is a success too.
    return step.Return(m_workFolder.IsEmpty() ? S_OK : E_FAIL);
}

// Reads one key of the outermost object; nested objects are not searched. An empty text, bad JSON
// or a missing key fails and leaves the value as it was.
HRESULT TAVXPLMCSACreatePackageHelper::ParseJSON(const KORUnicodeString& json,
                                                 const KORUnicodeString& key,
                                                 KORUnicodeString& value) {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "TAVXPLMCSACreatePackageHelper::ParseJSON");
    if (json.IsEmpty()) {
        step.Trace("Invalid input argument!!!");
        return step.Return(E_INVALIDARG);
    }
    KOROmxJsonValue root;
    const HRESULT hr = KOROmxJson::Parse(json, root);
    if (FAILED(hr)) {
        step.Trace(" Failed in KOROmxJson::parse.");
        return step.Return(hr);
    }
    const KOROmxJsonObject object = root.ToObject();
    if (!object.IsValid() || !object.Has(key.view())) {
        return step.Return(E_FAIL);
    }
    value = object.GetString(key.view());
    return step.Return(S_OK);
}

// Percent-encodes the text byte by byte, keeping letters, digits and "-", "_", "." and "~". A
// space becomes "%20", and a character of several bytes gives one group for each byte.
KORUnicodeString TAVXPLMCSACreatePackageHelper::UrlEncode(const KORUnicodeString& text) {
    static constexpr char digits[] = "0123456789ABCDEF";
    KORUnicodeString out;
    for (const char c : text.view()) {
        // Unsigned, because a char above 127 may be negative, and the shift below would then give
        // an index outside the digits.
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
            (byte >= '0' && byte <= '9') || c == '-' || c == '_' || c == '.' || c == '~') {
            out += std::string_view(&c, 1);
        } else {
            // The high four bits come first: "/" is 0x2F, so digits 2 and 15 give "%2F".
            const char encoded[3] = {'%', digits[byte >> 4], digits[byte & 0x0f]};
            out += std::string_view(encoded, 3);
        }
    }
    return out;
}
