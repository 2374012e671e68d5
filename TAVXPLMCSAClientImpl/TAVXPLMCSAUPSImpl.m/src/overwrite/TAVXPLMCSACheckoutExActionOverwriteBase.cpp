#include "overwrite/TAVXPLMCSACheckoutExActionOverwriteBase.h"

#include "checkout/TAVXPLMCSACheckoutExKeys.h"
#include "checkout/TAVXPLMCSALRDCache.h"
#include "checkout/TAVXPLMCSAStringListCache.h"
#include "host/TAVPLMCSAPath.h"
#include "host/TAVPLMCSASystemUtils.h"
#include "host/TAVXPLMCSACADFileLocator.h"
#include "host/TAVXPLMCSALRDObject.h"
#include "host/TAVXPLMCSALRDRecordFile.h"

TAVPLMCSA_TRACE_CHANNELS()

HRESULT TAVXPLMCSACheckoutExActionOverwriteBase::GetSyncOverwriteInformation(
    const TAVXPLMCSAIdToXmlNodeMap& objects, TAVXPLMCSAIdToXmlNodeMap& missing,
    TAVXPLMCSAIdToXmlNodeMap& overwrite, TAVXPLMCSAIdToXmlNodeMap& upToDate) {
    TAVPLMCSAClientTraceStep step(
        g_traceDetails, "TAVXPLMCSACheckoutExActionOverwriteBase::GetSyncOverwriteInformation");
    for (const auto& [cadid, object] : objects) {
        const TAVXPLMCSACADFileLocator::Location location =
            TAVXPLMCSACADFileLocator::Locate(object);
        const KORUnicodeString& folder = location.localFolder;
        const KORUnicodeString& fileName = location.localName;
        if (fileName.IsEmpty() || !IsFileExists(folder, fileName)) {
            step.Trace("File not present on disc for :%s", cadid.c_str());
            missing.Insert(cadid, object);
            continue;
        }
        KORUnicodeString lrdHash;
        KORUnicodeString lrdStamp;
        ReadHashCodeAndObjectChangeStampFromLRD(folder, fileName, lrdHash, lrdStamp);
        const KORUnicodeString serverHash = object.GetAttribute("hashcode").Trim();
        // Hash codes are hex: letter case does not matter.
        if (!lrdHash.EqualsIgnoreCase(serverHash.view())) {
            step.Trace("File modified on server for :%s", cadid.c_str());
            overwrite.Insert(cadid, object);
            continue;
        }
        const KORUnicodeString stamp = ReadTimeStampFromFile(TAVPLMCSAPath::Join(folder, fileName));
        if (lrdStamp.IsEmpty() || stamp != lrdStamp) {
            step.Trace("File locally modified for :%s", cadid.c_str());
            overwrite.Insert(cadid, object);
            continue;
        }
        upToDate.Insert(cadid, object);
    }
    return step.Return(S_OK);
}

bool TAVXPLMCSACheckoutExActionOverwriteBase::IsFileExists(const KORUnicodeString& folder,
                                                           const KORUnicodeString& fileName) {
    const KORUnicodeString path = TAVPLMCSAPath::Join(folder, fileName);
    const bool exists =
        !TAVPLMCSASystemUtils::IsDirectory(path) && TAVPLMCSASystemUtils::Exists(path);
    g_traceDetails.Trace("file%s exists :%d", path.c_str(), exists ? 1 : 0);
    return exists;
}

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
    if (stamp < 0) {
        g_traceDetails.Trace("file not present :%s", path.c_str());
        return KORUnicodeString();
    }
    return KORUnicodeString::FromInt64(stamp);
}

HRESULT
TAVXPLMCSACheckoutExActionOverwriteBase::AddCommandNodeAttributes(const KORIDOMElement& request,
                                                                  KORIDOMElement& root) {
    root.SetAttribute("result", "request");
    root.SetAttribute("cname", "checkoutEx");
    root.SetAttribute("cse", request.GetAttributeView("cse"));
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
    root.SetAttribute("result", "success");
    root.SetAttribute("cancelcheckout", "true");
    const HRESULT hr = root.AppendNewElement("info").AppendNewElement("reason").SetTextContent(
        "User cancelled the Checkout");
    answer = root;
    return hr;
}

HRESULT
TAVXPLMCSACheckoutExActionOverwriteBase::FilterOverwriteInfoTable(const KORIDOMElement& request,
                                                                  KORUnicodeString& problem) {
    TAVPLMCSAClientTraceStep step(
        g_traceDetails, "TAVXPLMCSACheckoutExActionOverwriteBase::FilterOverwriteInfoTable");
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
        if (entry.GetAttribute("selected").Trim().EqualsIgnoreCase("false")) {
            skipped.push_back(cadid);
        }
    }
    const TAVXPLMCSAStringListCache_var oldSkipped = TAVXPLMCSAStringListCache_var::Cast(
        TAVPLMCSACache::GetCache(TAVXPLMCSACheckoutExKeys::UserSkippedCadidList));
    KORStringList skippedList = oldSkipped ? oldSkipped->Get() : KORStringList();
    for (const KORUnicodeString& cadid : skipped) {
        step.Trace("Adding following cadid in userSkippedCadidList and erasing it from "
                   "overwriteDataTable :%s",
                   cadid.c_str());
        overwrite.Erase(cadid);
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
    TAVPLMCSACache::AddCache(TAVXPLMCSACheckoutExKeys::UserSkippedCadidList,
                             KORBaseUnknown_var(new TAVXPLMCSAStringListCache(skippedList)));
    return step.Return(S_OK);
}
