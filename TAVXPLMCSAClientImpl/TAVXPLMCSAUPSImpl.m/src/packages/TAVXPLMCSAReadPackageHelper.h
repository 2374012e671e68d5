// The work of "readExchangePackage" for one command. The package is a zip on the disk (opened
// under its own name, also when it carries the package extension of the request), a zip on the
// cloud drive (downloaded into a new folder of the target folder first) or a folder extracted
// earlier. A zip is extracted into a new package folder of the target folder: every entry must
// stay inside it (no absolute path, "..", link, device name, duplicate or bomb), and the folder
// appears only once every file is written. The mapping must be a JSON object that names the
// package's CAD integration, and that integration must suit the command's. On failure the
// folders this run created are removed again.
#pragma once

#include "host/KOROmxJson.h"
#include "host/TAVPLMCSAHost.h"

class TAVXPLMCSAReadPackageHelper {
public:
    // What a package may expand to: MaxExpansion times its size, at least MinExtractBytes,
    // never more than the target folder's disk has free. A zip bomb stops there.
    static constexpr std::int64_t MaxExpansion = 200;
    static constexpr std::int64_t MinExtractBytes = std::int64_t{64} << 20;

    explicit TAVXPLMCSAReadPackageHelper(const TAVIPLMCSAClientContext_var& context);
    virtual ~TAVXPLMCSAReadPackageHelper();
    TAVXPLMCSAReadPackageHelper(const TAVXPLMCSAReadPackageHelper&) = delete;
    TAVXPLMCSAReadPackageHelper& operator=(const TAVXPLMCSAReadPackageHelper&) = delete;

    HRESULT ReadPackage(const KORIDOMElement& root, const KORUnicodeString& integration);
    HRESULT DownloadFileFromCellar(const KORUnicodeString& driveUrl, const KORUnicodeString& fileId,
                                   const KORUnicodeString& tenant,
                                   const KORUnicodeString& targetFolder,
                                   const KORUnicodeString& fileName);
    static HRESULT ParseJSON(const KORUnicodeString& json, const KORUnicodeString& key,
                             KORUnicodeString& value);
    // Decodes %XX pairs of hex digits; anything else, "+" included, stays as it is.
    static KORUnicodeString UrlDecode(const KORUnicodeString& text);
    HRESULT PreparePackageInfo(const KORUnicodeString& packageFolder,
                               const KORUnicodeString& integration);
    // The same on a mapping held in memory and the package's files (full path and relative
    // path, in order), for callers that have them already.
    HRESULT
    PreparePackageInfo(const KORUnicodeString& packageFolder, const KORUnicodeString& integration,
                       const KOROmxJsonValue& mapping,
                       const std::vector<std::pair<KORUnicodeString, KORUnicodeString>>& files);
    HRESULT CollectPackageFiles(const KORUnicodeString& packageFolder, KORStringList& files,
                                KORStringDictionary& relativePaths);

    KORIDOMElement GetPackageInfo() const { return m_packageInfo; }
    const KORUnicodeString& GetPackageFolder() const { return m_packageFolder; }

private:
    void RemoveCreatedFolders();

    TAVIPLMCSAClientContext_var m_context;
    KORIDOMElement m_packageInfo;
    KORUnicodeString m_packageFolder;
    // Folders this run made, removed again when the command fails.
    KORStringList m_created;
    bool m_keep = false;
};
