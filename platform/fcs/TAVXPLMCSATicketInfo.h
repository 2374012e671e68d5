// The tickets of one transfer and what the FCS client needs around them: the direction, totals,
// the shared-memory object that receives the progress text, the md5 (and for downloads the
// size) every file must have, and a cancel check. Filled before the transfer; not changed while
// it runs. The transfer leaves its per-file results here (GetFileResults).
#pragma once

#include "core/KORComponent.h"
#include "core/KORDictionary.h"
#include "core/KORResult.h"
#include "core/KORVar.h"
#include "core/TAVPLMCSAMD5Hash.h"
#include "core/TAVPLMCSASharedMemory.h"
#include "fcs/TAVPLMCSAFCSFileResult.h"
#include "fcs/TAVXIPLMCSATicket.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

class TAVXPLMCSATicketInfo : public virtual KORBaseUnknown {
    KOR_DECLARE_COMPONENT(TAVXPLMCSATicketInfo)
public:
    enum class Direction {
        Upload,   // check-in: the tickets' local files go to the FCS
        Download, // check-out: the tickets' files come from the FCS to their local paths
    };
    void SetDirection(Direction direction) { m_direction = direction; }
    Direction GetDirection() const { return m_direction; }

    // E_INVALIDARG for an empty handle.
    HRESULT AddTicket(const TAVXIPLMCSATicket_var& ticket);
    // In the order added (callers number them from 1 themselves).
    const std::vector<TAVXIPLMCSATicket_var>& GetTickets() const { return m_tickets; }

    void SetTotalFileSize(std::int64_t bytes) { m_totalFileSize = bytes; }
    std::int64_t GetTotalFileSize() const { return m_totalFileSize; }
    void SetTotalFileCount(std::int64_t count) { m_totalFileCount = count; }
    std::int64_t GetTotalFileCount() const { return m_totalFileCount; }

    // Receives the progress text while the files move (may stay empty).
    void SetFCSSHMHandler(const TAVPLMCSASharedMemory_var& memory) { m_memory = memory; }
    const TAVPLMCSASharedMemory_var& GetFCSSHMHandler() const { return m_memory; }

    // cadid -> md5 of the file: upload, as hashed before the upload (a receipt md5 that
    // differs fails the upload); download, as the server holds it (a downloaded file with
    // another md5 fails and is not written). A cadid without an entry is not compared.
    void SetExpectedHashes(TAVPLMCSAMD5Dictionary hashes) { m_expectedHashes = std::move(hashes); }
    const TAVPLMCSAMD5Dictionary& GetExpectedHashes() const { return m_expectedHashes; }

    // Download: cadid -> size in bytes the file must have (-1 or no entry: not checked).
    void SetExpectedSize(const KORUnicodeString& cadid, std::int64_t bytes) {
        m_expectedSizes[cadid.str()] = bytes;
    }
    std::int64_t GetExpectedSize(const KORUnicodeString& cadid) const {
        const auto found = m_expectedSizes.find(cadid.str());
        return found == m_expectedSizes.end() ? -1 : found->second;
    }
    // Download: the expected size (-1: not checked) and md5 (empty: not compared) of the file
    // of an index (its place among the files of all tickets, in order), asked once per file as
    // its job is made, one call at a time: instead of the hashes and sizes by cadid above, for a
    // caller that has them in its own list of the files.
    using ExpectationSource =
        std::function<void(std::size_t index, std::int64_t& size, KORUnicodeString& md5)>;
    void SetExpectationSource(ExpectationSource source) { m_expectations = std::move(source); }
    const ExpectationSource& GetExpectationSource() const { return m_expectations; }

    // The expected hashes and sizes go: a download drops them once it is over (one entry per
    // file is a lot for a large download).
    void ReleaseExpectations() {
        m_expectedHashes = TAVPLMCSAMD5Dictionary();
        m_expectedSizes.clear();
    }

    // Download: every local path is a name that no file has and that only this transfer uses
    // (a staging name of the caller's). Each file is then created under its local path itself
    // (and removed again when it fails) instead of under a temporary name beside it that is
    // renamed over the local path at the end. A file of that name fails its download.
    void SetFreshLocalPaths(bool fresh) { m_freshLocalPaths = fresh; }
    bool GetFreshLocalPaths() const { return m_freshLocalPaths; }

    // After a transfer: one entry per file of every ticket, in ticket and list order (empty
    // when the tickets were refused before anything moved).
    void SetFileResults(std::vector<TAVPLMCSAFCSFileResult> results) {
        m_results = std::move(results);
    }
    const std::vector<TAVPLMCSAFCSFileResult>& GetFileResults() const { return m_results; }
    // Upload: whether the transfer leaves its per-file results (it does unless told not to).
    // A caller that reads only the error cache and the tickets spares one entry per file; it
    // also reads no ticket's file, stored name and format lists after the upload: each goes
    // once its ticket's upload ended (the formats once checked), the cadids stay.
    void SetKeepFileResults(bool keep) { m_keepResults = keep; }
    bool GetKeepFileResults() const { return m_keepResults; }

    // Download: receives each file's result as soon as its file is over, one call at a time on
    // the transfer's workers, instead of its being kept for GetFileResults (which then stays
    // empty): a large download need not hold a result per file. Results come in any order;
    // their index tells which file each is.
    using FileResultSink = std::function<void(TAVPLMCSAFCSFileResult&& result)>;
    void SetFileResultSink(FileResultSink sink) { m_resultSink = std::move(sink); }
    const FileResultSink& GetFileResultSink() const { return m_resultSink; }

    // Asked several times a second while files move; true stops the transfer (a failure).
    void SetCancelCheck(std::function<bool()> check) { m_cancel = std::move(check); }
    const std::function<bool()>& GetCancelCheck() const { return m_cancel; }

private:
    Direction m_direction = Direction::Upload;
    std::vector<TAVXIPLMCSATicket_var> m_tickets;
    std::int64_t m_totalFileSize = 0;
    std::int64_t m_totalFileCount = 0;
    TAVPLMCSASharedMemory_var m_memory;
    TAVPLMCSAMD5Dictionary m_expectedHashes;
    std::function<bool()> m_cancel;
    std::map<std::string, std::int64_t> m_expectedSizes;
    std::vector<TAVPLMCSAFCSFileResult> m_results;
    FileResultSink m_resultSink;
    ExpectationSource m_expectations;
    bool m_freshLocalPaths = false;
    bool m_keepResults = true;
};

using TAVXPLMCSATicketInfo_var = KORVar<TAVXPLMCSATicketInfo>;
