// Sorts the objects of a download by the state of their local files: missing (fetch without
// asking), would be overwritten although changed locally or on the server since the last
// fetch (ask), or exactly what the local repository data recorded (nothing to ask, nothing
// to fetch). Also the answer pieces both overwrite actions share.
#pragma once

#include "checkout/TAVXPLMCSAIdToXmlNodeCache.h"
#include "host/TAVPLMCSAHost.h"

class TAVXPLMCSACheckoutExActionOverwriteBase {
public:
    TAVXPLMCSACheckoutExActionOverwriteBase() = default;
    virtual ~TAVXPLMCSACheckoutExActionOverwriteBase() = default;
    TAVXPLMCSACheckoutExActionOverwriteBase(const TAVXPLMCSACheckoutExActionOverwriteBase&) =
        delete;
    TAVXPLMCSACheckoutExActionOverwriteBase&
    operator=(const TAVXPLMCSACheckoutExActionOverwriteBase&) = delete;

    // Classifies the objects of the table; their folder is their "dirname", else the
    // request's "workingdirectory" (the download modes resolve "dirname" first). Every object
    // lands in exactly one of the three tables, in the table's order:
    // - missing: nothing, or a folder, at the file's place (links followed);
    // - overwrite: the record's hash code is not the object's "hashcode" (letter case aside;
    //   no readable record counts as none), or the file's time is not the record's stamp;
    // - upToDate: the file is exactly what its record says.
    // One parallel pass over the files, each folder opened once per thread
    // (TAVXPLMCSARecognitionPass::ForEachLocalFile): one stat per file, one record read per
    // file that is there. A location an open folder cannot serve (no folder, a name that is
    // not a plain name) is looked at by its path, with the same rules. With stamps, each
    // object's TAVXPLMCSALocalFileStamps::Stamp, from the same stat, under its cadid.
    static HRESULT GetSyncOverwriteInformation(const TAVXPLMCSAIdToXmlNodeMap& objects,
                                               TAVXPLMCSAIdToXmlNodeMap& missing,
                                               TAVXPLMCSAIdToXmlNodeMap& overwrite,
                                               TAVXPLMCSAIdToXmlNodeMap& upToDate,
                                               KORStringDictionary* stamps = nullptr);
    static bool IsFileExists(const KORUnicodeString& folder, const KORUnicodeString& fileName);
    // The hash code and change stamp the record of the file holds (empty without a record).
    static HRESULT ReadHashCodeAndObjectChangeStampFromLRD(const KORUnicodeString& folder,
                                                           const KORUnicodeString& fileName,
                                                           KORUnicodeString& hashCode,
                                                           KORUnicodeString& changeStamp);
    // The file's modification time in the unit the records use, as decimal text ("" when the
    // file is missing).
    static KORUnicodeString ReadTimeStampFromFile(const KORUnicodeString& path);
    static HRESULT AddCommandNodeAttributes(const KORIDOMElement& request, KORIDOMElement& root);
    static HRESULT CreateCancelOverwriteReponse(const KORIDOMElement& request,
                                                KORIDOMElement& answer);

    // Applies the user's answer to an overwrite warning: every "filedetails" entry of the
    // request's "info/filelist" names its object by "cadid"; an entry with "selected" "false"
    // takes its object out of every download table and into "userSkippedCadidList" (and out
    // of "cadid_lrd_map"). A request without a file list, an entry without cadid or a cadid
    // the warning did not list fails with a reason, and nothing changes.
    static HRESULT FilterOverwriteInfoTable(const KORIDOMElement& request,
                                            KORUnicodeString& problem);

    virtual HRESULT DetectAction(const KORIDOMElement& request,
                                 const TAVXPLMCSAIdToXmlNodeMap& objects, KORIDOMElement& answer,
                                 KORUnicodeString& problem) = 0;
    virtual HRESULT CreateOverwriteResponse(const KORIDOMElement& request,
                                            const TAVXPLMCSAIdToXmlNodeMap& overwrite,
                                            KORIDOMElement& answer) = 0;

    // The objects DetectAction found up to date (neither fetched nor asked about).
    const TAVXPLMCSAIdToXmlNodeMap& GetUpToDate() const { return m_upToDate; }

protected:
    TAVXPLMCSAIdToXmlNodeMap m_upToDate;
};
