/*
 * Matches the selected cadobjects of a request with the nodes of an exchange package and writes
 * the phid of the matching node on them. RecognizeFromPackage drives a fixed order: collect the
 * cadobjects, hash their files, read the mapping, derive a rule per node, then match by path and
 * after that by attributes. The path pass comes first because the attribute pass finds an item or
 * component through the phid on its local family or composer. The steps share m_packageFolder and
 * m_checkFor as members, while the maps by cadid live for one run and are passed along.
 */
#include "packages/TAVXPLMCSARecognizeFromPkgHelper.h"

#include "host/TAVPLMCSAFileHashMultiThread.h"
#include "host/TAVPLMCSAPath.h"
#include "host/TAVPLMCSASystemUtils.h"
#include "host/TAVXPLMCSACADFileLocator.h"
#include "packages/TAVXPLMCSAPackageMapping.h"

#include <set>

TAVPLMCSA_TRACE_CHANNELS()

namespace {
// Kind names handed to IsTypeOfKind. CheckFor tests the package types against them and the two
// passes test the local types against the same names, so both sides are classified alike.
constexpr const char* kFamilyLike = "TYPE_FAMILY_LIKE";
constexpr const char* kFamilyItemLike = "TYPE_FAMILY_ITEM_LIKE";
constexpr const char* kEmbeddedLike = "TYPE_EMBEDDED_COMPONENT_LIKE";

// Only the word "true", in any letter case, selects an object; "1" or "yes" leaves it out.
bool IsSelected(const KORIDOMElement& cadobject) {
    return cadobject.GetAttribute("selected").EqualsIgnoreCase("true");
}
} // namespace

TAVXPLMCSARecognizeFromPkgHelper::TAVXPLMCSARecognizeFromPkgHelper(
    const TAVIPLMCSAGlobalConfigObject_var& gco)
    : m_gco(gco) {}

bool TAVXPLMCSARecognizeFromPkgHelper::IsOfKind(const KORUnicodeString& type,
                                                const char* kind) const {
    // The null test has to stand before the call through m_gco. Without a configuration object no
    // type is of any kind, so CheckFor answers "regular" for every node.
    return m_gco && !type.IsEmpty() && m_gco->IsTypeOfKind(type, kind);
}

// The family tests apply only when the integration name contains "KESTREL" in any letter case and
// position. The first test that holds decides: a type of both family kinds gives "kestrelfamily",
// and a family type under another integration falls through to the embedded test and ends as "ec"
// or "regular".
KORUnicodeString TAVXPLMCSARecognizeFromPkgHelper::CheckFor(const KORUnicodeString& integration,
                                                            const KORUnicodeString& cadType) const {
    if (integration.ToUpper().Contains("KESTREL")) {
        if (IsOfKind(cadType, kFamilyLike)) {
            return "kestrelfamily";
        }
        if (IsOfKind(cadType, kFamilyItemLike)) {
            return "kestrelfamilyitem";
        }
    }
    return IsOfKind(cadType, kEmbeddedLike) ? "ec" : "regular";
}

// A cadid that is not in the map is passed over silently. Because a phid stays once set, the
// earliest match wins: if nodes with the phids A and B both match one object, in that order, it
// keeps A.
void TAVXPLMCSARecognizeFromPkgHelper::Recognise(KORDictionary<KORIDOMElement>& elementMap,
                                                 const KORUnicodeString& cadid,
                                                 const KORUnicodeString& phid) {
    KORIDOMElement* element = elementMap.Lookup(cadid);
    if (element && !phid.IsEmpty() && element->GetAttribute("phid").IsEmpty()) {
        element->SetAttribute("phid", phid.view());
    }
}

// Stops at the first step that fails and returns its code. Nothing is rolled back: hashcode
// attributes written before a bad mapping is found stay in the request, and m_result may already
// be set when a later pass fails, so the caller has to go by the HRESULT.
HRESULT TAVXPLMCSARecognizeFromPkgHelper::RecognizeFromPackage(const KORIDOMElement& root) {
    TAVPLMCSAClientTraceStep step(g_traceDetails,
                                  "TAVXPLMCSARecognizeFromPkgHelper::RecognizeFromPackage");
    if (root.IsNull()) {
        step.Trace(" Failed in TAVXPLMCSARecognizeFromPkgHelper::Invalid Root Node.");
        return step.Return(E_FAIL);
    }
    m_packageFolder = root.GetAttribute("exportpkgdir");
    // The folder is joined with the relative paths of the nodes and compared with whole local
    // paths, so a relative folder could not give a meaningful match.
    if (m_packageFolder.IsEmpty() || !TAVPLMCSAPath::IsAbsolute(m_packageFolder)) {
        step.Trace(" Failed in getting exportpkgdir attribute.");
        return step.Return(E_INVALIDARG);
    }
    // Tested ahead of the hashing, so a folder without a mapping file is refused before the local
    // files are read.
    if (!TAVPLMCSASystemUtils::IsRegularFile(
            TAVXPLMCSAPackageMapping::MappingFile(m_packageFolder))) {
        step.Trace("Invalid data exchange package specified.");
        return step.Return(E_FAIL);
    }
    std::vector<KORIDOMElement> cadobjects;
    HRESULT hr = GetCadobjectElementList(root, cadobjects);
    if (FAILED(hr)) {
        step.Trace("Failed in TAVXPLMCSARecognizeFromPkgHelper::GetCadobjectElementList.");
        return step.Return(hr);
    }
    // Both maps are keyed by cadid and hold selected objects only. pathMap lacks those without a
    // local folder or name, which elementMap still contains.
    KORStringDictionary pathMap(53);
    KORDictionary<KORIDOMElement> elementMap(53);
    hr = ComputeHashCode(cadobjects, pathMap, elementMap);
    if (FAILED(hr)) {
        step.Trace("Failed in TAVXPLMCSARecognizeFromPkgHelper::ComputeHashCode.");
        return step.Return(hr);
    }
    KOROmxJsonValue mapping;
    KORUnicodeString text;
    KORUnicodeString cause;
    if (FAILED(TAVXPLMCSAPackageMapping::Read(m_packageFolder, mapping, text, cause))) {
        step.Trace("Mapping Info is not valid: %s", cause.c_str());
        return step.Return(E_FAIL);
    }
    KORStringDictionary packagePhidMap(53);
    // Must run before both passes: it fills m_checkFor, which they index by entry and node, and
    // the map from package cadid to phid that the attribute pass needs.
    hr = UpdateWithRecognitionCriteria(mapping, packagePhidMap);
    if (FAILED(hr)) {
        step.Trace("Failed in TAVXPLMCSARecognizeFromPkgHelper::UpdateWithRecognitionCriteria.");
        return step.Return(hr);
    }
    const KOROmxJsonArray exportData = mapping.ToObject().Get("exportdata").ToArray();
    if (!exportData.IsValid()) {
        step.Trace("exportdata node not found");
        return step.Return(E_FAIL);
    }
    hr = RecognizeWithRelativeFilepath(cadobjects, pathMap, elementMap, exportData);
    if (FAILED(hr)) {
        step.Trace("Failed in TAVXPLMCSARecognizeFromPkgHelper::RecognizeWithRelativeFilepath.");
        return step.Return(hr);
    }
    hr = RecognizeWithSpecificAttributes(cadobjects, elementMap, exportData, packagePhidMap);
    if (FAILED(hr)) {
        step.Trace("Failed in TAVXPLMCSARecognizeFromPkgHelper::RecognizeWithSpecificAttributes.");
    }
    return step.Return(hr);
}

// Accepts the list itself as root or searches for it below. The output vector is replaced, not
// appended to, and takes only child elements named "cadobject". A list without such children is a
// success with an empty vector.
HRESULT
TAVXPLMCSARecognizeFromPkgHelper::GetCadobjectElementList(const KORIDOMElement& root,
                                                          std::vector<KORIDOMElement>& cadobjects) {
    const KORIDOMElement list =
        root.GetTagName() == "cadobjectlist" ? root : root.FindFirstDescendant("cadobjectlist");
    if (list.IsNull()) {
        TAVPLMCSAClientTraceStep step(g_traceDetails,
                                      "TAVXPLMCSARecognizeFromPkgHelper::GetCadobjectElementList");
        step.Trace("cadobjectlist node is not found in xml");
        return step.Return(E_FAIL);
    }
    cadobjects = list.GetChildElements("cadobject");
    return S_OK;
}

// Works in three stages: collect the distinct files, hash them together, then write "hashcode" on
// the objects. One missing file fails the whole call before anything is hashed or written.
HRESULT
TAVXPLMCSARecognizeFromPkgHelper::ComputeHashCode(const std::vector<KORIDOMElement>& cadobjects,
                                                  KORStringDictionary& pathMap,
                                                  KORDictionary<KORIDOMElement>& elementMap) {
    TAVPLMCSAClientTraceStep step(g_traceDetails,
                                  "TAVXPLMCSARecognizeFromPkgHelper::ComputeHashCode");
    KORStringList hashList;
    std::set<std::string> seen;
    KORUnicodeString missing;
    for (const KORIDOMElement& cadobject : cadobjects) {
        if (!IsSelected(cadobject)) {
            continue;
        }
        const KORUnicodeString cadid = cadobject.GetAttribute("cadid");
        // Entered before the file is located, so an object without a file of its own can still be
        // found by the attribute pass, which works through this map.
        elementMap.Insert(cadid, cadobject);
        const TAVXPLMCSACADFileLocator::Location location =
            TAVXPLMCSACADFileLocator::Locate(cadobject);
        // Having no local file is not an error: the object gets no hash and no entry in pathMap,
        // and so cannot match by path.
        if (location.localFolder.IsEmpty() || location.localName.IsEmpty()) {
            continue;
        }
        const KORUnicodeString path = TAVPLMCSAPath::Join(location.localFolder, location.localName);
        // The insert reports true only for the first object with a given normalized path. Two
        // objects that share a file therefore cause one existence check, one entry in the missing
        // list and one hash.
        if (seen.insert(TAVPLMCSAPath::Normalize(path).str()).second) {
            if (!TAVPLMCSASystemUtils::IsRegularFile(path)) {
                // Separates the missing paths with a bar in the trace: none before the first path,
                // so two of them read "a|b".
                missing += missing.IsEmpty() ? "" : "|";
                missing += path;
            }
            hashList.Append(path);
        }
        // Stands outside the duplicate test, because every object with a file needs its own path
        // entry even when the file is already queued.
        pathMap.Insert(cadid, path);
    }
    if (!missing.IsEmpty()) {
        step.Trace("One or more files are not found : %s", missing.c_str());
        return step.Return(E_FAIL);
    }
    KORStringDictionary hashes(53);
    TAVPLMCSAFileHashMultiThread hasher;
    const HRESULT hr = hasher.GetfilePathMD5HashCodeDico(hashList, hashes);
    if (FAILED(hr)) {
        step.Trace(" Failed: the files could not be hashed");
        return step.Return(hr);
    }
    for (const KORIDOMElement& cadobject : cadobjects) {
        if (!IsSelected(cadobject)) {
            continue;
        }
        const KORUnicodeString* path = pathMap.Lookup(cadobject.GetAttribute("cadid"));
        if (!path) {
            continue;
        }
        KORUnicodeString hash = hashes.Find(*path);
        // The direct lookup can come up empty when this object spells a shared path differently
        // from the object that queued it. If the first object queued spelling A and this one holds
        // spelling B with the same normalized form, the loop finds A in the list and takes its
        // hash. It does not run when the direct lookup succeeded.
        for (std::size_t i = 0; hash.IsEmpty() && i < hashList.Size(); ++i) {
            if (TAVPLMCSAPath::Normalize(hashList[i]) == TAVPLMCSAPath::Normalize(*path)) {
                hash = hashes.Find(hashList[i]);
            }
        }
        // No hash after both lookups means the file could not be read. Objects handled earlier in
        // this loop keep their new hashcode.
        if (hash.IsEmpty()) {
            step.Trace(" Failed: the file %s cannot be read", path->c_str());
            return step.Return(E_FAIL);
        }
        // The list is const, so the attribute is set through a copied element handle.
        KORIDOMElement element = cadobject;
        element.SetAttribute("hashcode", hash.view());
    }
    return step.Return(S_OK);
}

// Prepares what the matching passes rely on: a rule per node in m_checkFor, the phid of each
// package node that has a cadid, and the result element. One malformed entry, node or info fails
// the whole step, so the rules never have gaps.
HRESULT TAVXPLMCSARecognizeFromPkgHelper::UpdateWithRecognitionCriteria(
    const KOROmxJsonValue& mapping, KORStringDictionary& packagePhidMap) {
    TAVPLMCSAClientTraceStep step(
        g_traceDetails, "TAVXPLMCSARecognizeFromPkgHelper::UpdateWithRecognitionCriteria");
    const KORUnicodeString integration = TAVXPLMCSAPackageMapping::GetIntegration(mapping);
    const KOROmxJsonArray exportData = mapping.ToObject().Get("exportdata").ToArray();
    if (!exportData.IsValid()) {
        step.Trace("exportdata node not found");
        return step.Return(E_FAIL);
    }
    // The answer carries the mapping as the package holds it.
    KORUnicodeString text;
    if (FAILED(KOROmxJson::Serialize(mapping, text))) {
        step.Trace(" Failed in CreateDocument.");
        return step.Return(E_FAIL);
    }
    KORIDOMDocument document = KORIDOMDocument::Create();
    KORIDOMElement result = document.CreateDocumentElement("mappinginfo");
    // CDATA lets the JSON text stand in the XML without escaping characters such as "<" and "&".
    if (FAILED(result.AppendCDATA(text.view()))) {
        step.Trace("failed in append child.");
        return step.Return(E_FAIL);
    }
    // Cleared so that a second run on this object cannot index the rules of the previous package.
    m_checkFor.clear();
    for (const KOROmxJsonValue& entry : exportData) {
        KOROmxJsonArray nodes;
        if (FAILED(TAVXPLMCSAPackageMapping::GetEntryNodes(entry.ToObject(), step, nodes))) {
            return step.Return(E_FAIL);
        }
        // Adds the row even if the entry has no nodes, which keeps row i in step with entry i. The
        // reference stays valid because the outer vector does not grow again until the next entry.
        std::vector<KORUnicodeString>& rules = m_checkFor.emplace_back();
        for (const KOROmxJsonValue& value : nodes) {
            const KOROmxJsonObject node = value.ToObject();
            if (!node.IsValid()) {
                step.Trace("failed in getting node");
                return step.Return(E_FAIL);
            }
            const KOROmxJsonObject info = node.Get("info").ToObject();
            if (!info.IsValid()) {
                step.Trace("failed in getting info node");
                return step.Return(E_FAIL);
            }
            const KORUnicodeString cadid = info.GetString("cadid");
            // A node without a cadid cannot be referred to as a family or composer, so it gets no
            // phid entry, but it still gets its rule below.
            if (!cadid.IsEmpty()) {
                packagePhidMap.Insert(cadid, node.GetString("phid"));
            }
            rules.push_back(CheckFor(integration, info.GetString("cadtype")));
        }
    }
    // Assigned last, so a failure above leaves the earlier result element in place.
    m_result = result;
    return step.Return(S_OK);
}

// Handles the nodes whose rule is "regular" or "kestrelfamily". For each one it builds the path
// the file has inside the package and looks for a local object with that path. An empty export
// list is a failure, whereas a node that matches nothing is not.
HRESULT TAVXPLMCSARecognizeFromPkgHelper::RecognizeWithRelativeFilepath(
    const std::vector<KORIDOMElement>& cadobjects, const KORStringDictionary& pathMap,
    KORDictionary<KORIDOMElement>& elementMap, const KOROmxJsonArray& exportData) {
    TAVPLMCSAClientTraceStep step(
        g_traceDetails, "TAVXPLMCSARecognizeFromPkgHelper::RecognizeWithRelativeFilepath");
    if (exportData.Size() == 0) {
        return step.Return(E_FAIL);
    }
    // The local files by the form their paths are compared in.
    std::vector<KORUnicodeString> localPaths(cadobjects.size());
    // localPaths runs parallel to cadobjects, and an empty entry means the object takes no part.
    // Selection is tested again because pathMap is keyed by cadid: an unselected object with the
    // cadid of a selected one would otherwise pick up its path.
    for (std::size_t k = 0; k < cadobjects.size(); ++k) {
        const KORUnicodeString* path = pathMap.Lookup(cadobjects[k].GetAttribute("cadid"));
        if (path && IsSelected(cadobjects[k])) {
            localPaths[k] = TAVXPLMCSAPackageMapping::ComparablePath(*path);
        }
    }
    std::size_t i = 0;
    for (const KOROmxJsonValue& entry : exportData) {
        const KOROmxJsonArray nodes =
            entry.ToObject().Get("mappinginfo").ToObject().Get("nodes").ToArray();
        if (!nodes.IsValid()) {
            step.Trace("nodes node not found");
            return step.Return(E_FAIL);
        }
        std::size_t j = 0;
        for (const KOROmxJsonValue& value : nodes) {
            const KOROmxJsonObject node = value.ToObject();
            // Falls back to "regular" when no rule was recorded for this position, which also
            // keeps the indexing within bounds.
            const KORUnicodeString checkFor =
                i < m_checkFor.size() && j < m_checkFor[i].size() ? m_checkFor[i][j] : "regular";
            // Counted before any "continue", so the index stays aligned with m_checkFor. If node 0
            // is excluded, node 1 must still read rule 1 and not rule 0.
            ++j;
            if (!node.IsValid()) {
                step.Trace("failed in getting node");
                return step.Return(E_FAIL);
            }
            // A node without the key fails the whole pass, because it could not be told whether
            // the node is excluded.
            if (!node.Has("purposekey")) {
                step.Trace("purposekey not found...");
                return step.Return(E_FAIL);
            }
            // An excluded node is not in the package: it matches no local file.
            if (node.GetString("purposekey").EqualsIgnoreCase("exclude")) {
                continue;
            }
            const KOROmxJsonObject info = node.Get("info").ToObject();
            if (!info.IsValid()) {
                step.Trace("failed in getting info node");
                return step.Return(E_FAIL);
            }
            const KORUnicodeString relative = info.GetString("relativefilepath");
            const KORUnicodeString phid = node.GetString("phid");
            // Without a path there is nothing to compare, and without a phid nothing to hand over;
            // such a node is skipped and is no failure.
            if (relative.IsEmpty() || phid.IsEmpty()) {
                continue;
            }
            // Both sides go through ComparablePath. With the folder "C:\pkg" and the relative path
            // "parts/a.prt", the local file has to be a.prt in C:\pkg\parts; a copy in another
            // folder does not match.
            const KORUnicodeString expected = TAVXPLMCSAPackageMapping::ComparablePath(
                TAVPLMCSAPath::Join(m_packageFolder, relative));
            for (std::size_t k = 0; k < cadobjects.size(); ++k) {
                const KORIDOMElement& cadobject = cadobjects[k];
                // A "regular" node accepts a local object of any type, a family node only one of a
                // family type. Nodes with the rules "ec" and "kestrelfamilyitem" never have a
                // candidate here and are left to the attribute pass.
                const bool candidate = checkFor == "regular" ||
                                       (checkFor == "kestrelfamily" &&
                                        IsOfKind(cadobject.GetAttribute("type"), kFamilyLike));
                if (candidate && !localPaths[k].IsEmpty() && localPaths[k] == expected) {
                    Recognise(elementMap, cadobject.GetAttribute("cadid"), phid);
                    break;
                }
            }
        }
        ++i;
    }
    return step.Return(S_OK);
}

// Handles the nodes the path pass leaves over. A local object matches when it is of the right
// kind, its family or composer carries the phid of the package's one, and its own "itemid" or
// "uuid" equals that of the node.
HRESULT TAVXPLMCSARecognizeFromPkgHelper::RecognizeWithSpecificAttributes(
    const std::vector<KORIDOMElement>& cadobjects, KORDictionary<KORIDOMElement>& elementMap,
    const KOROmxJsonArray& exportData, const KORStringDictionary& packagePhidMap) {
    TAVPLMCSAClientTraceStep step(
        g_traceDetails, "TAVXPLMCSARecognizeFromPkgHelper::RecognizeWithSpecificAttributes");
    if (exportData.Size() == 0) {
        return step.Return(E_FAIL);
    }
    std::size_t i = 0;
    for (const KOROmxJsonValue& entry : exportData) {
        const KOROmxJsonArray nodes =
            entry.ToObject().Get("mappinginfo").ToObject().Get("nodes").ToArray();
        std::size_t j = 0;
        for (const KOROmxJsonValue& value : nodes) {
            const KOROmxJsonObject node = value.ToObject();
            const KORUnicodeString checkFor =
                i < m_checkFor.size() && j < m_checkFor[i].size() ? m_checkFor[i][j] : "regular";
            // Advanced before the "continue" below for the same reason as in the path pass:
            // skipped nodes also own a rule.
            ++j;
            const KOROmxJsonObject info = node.Get("info").ToObject();
            if (!info.IsValid()) {
                step.Trace("failed in getting info node");
                return step.Return(E_FAIL);
            }
            const bool familyItem = checkFor == "kestrelfamilyitem";
            const bool embedded = checkFor == "ec";
            const KORUnicodeString phid = node.GetString("phid");
            if ((!familyItem && !embedded) || phid.IsEmpty()) {
                continue;
            }
            // The id of the owner as the package states it. IsRelationMatch turns it into a phid
            // before anything is compared with the local owner.
            const KORUnicodeString relation =
                info.GetString(familyItem ? "familyid" : "composerid");
            // The same attribute name is read from the package node here and from the local object
            // below.
            const char* key = familyItem ? "itemid" : "uuid";
            const KORUnicodeString wanted = info.GetString(key);
            for (const KORIDOMElement& cadobject : cadobjects) {
                if (!IsSelected(cadobject)) {
                    continue;
                }
                const KORUnicodeString type = cadobject.GetAttribute("type");
                const bool related =
                    familyItem
                        ? IsOfKind(type, kFamilyItemLike) &&
                              IsFamilyMatch(relation, packagePhidMap, cadobject, elementMap)
                        : IsOfKind(type, kEmbeddedLike) &&
                              IsComposerMatch(relation, packagePhidMap, cadobject, elementMap);
                // The first object that satisfies both tests takes the phid and ends the search,
                // so a node marks at most one object.
                if (related && cadobject.GetAttribute(key).EqualsIgnoreCase(wanted.view())) {
                    Recognise(elementMap, cadobject.GetAttribute("cadid"), phid);
                    break;
                }
            }
        }
        ++i;
    }
    return step.Return(S_OK);
}

// Compares owners by phid, not by id. If the package owner has the phid "AB12" and the element
// named by the local object's attribute carries "ab12", they match. The answer is false when
// packageId is not in elementMap, when the local owner is not a selected object, or when either
// phid is empty.
bool TAVXPLMCSARecognizeFromPkgHelper::IsRelationMatch(
    const KORUnicodeString& packageId, const KORStringDictionary& packagePhidMap,
    const KORIDOMElement& cadobject, const KORDictionary<KORIDOMElement>& elementMap,
    const char* attribute) const {
    const KORUnicodeString expected =
        elementMap.Contains(packageId) ? packagePhidMap.Find(packageId) : KORUnicodeString();
    const KORIDOMElement* local = elementMap.Lookup(cadobject.GetAttribute(attribute));
    if (!local || expected.IsEmpty()) {
        return false;
    }
    // This phid may come from the path pass or may have been in the request from the start.
    const KORUnicodeString phid = local->GetAttribute("phid");
    return !phid.IsEmpty() && phid.EqualsIgnoreCase(expected.view());
}

bool TAVXPLMCSARecognizeFromPkgHelper::IsFamilyMatch(
    const KORUnicodeString& packageFamilyId, const KORStringDictionary& packagePhidMap,
    const KORIDOMElement& cadobject, const KORDictionary<KORIDOMElement>& elementMap) const {
    return IsRelationMatch(packageFamilyId, packagePhidMap, cadobject, elementMap, "familyid");
}

bool TAVXPLMCSARecognizeFromPkgHelper::IsComposerMatch(
    const KORUnicodeString& packageComposerId, const KORStringDictionary& packagePhidMap,
    const KORIDOMElement& cadobject, const KORDictionary<KORIDOMElement>& elementMap) const {
    return IsRelationMatch(packageComposerId, packagePhidMap, cadobject, elementMap, "composerid");
}
