// The work of "createExchangePackage" for one command: hash the listed CAD files on all cores,
// write ExportPackageDetails.csv and .ZUVUExchange/MappingInfo.json into a fresh work folder of
// the target folder, zip the CAD files, the summary and the mapping into the package, and, when
// the packageinfo JSON holds "fileinfo", upload the package into that folder of the cloud drive.
//
// What a package holds (docs/exchange-package.md): every CAD file under its path relative to
// its source folder, "/" between folders; the same text is its node's "relativefilepath".
// Source folders must contain their files at a folder boundary; two files may not share an
// entry name (letter case ignored). The zip is written to a temporary name and renamed into
// place when complete, so the target folder holds the whole package or none; the work folder
// and everything in it are removed on every path (a failed removal after a good creation is a
// warning).
#pragma once

#include "host/TAVPLMCSAHost.h"

class TAVXPLMCSAPackageCsv;

class TAVXPLMCSACreatePackageHelper {
public:
    TAVXPLMCSACreatePackageHelper(const TAVIPLMCSAClientContext_var& context,
                                  const KORUnicodeString& transientInfo);
    virtual ~TAVXPLMCSACreatePackageHelper();
    TAVXPLMCSACreatePackageHelper(const TAVXPLMCSACreatePackageHelper&) = delete;
    TAVXPLMCSACreatePackageHelper& operator=(const TAVXPLMCSACreatePackageHelper&) = delete;

    HRESULT CreatePackage(const KORIDOMElement& root);

    HRESULT computeHashcodeForCADFiles(const KORIDOMElement& root, KORStringDictionary& hashMap,
                                       KORStringDictionary& pathMap, KORStringList& fileList,
                                       KORStringDictionary& sourceMap);
    HRESULT GetJsonString(const KORIDOMElement& root, KORUnicodeString& json);
    HRESULT UpdateMappingInfoWithFileDetails(
        const KORIDOMElement& root, const KORStringDictionary& hashMap,
        const KORStringDictionary& pathMap, const KORUnicodeString& json,
        const KORUnicodeString& timestamp, KORStringList& fileList, KORStringDictionary& sourceMap);
    HRESULT GenerateDataExchangeCSVFile(const KORUnicodeString& csvPath,
                                        const TAVXPLMCSAPackageCsv& csv);
    HRESULT createMappingFile(KORStringList& fileList, KORStringDictionary& sourceMap,
                              const KORUnicodeString& workFolder,
                              const KORUnicodeString& mappingText);
    // The entry name (and "relativefilepath") of the file of the phid; empty when unknown.
    KORUnicodeString GetRelativeFilePath(const KORStringDictionary& pathMap,
                                         const KORStringDictionary& sourceMap,
                                         const KORUnicodeString& phid) const;
    HRESULT CreateZipFile(const KORIDOMElement& root, const KORStringList& fileList,
                          const KORStringDictionary& sourceMap,
                          const KORUnicodeString& zipFileName);
    KORUnicodeString GetBaseFolderForZipEntry(const KORUnicodeString& file,
                                              const KORStringDictionary& sourceMap) const;
    // The id of the new drive file; empty on any failure.
    KORUnicodeString
    UploadFileToCellar(const KORUnicodeString& loginUrl, const KORUnicodeString& driveUrl,
                       const KORUnicodeString& tenant, const KORUnicodeString& fileFolder,
                       const KORUnicodeString& fileName, const KORUnicodeString& folderId);
    // Removes the run's work folder and what the run wrote into it.
    HRESULT CleanTemporaryFiles(const KORIDOMElement& root, const KORUnicodeString& timestamp);

    // The value of a top-level key of a JSON object, as text.
    static HRESULT ParseJSON(const KORUnicodeString& json, const KORUnicodeString& key,
                             KORUnicodeString& value);
    static KORUnicodeString UrlEncode(const KORUnicodeString& text);
    // The relative path of file below source: source must be a leading part of file at a folder
    // boundary (letter case ignored); the result uses "/" and must be a safe entry name.
    static HRESULT RelativeEntryName(const KORUnicodeString& source, const KORUnicodeString& file,
                                     KORUnicodeString& entry);

    const KORUnicodeString& GetZipFilePath() const { return m_zipFilePath; }
    bool IsNameModified() const { return m_nameModified; }
    const KORUnicodeString& GetDriveFileId() const { return m_driveFileId; }
    // Set when the package was made but the work folder could not be removed.
    const KORUnicodeString& GetWarning() const { return m_warning; }

private:
    HRESULT CheckTargetFolder(const KORIDOMElement& root, KORUnicodeString& targetDir) const;
    void RemoveWorkFolder();

    TAVIPLMCSAClientContext_var m_context;
    KORUnicodeString m_transientInfo;
    KORUnicodeString m_zipFilePath;
    bool m_nameModified = false;
    KORUnicodeString m_driveFileId;
    KORUnicodeString m_warning;
    // The run's own files: entry name per file, the work folder and what was written there.
    KORStringDictionary m_entryNames;
    KORUnicodeString m_workFolder;
    KORStringList m_written;
};
