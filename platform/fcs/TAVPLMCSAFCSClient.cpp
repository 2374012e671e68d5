/*
 * Moves the files of a set of tickets to or from the FCS. Transfer picks the direction; either way
 * all tickets are checked first, so a bad one fails the call before anything is sent, and RunJobs
 * then hands the work to a new engine. An upload builds one job per ticket up front. A download
 * keeps just the tickets' lists and lets the engine ask for one job per file by a running index,
 * which Locate maps back to a ticket and a place in its lists. The settings, zip flag and
 * concurrency are guarded by m_lock and copied out for each transfer.
 */
#include "fcs/TAVPLMCSAFCSClient.h"

#include "core/KORSecretMasker.h"
#include "core/TAVPLMCSACache.h"
#include "core/TAVPLMCSAClientTraceStep.h"
#include "core/TAVPLMCSAFramework.h"
#include "fcs/TAVPLMCSAFCSDownloadJob.h"
#include "fcs/TAVPLMCSAFCSError.h"
#include "fcs/TAVPLMCSAFCSTransferEngine.h"
#include "fcs/TAVPLMCSAFCSUpload.h"
#include "fcs/TAVPLMCSAFCSUploadJob.h"
#include "fs/TAVPLMCSAPath.h"
#include "fs/TAVPLMCSAPathUtils.h"
#include "net/KORHttpClient.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

TAVPLMCSA_TRACE_CHANNELS()

KOR_IMPLEMENT_COMPONENT(TAVPLMCSAFCSClient, TAVIPLMCSAFCSClient, TAVPLMCSA_HOST_FRAMEWORK)
KOR_REGISTER_COMPONENT(TAVPLMCSAFCSClient, TAVIPLMCSAFCSClient)

namespace {

// Failing paths of both directions return through here, so the entry under key and the trace line
// are written together. key must be the one whose old entry the caller removed at its start.
HRESULT Fail(TAVPLMCSAClientTraceStep& step, const char* key, const KORUnicodeString& cause,
             HRESULT hr = E_FAIL) {
    TAVPLMCSAFCSError::Record(key, cause, hr);
    step.Trace(" FCS transfer failed: %s", cause.c_str());
    return step.Return(E_FAIL);
}

// number counts from 1, so a caller that holds a zero-based ticket index adds 1 first.
KORUnicodeString TicketLabel(std::size_t number) {
    return "ticket " + KORUnicodeString::FromInt64(static_cast<std::int64_t>(number));
}

// The checks every ticket passes before anything moves, in both directions.
HRESULT CheckTicket(const TAVXIPLMCSATicket_var& ticket, const KORStringList& paths,
                    const KORStringList& names, const KORStringList& cadids,
                    KORUnicodeString& cause) {
    // This test comes first because the lines below dereference the ticket. The callers rely on it
    // too: they pass empty lists for a null ticket and use the ticket itself only after this
    // check.
    if (!ticket) {
        cause = "missing";
        return E_FAIL;
    }
    const KORStringList formats = ticket->GetFileFormatList();
    // The lists are parallel: entry i of each describes the same file. Three paths, three names
    // and three cadids pass with no formats or three, but not with two. Later code indexes names
    // and cadids by the path's index without testing again.
    if (paths.Size() != names.Size() || paths.Size() != cadids.Size() ||
        (!formats.IsEmpty() && formats.Size() != paths.Size())) {
        cause = "its file, stored name, cadid and format lists differ in length";
        return E_FAIL;
    }
    if (ticket->GetLocationURL().IsEmpty() || ticket->GetLocationTicketInfo().IsEmpty()) {
        cause = "no location URL or no ticket text";
        return E_FAIL;
    }
    return S_OK;
}

// The files of one ticket of a download, and the index of its first file among the files of
// all tickets.
struct TicketFiles {
    KORStringList paths;
    KORStringList names;
    KORStringList cadids;
    // The location URL with the ticket parameter, built once per ticket and shared by the jobs of
    // its files, so the encoded ticket text is not copied for each file.
    std::shared_ptr<const KORUnicodeString> url;
    std::size_t first = 0;
};

// The ticket of the file of an index, and the file's place in its lists.
std::pair<std::size_t, std::size_t> Locate(const std::vector<TicketFiles>& tickets,
                                           std::size_t index) {
    // upper_bound finds the first ticket that starts after index; the one before it holds the
    // file. With tickets of 2, 0 and 3 files the first values are 0, 2 and 2: index 1 gives ticket
    // 0, place 1, and index 2 gives ticket 2, place 0, because the empty ticket is passed over.
    // index must be below the file count, and the tickets must be in the order of their first
    // values.
    const auto after =
        std::upper_bound(tickets.begin(), tickets.end(), index,
                         [](std::size_t i, const TicketFiles& files) { return i < files.first; });
    const std::size_t ticket = static_cast<std::size_t>(after - tickets.begin()) - 1;
    return {ticket, index - tickets[ticket].first};
}

// Works on the text of the path alone: "/a/b/../c" becomes "/a/c", whether or not those folders
// exist, and links are not followed. The path is built anew on each call, so no list of normal
// paths is held for a large download.
std::filesystem::path NormalPath(const std::vector<TicketFiles>& tickets, std::size_t index) {
    const auto [ticket, at] = Locate(tickets, index);
    return std::filesystem::path(tickets[ticket].paths[at].str()).lexically_normal();
}

// The first file (in the tickets' order) whose normal path an earlier file has; the file count
// when none. targets: the hash of each file's normal path and its index, sorted.
std::size_t FirstRepeatedTarget(const std::vector<TicketFiles>& tickets, std::size_t fileCount,
                                const std::vector<std::pair<std::size_t, std::size_t>>& targets) {
    // Stands for "none" until a repeat is found; it then only goes down, as later groups can
    // replace it just with a smaller index.
    std::size_t repeated = fileCount;
    for (std::size_t from = 0; from < targets.size();) {
        std::size_t to = from + 1;
        while (to < targets.size() && targets[to].first == targets[from].first) {
            ++to;
        }
        // Equal hashes, by index: the first one whose path an earlier one of them has.
        bool found = false;
        // Indexes rise within a group, so the search can stop at the first match or once it
        // reaches an index no better than the one held. If files 0 and 4 share one path and files
        // 1 and 3 another, the groups yield 4 and 3, and 3 is returned whichever group comes
        // first. Comparing the paths themselves keeps two different paths with the same hash from
        // being reported.
        for (std::size_t b = from + 1; b < to && !found && targets[b].second < repeated; ++b) {
            const std::filesystem::path path = NormalPath(tickets, targets[b].second);
            for (std::size_t a = from; a < b && !found; ++a) {
                if (NormalPath(tickets, targets[a].second) == path) {
                    repeated = targets[b].second;
                    found = true;
                }
            }
        }
        from = to;
    }
    return repeated;
}

// The pointers are borrowed: jobs keeps ownership and must stay unchanged until the engine has
// finished with them.
template <class Job>
std::vector<TAVPLMCSAFCSJob*> Pointers(const std::vector<std::unique_ptr<Job>>& jobs) {
    std::vector<TAVPLMCSAFCSJob*> out;
    out.reserve(jobs.size());
    for (const auto& job : jobs) {
        out.push_back(job.get());
    }
    return out;
}

} // namespace

// The default settings are read once, here; SetHttpSettings replaces them for this client alone.
TAVPLMCSAFCSClient::TAVPLMCSAFCSClient() : m_settings(KORHttpClient::GetDefaultSettings()) {}

// Upload reads the flag once at its start, so a change made while an upload runs applies to the
// next one.
HRESULT TAVPLMCSAFCSClient::SetZipFlag(const bool& zip) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_zip = zip;
    return S_OK;
}

bool TAVPLMCSAFCSClient::GetZipFlag() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_zip;
}

void TAVPLMCSAFCSClient::SetHttpSettings(const KORHttpSettings& settings) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_settings = settings;
}

KORHttpSettings TAVPLMCSAFCSClient::GetHttpSettings() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_settings;
}

void TAVPLMCSAFCSClient::SetMaxConcurrentTransfers(std::size_t count) {
    std::lock_guard<std::mutex> guard(m_lock);
    // Out-of-range counts are moved to the nearest bound, not refused: 0 becomes 1 and 40 becomes
    // 16. The engine is therefore never asked to run with no transfers at all.
    m_maxConcurrent = std::clamp<std::size_t>(count, 1, 16);
}

std::size_t TAVPLMCSAFCSClient::GetMaxConcurrentTransfers() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_maxConcurrent;
}

// A null ticketInfo goes to Upload, which reports it. Download relies on this and uses its
// argument without a test of its own.
HRESULT TAVPLMCSAFCSClient::Transfer(const TAVXPLMCSATicketInfo_var& ticketInfo) {
    if (ticketInfo && ticketInfo->GetDirection() == TAVXPLMCSATicketInfo::Direction::Download) {
        return Download(ticketInfo);
    }
    return Upload(ticketInfo);
}

namespace {

// Each run gets its own engine, so a cancel check or progress memory from one transfer cannot
// carry over to the next. All settings are made before run is called. cause is copied out after
// every run, since the engine that holds it ends with this function.
HRESULT RunOnEngine(const KORHttpSettings& settings, std::size_t concurrent,
                    const TAVXPLMCSATicketInfo_var& ticketInfo,
                    const std::function<HRESULT(TAVPLMCSAFCSTransferEngine&)>& run,
                    KORUnicodeString& cause) {
    TAVPLMCSAFCSTransferEngine engine(settings);
    engine.SetMaxConcurrent(concurrent);
    engine.SetCancelCheck(ticketInfo->GetCancelCheck());
    engine.SetProgressMemory(ticketInfo->GetFCSSHMHandler());
    const HRESULT hr = run(engine);
    cause = engine.GetCause();
    return hr;
}

} // namespace

HRESULT TAVPLMCSAFCSClient::RunJobs(const TAVXPLMCSATicketInfo_var& ticketInfo,
                                    const std::vector<TAVPLMCSAFCSJob*>& jobs,
                                    KORUnicodeString& cause) const {
    // Both getters take m_lock, which is not recursive, so RunJobs must not be called with it
    // held. The lock is released again before the engine starts, and the setters are not blocked
    // during a transfer.
    return RunOnEngine(
        GetHttpSettings(), GetMaxConcurrentTransfers(), ticketInfo,
        [&jobs](TAVPLMCSAFCSTransferEngine& engine) { return engine.Run(jobs); }, cause);
}

HRESULT TAVPLMCSAFCSClient::RunJobs(const TAVXPLMCSATicketInfo_var& ticketInfo,
                                    const TAVPLMCSAFCSTransferEngine::JobsAhead& jobs,
                                    KORUnicodeString& cause) const {
    // Same setup as the other overload, but the engine gets callbacks that make the jobs and take
    // their results, so they need not all exist at once.
    return RunOnEngine(
        GetHttpSettings(), GetMaxConcurrentTransfers(), ticketInfo,
        [&jobs](TAVPLMCSAFCSTransferEngine& engine) { return engine.RunLazily(jobs); }, cause);
}

HRESULT TAVPLMCSAFCSClient::Upload(const TAVXPLMCSATicketInfo_var& ticketInfo) {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "TAVPLMCSAFCSClient::Transfer");
    const char* key = TAVPLMCSAFCSError::CheckinKey;
    // An entry left by an earlier upload must not be read as the outcome of this one.
    TAVPLMCSACache::RemoveCache(key);
    // Whatever is thrown below, such as a failed allocation, becomes a recorded failure instead of
    // leaving the method.
    try {
        if (!ticketInfo) {
            return Fail(step, key, "no ticket information");
        }
        // Emptied before the checks, so that a call which fails early does not leave the results
        // of an earlier transfer behind.
        ticketInfo->SetFileResults({});
        const bool zip = GetZipFlag();
        step.Trace(" FCS upload, %s", zip ? "zipped" : "plain files");
        std::vector<std::unique_ptr<TAVPLMCSAFCSUploadJob>> jobs;
        std::size_t number = 0;
        for (const TAVXIPLMCSATicket_var& ticket : ticketInfo->GetTickets()) {
            const KORUnicodeString label = TicketLabel(++number);
            KORUnicodeString cause;
            KORStringList paths;
            KORStringList names;
            KORStringList cadids;
            if (ticket) {
                paths = ticket->GetLocationFilesList();
                names = ticket->GetLocationQvFilesList();
                cadids = ticket->GetCadIdList();
            }
            // The loop returns on the first bad ticket, and the jobs run only after it has ended.
            // If ticket 3 is bad, tickets 1 and 2 have not been sent either.
            if (FAILED(CheckTicket(ticket, paths, names, cadids, cause))) {
                return Fail(step, key, label + ": " + cause);
            }
            const KORUnicodeString text = ticket->GetLocationTicketInfo();
            // The ticket text is given to the masker before the steps that may put text into
            // causes or traces.
            KORSecretMasker::AddSecret(text.view());
            std::vector<std::int64_t> sizes;
            if (FAILED(TAVPLMCSAFCSUpload::CheckFiles(paths, names, sizes, cause))) {
                return Fail(step, key, label + ": " + cause);
            }
            // The job gets the address of the expected hashes, not a copy, so ticketInfo must
            // outlive the run. sizes is moved, having been filled by CheckFiles for this ticket
            // alone.
            jobs.push_back(std::make_unique<TAVPLMCSAFCSUploadJob>(
                label, ticket, ticket->GetLocationURL(), text, paths, names, cadids,
                std::move(sizes), &ticketInfo->GetExpectedHashes(), zip));
            jobs.back()->SetKeepFileResults(ticketInfo->GetKeepFileResults());
            if (!ticketInfo->GetKeepFileResults()) {
                // The job holds the only share of the lists now: they go when it ended.
                ticket->SetLocationFilesList({});
                ticket->SetLocationQvFilesList({});
                ticket->SetFileFormatList({});
            }
        }

        KORUnicodeString cause;
        // The pointers refer to the jobs owned above, which stay alive until their results have
        // been collected below.
        const HRESULT hr = RunJobs(ticketInfo, Pointers(jobs), cause);
        if (ticketInfo->GetKeepFileResults()) {
            // The lists were left in the tickets when file results are kept, so their sizes can
            // still be added up here.
            std::size_t files = 0;
            for (const TAVXIPLMCSATicket_var& ticket : ticketInfo->GetTickets()) {
                files += ticket->GetLocationFilesList().Size();
            }
            std::vector<TAVPLMCSAFCSFileResult> results;
            results.reserve(files);
            for (const auto& job : jobs) {
                for (TAVPLMCSAFCSFileResult& file : job->GetFileResults()) {
                    // The index is set anew to count across all tickets: after a first ticket with
                    // 3 files, the first file of the second gets index 3.
                    file.index = results.size();
                    results.push_back(std::move(file));
                }
            }
            ticketInfo->SetFileResults(std::move(results));
        }
        // Tested only after the results are stored, so a failed upload still reports what became
        // of each file when results are kept.
        if (FAILED(hr)) {
            return Fail(step, key, cause, hr);
        }
        return step.Return(S_OK);
    } catch (...) {
        return Fail(step, key, "the upload could not run (out of resources)");
    }
}

HRESULT TAVPLMCSAFCSClient::Download(const TAVXPLMCSATicketInfo_var& ticketInfo) {
    TAVPLMCSAClientTraceStep step(g_traceDetails, "TAVPLMCSAFCSClient::Transfer");
    const char* key = TAVPLMCSAFCSError::CheckoutKey;
    TAVPLMCSACache::RemoveCache(key);
    try {
        // As in Upload, old results are dropped before the first check can fail.
        ticketInfo->SetFileResults({});
        // The files of each ticket, checked before anything moves; each file's job is made
        // from them when a worker takes it, and goes once its result is handed on.
        std::vector<TicketFiles> tickets;
        tickets.reserve(ticketInfo->GetTickets().size());
        std::size_t fileCount = 0;
        std::int64_t bytesTotal = 0;
        // A reference, not a copy: the source is read during the checks and again as the jobs are
        // made, and must not be released before the run is over.
        const TAVXPLMCSATicketInfo::ExpectationSource& expectations =
            ticketInfo->GetExpectationSource();
        // With a source set, the size is asked for by file index and stays -1 when the source
        // leaves it alone; without one it is looked up by cadid. The MD5 is dropped here, since
        // only the job needs it.
        auto expectedSize = [&](std::size_t index, const KORUnicodeString& cadid) {
            if (!expectations) {
                return ticketInfo->GetExpectedSize(cadid);
            }
            std::int64_t size = -1;
            KORUnicodeString md5;
            expectations(index, size, md5);
            return size;
        };
        {
            // Each file's target once: the hashes of the normal paths, sorted, and the paths
            // themselves compared only where two hashes are equal.
            std::vector<std::pair<std::size_t, std::size_t>> targets; // hash, index
            std::size_t number = 0;
            for (const TAVXIPLMCSATicket_var& ticket : ticketInfo->GetTickets()) {
                const KORUnicodeString label = TicketLabel(++number);
                KORUnicodeString cause;
                TicketFiles files;
                if (ticket) {
                    files.paths = ticket->GetLocationFilesList();
                    files.names = ticket->GetLocationQvFilesList();
                    files.cadids = ticket->GetLocationCadIdList();
                    // The location cadids take precedence; the ticket's general cadid list serves
                    // only when there are none. The list chosen must still match the paths in
                    // length.
                    if (files.cadids.IsEmpty()) {
                        files.cadids = ticket->GetCadIdList();
                    }
                    // Filled in before CheckTicket, which would otherwise refuse the ticket for a
                    // name list shorter than its paths.
                    if (files.names.IsEmpty()) {
                        for (const KORUnicodeString& path : files.paths) {
                            files.names.Append(TAVPLMCSAPath::GetFileName(path));
                        }
                    }
                }
                if (FAILED(CheckTicket(ticket, files.paths, files.names, files.cadids, cause))) {
                    return Fail(step, key, label + ": " + cause);
                }
                const KORUnicodeString text = ticket->GetLocationTicketInfo();
                KORSecretMasker::AddSecret(text.view());
                // The empty stored name leaves the file parameter out; each job adds its own when
                // it builds its URL.
                files.url =
                    std::make_shared<const KORUnicodeString>(TAVPLMCSAFCSDownloadJob::BuildUrl(
                        ticket->GetLocationURL(), text, KORUnicodeString()));
                for (std::size_t i = 0; i < files.paths.Size(); ++i) {
                    const KORUnicodeString& name = files.names[i];
                    if (!TAVPLMCSAPathUtils::IsPlainName(name)) {
                        return Fail(step, key,
                                    label + ": invalid stored file name \"" + name + "\"");
                    }
                    const std::filesystem::path target(files.paths[i].str());
                    std::error_code ec;
                    // The error_code overload makes a folder that cannot be examined count as
                    // missing instead of throwing. Paths must be absolute, so the result does not
                    // depend on the working directory.
                    if (!target.is_absolute() || !target.has_filename() ||
                        !std::filesystem::is_directory(target.parent_path(), ec)) {
                        return Fail(step, key, label + ": no folder to receive \"" + name + "\"");
                    }
                    // fileCount still holds the files of the tickets before this one, so fileCount
                    // + i is the file's index over all tickets: after a ticket with 3 files, the
                    // next one starts at 3.
                    targets.emplace_back(
                        std::hash<std::string>()(target.lexically_normal().string()),
                        fileCount + i);
                    // An unknown size of -1 counts as 0, so it cannot lower the total: 100, -1 and
                    // 50 add up to 150.
                    bytesTotal +=
                        std::max<std::int64_t>(expectedSize(fileCount + i, files.cadids[i]), 0);
                }
                // first must be taken before fileCount grows; Locate depends on it.
                files.first = fileCount;
                fileCount += files.paths.Size();
                tickets.push_back(std::move(files));
            }
            // Pairs sort by hash and then by index, which is the order FirstRepeatedTarget needs:
            // equal hashes side by side, the earlier file first.
            std::sort(targets.begin(), targets.end());
            const std::size_t twice = FirstRepeatedTarget(tickets, fileCount, targets);
            // Two jobs with the same target could run at the same time and one would replace the
            // other's file, so the whole download is refused.
            if (twice < fileCount) {
                const auto [ticket, at] = Locate(tickets, twice);
                return Fail(step, key,
                            TicketLabel(ticket + 1) + ": two files would be written to " +
                                tickets[ticket].paths[at]);
            }
        }
        step.Trace(" FCS download of %zu file(s)", fileCount);
        // The ticket of the file of an index, and the file's place in its lists.
        auto locate = [&tickets](std::size_t index) {
            const auto [ticket, at] = Locate(tickets, index);
            return std::pair<const TicketFiles&, std::size_t>(tickets[ticket], at);
        };
        const bool fresh = ticketInfo->GetFreshLocalPaths();
        const TAVXPLMCSATicketInfo::FileResultSink& sink = ticketInfo->GetFileResultSink();
        // With a sink the vector stays empty, as results are not gathered; otherwise it has one
        // slot per file, and done can fill them in whatever order the files end.
        std::vector<TAVPLMCSAFCSFileResult> results(sink ? 0 : fileCount);
        std::mutex lock; // the expectations are read, and the results handed on, one at a time

        TAVPLMCSAFCSTransferEngine::JobsAhead jobs;
        jobs.count = fileCount;
        jobs.bytesTotal = bytesTotal;
        jobs.filesTotal = static_cast<std::int64_t>(fileCount);
        // With no files there is no index 0 to look up, so the size of the first job is left as it
        // is.
        if (fileCount > 0) {
            const auto [files, at] = locate(0);
            jobs.firstJobBytes = std::max<std::int64_t>(expectedSize(0, files.cadids[at]), 0);
        }
        // The callbacks capture locals by reference, which holds because RunJobs returns before
        // those locals end.
        jobs.make = [&](std::size_t index) {
            const auto [files, at] = locate(index);
            std::int64_t size = -1;
            KORUnicodeString md5;
            {
                std::lock_guard<std::mutex> guard(lock);
                if (expectations) {
                    expectations(index, size, md5);
                } else {
                    // Without a source both expectations come from the cadid; when no hash is
                    // known md5 stays empty and the job skips that comparison.
                    size = ticketInfo->GetExpectedSize(files.cadids[at]);
                    if (const TAVPLMCSAMD5Hash* hash =
                            ticketInfo->GetExpectedHashes().Lookup(files.cadids[at])) {
                        md5 = hash->ToHex();
                    }
                }
            }
            return std::make_unique<TAVPLMCSAFCSDownloadJob>(files.url, files.names[at],
                                                             files.paths[at], size, md5, fresh);
        };
        // The cast is valid because make creates no other kind of job.
        jobs.done = [&](std::size_t index, TAVPLMCSAFCSJob& job) {
            auto& download = static_cast<TAVPLMCSAFCSDownloadJob&>(job);
            const auto [files, at] = locate(index);
            TAVPLMCSAFCSFileResult file;
            file.index = index;
            file.cadid = files.cadids[at];
            file.storedName = files.names[at];
            file.localPath = download.TakeTarget();
            file.status = download.GetStatus();
            file.result = download.GetResult();
            file.cause = download.GetCause();
            // Size and MD5 are reported only for a file that arrived; for a failed one the fields
            // keep their initial values.
            if (file.Succeeded()) {
                file.bytes = download.GetWrittenSize();
                file.md5 = download.TakeWrittenMd5();
            }
            // Taken only once the result is complete, to hold it briefly. It is the same lock that
            // make uses, so while a sink runs, no other result is handed on and no expectation is
            // read.
            std::lock_guard<std::mutex> guard(lock);
            if (sink) {
                sink(std::move(file));
            } else {
                results[index] = std::move(file);
            }
        };
        KORUnicodeString cause;
        const HRESULT hr = RunJobs(ticketInfo, jobs, cause);
        // Done only after the run, when no make callback can read the expectations any more.
        ticketInfo->ReleaseExpectations();
        // Stored on failure as well, so a caller can see which files arrived. With a sink this
        // stores an empty list.
        ticketInfo->SetFileResults(std::move(results));
        if (FAILED(hr)) {
            return Fail(step, key, cause, hr);
        }
        return step.Return(S_OK);
    } catch (...) {
        return Fail(step, key, "the download could not run (out of resources)");
    }
}
