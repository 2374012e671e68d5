/*
 * Downloads one file over HTTP, resuming when the transfer breaks off. RunChecked streams the
 * answer into a PartialFile and feeds the same bytes to an MD5 digest, then checks size and MD5
 * before the file is closed and, unless the target is fresh, renamed into place. File content,
 * digest and m_written must always describe the same bytes, so a restart resets all three. Each
 * return before Keep lets PartialFile delete what was written. Run wraps this and lets no
 * exception out.
 */
#include "fcs/TAVPLMCSAFCSDownloadJob.h"

#include "core/TAVPLMCSAClientTrace.h"
#include "core/TAVPLMCSAClientUtils.h"
#include "fs/TAVPLMCSAPath.h"
#include "hash/TAVPLMCSAMD5Digest.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

TAVPLMCSA_TRACE_CHANNELS()

namespace {

// 131072 bytes, which is eight pieces of 16 KiB per write to the disk.
constexpr std::size_t WriteBufferBytes = std::size_t{128} << 10;

// 0 means no fault is set. Both counters are process-wide, so the writes of all jobs running at
// once are counted together.
std::atomic<std::int64_t> g_failAt{0};
std::atomic<std::int64_t> g_writes{0};

// True when the write fault of the tests is due now.
bool WriteFaultDue() {
    // Calls are counted only while a fault is set, and exactly one call matches. For a file that
    // arrives in two pieces, n = 1 or 2 fails a piece, 3 the final flush and 4 the rename.
    const std::int64_t at = g_failAt.load();
    return at > 0 && g_writes.fetch_add(1) + 1 == at;
}

// The partial file: created new beside the target, removed unless renamed into place.
class PartialFile {
public:
    // The stream is closed before the file is removed. m_path is empty when the file could not be
    // created, so a file that was already there under that name is not deleted.
    ~PartialFile() {
        Close();
        if (!m_path.empty() && !m_kept) {
            std::error_code ec;
            std::filesystem::remove(m_path, ec);
        }
    }
    HRESULT Create(const std::string& path) {
        // The "x" makes fopen fail if the name exists, so an existing file is never opened or
        // emptied. m_path is set only after this succeeds, which is what entitles the destructor
        // to delete it.
        m_file = std::fopen(path.c_str(), "wbx");
        if (!m_file) {
            return E_FAIL;
        }
        m_path = path;
        // The pieces of an answer (16 KiB each) go to the disk in fewer, larger writes. The
        // buffer outlives the stream: every path closes the stream before it goes.
        m_buffer = std::make_unique<char[]>(WriteBufferBytes);
        // setvbuf has to come before any other operation on the stream.
        std::setvbuf(m_file, m_buffer.get(), _IOFBF, WriteBufferBytes);
        struct stat info {};
        if (::fstat(::fileno(m_file), &info) != 0) {
            return E_FAIL;
        }
        // Device and inode identify the file itself, whatever happens to its name later; IsOurs
        // compares against them.
        m_device = info.st_dev;
        m_inode = info.st_ino;
        return S_OK;
    }
    std::FILE* Get() const { return m_file; }
    const std::string& Path() const { return m_path; }
    // Still the file this job created, holding exactly `size` bytes.
    bool IsOurs(std::int64_t size) const {
        // Flushed first, because fstat does not count bytes still in the stream's buffer.
        if (!m_file || std::fflush(m_file) != 0) {
            return false;
        }
        struct stat open {};
        struct stat named {};
        // The size is read through the open descriptor and the identity through the name. lstat
        // does not follow links, so a link put in the file's place is noticed even if it points to
        // the same file.
        return ::fstat(::fileno(m_file), &open) == 0 && ::lstat(m_path.c_str(), &named) == 0 &&
               S_ISREG(named.st_mode) && named.st_dev == m_device && named.st_ino == m_inode &&
               open.st_size == size;
    }
    bool Truncate() {
        // The flush keeps buffered bytes from landing after the cut. Without the seek the next
        // write would go to the old position and leave a gap of zeros before it.
        return m_file && std::fflush(m_file) == 0 && ::ftruncate(::fileno(m_file), 0) == 0 &&
               std::fseek(m_file, 0, SEEK_SET) == 0;
    }
    // Flushed (to the disk itself when durable) and closed.
    bool Finish(bool durable) {
        if (!m_file) {
            return false;
        }
        // The stream is closed even when the flush fails, and m_file is cleared first so that the
        // destructor does not close it a second time. An error from any of the steps makes the
        // result false.
        const bool ok =
            std::fflush(m_file) == 0 && (!durable || ::fdatasync(::fileno(m_file)) == 0);
        std::FILE* file = m_file;
        m_file = nullptr;
        return std::fclose(file) == 0 && ok;
    }
    void Keep() { m_kept = true; }

private:
    void Close() {
        if (m_file) {
            std::fclose(m_file);
            m_file = nullptr;
        }
    }
    std::unique_ptr<char[]> m_buffer;
    std::FILE* m_file = nullptr;
    std::string m_path;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    bool m_kept = false;
};

// "bytes START-END/TOTAL" (TOTAL may be "*": -1).
bool ParseContentRange(const KORUnicodeString& text, std::int64_t& start, std::int64_t& total) {
    const KORUnicodeString value = text.Trim();
    if (!value.StartsWith("bytes ")) {
        return false;
    }
    const KORUnicodeString rest = value.SubString(6).Trim();
    const std::size_t dash = rest.Find("-");
    const std::size_t slash = rest.Find("/");
    if (dash == std::string::npos || slash == std::string::npos || slash < dash) {
        return false;
    }
    if (!rest.SubString(0, dash).ToInt64(start) || start < 0) {
        return false;
    }
    const KORUnicodeString totalText = rest.SubString(slash + 1);
    if (totalText == "*") {
        total = -1;
        return true;
    }
    return totalText.ToInt64(total) && total >= 0;
}

} // namespace

KORUnicodeString TAVPLMCSAFCSDownloadJob::BuildUrl(const KORUnicodeString& locationUrl,
                                                   const KORUnicodeString& ticket,
                                                   const KORUnicodeString& storedName) {
    KORUnicodeString url = locationUrl;
    // A location that already has a query gets the ticket as a further parameter. Either way the
    // result contains a "?", which Url relies on when it appends "&file=".
    url += locationUrl.Contains("?") ? "&" : "?";
    url += "__fcs__jobTicket=" + TAVPLMCSAClientUtils::EncodeString(ticket);
    if (!storedName.IsEmpty()) {
        url += "&file=" + TAVPLMCSAClientUtils::EncodeString(storedName);
    }
    return url;
}

void TAVPLMCSAFCSDownloadJob::FailNthWriteForTest(std::int64_t n) {
    // The count is reset before the fault is set, so that n counts from the next write. n of 0 or
    // less turns the fault off.
    g_writes.store(0);
    g_failAt.store(n > 0 ? n : 0);
}

// url is complete here and m_storedName stays empty, so Url returns it unchanged. A negative size
// becomes -1, meaning unknown, and an empty MD5 means it is not compared.
TAVPLMCSAFCSDownloadJob::TAVPLMCSAFCSDownloadJob(const KORUnicodeString& url,
                                                 const KORUnicodeString& target,
                                                 std::int64_t expectedSize,
                                                 const KORUnicodeString& expectedMd5,
                                                 bool freshTarget)
    : m_ticketUrl(std::make_shared<const KORUnicodeString>(url)), m_target(target),
      m_expectedSize(expectedSize < 0 ? -1 : expectedSize), m_expectedMd5(expectedMd5.Trim()),
      m_freshTarget(freshTarget) {}

// ticketUrl is shared between the jobs of a ticket and must come from BuildUrl without a stored
// name; the name is added only when Url is called.
TAVPLMCSAFCSDownloadJob::TAVPLMCSAFCSDownloadJob(std::shared_ptr<const KORUnicodeString> ticketUrl,
                                                 const KORUnicodeString& storedName,
                                                 const KORUnicodeString& target,
                                                 std::int64_t expectedSize,
                                                 const KORUnicodeString& expectedMd5,
                                                 bool freshTarget)
    : m_ticketUrl(std::move(ticketUrl)), m_storedName(storedName), m_target(target),
      m_expectedSize(expectedSize < 0 ? -1 : expectedSize), m_expectedMd5(expectedMd5.Trim()),
      m_freshTarget(freshTarget) {}

// A null URL pointer gives an empty text, which RunChecked refuses before it creates a file.
KORUnicodeString TAVPLMCSAFCSDownloadJob::Url() const {
    if (!m_ticketUrl) {
        return {};
    }
    if (m_storedName.IsEmpty()) {
        return *m_ticketUrl;
    }
    return *m_ticketUrl + "&file=" + TAVPLMCSAClientUtils::EncodeString(m_storedName);
}

KORUnicodeString TAVPLMCSAFCSDownloadJob::GetLabel() const {
    return "\"" + TAVPLMCSAPath::GetFileName(m_target) + "\"";
}

HRESULT TAVPLMCSAFCSDownloadJob::Run(const KORHttpClient& client, const CancelCheck& cancel,
                                     const Progress& progress, KORUnicodeString& cause) noexcept {
    // Run is noexcept, so an exception that got past this block would end the process.
    try {
        return RunChecked(client, cancel, progress, cause);
    } catch (...) {
        cause = "the download could not run (out of resources)";
        return E_OUTOFMEMORY;
    }
}

HRESULT TAVPLMCSAFCSDownloadJob::RunChecked(const KORHttpClient& client, const CancelCheck& cancel,
                                            const Progress& progress, KORUnicodeString& cause) {
    namespace fs = std::filesystem;
    // Reset so that a job run again starts from nothing instead of asking for a range.
    m_written = 0;
    m_md5.Clear();
    m_attempts = 0;
    const KORUnicodeString url = Url();
    if (url.IsEmpty() || m_target.IsEmpty()) {
        cause = "no URL or no target file";
        return E_INVALIDARG;
    }
    const fs::path target(m_target.str());
    std::error_code ec;
    // A target that is a bare file name has an empty parent path, which stands for the current
    // folder.
    if (!fs::is_directory(target.parent_path().empty() ? fs::path(".") : target.parent_path(),
                          ec)) {
        cause = "the target folder does not exist";
        return E_FAIL;
    }
    // Looks at the name itself: a link to a folder is not a folder here, and the rename would
    // replace the link, not what it points to.
    if (fs::is_directory(fs::symlink_status(target, ec))) {
        cause = "a folder has the file's name";
        return E_FAIL;
    }
    std::string stem = target.filename().string();
    // Leaves room for the additions: a dot, 180 bytes, a dot, 12 characters and ".part" make 199,
    // under the usual limit of 255 bytes for a file name.
    if (stem.size() > 180) {
        stem.resize(180);
    }
    PartialFile partial;
    // The temporary file lies in the target's own folder so that the rename stays within one file
    // system. A fresh target is written under its final name straight away and needs no rename.
    const fs::path tempPath =
        m_freshTarget
            ? target
            : target.parent_path() /
                  ("." + stem + "." +
                   TAVPLMCSAClientUtils::GenerateTransactionUID().SubString(0, 12).str() + ".part");
    if (FAILED(partial.Create(tempPath.string()))) {
        cause = m_freshTarget ? "cannot create the file (is there one of its name?)"
                              : "cannot create a file beside the target";
        return E_FAIL;
    }
    TAVPLMCSAMD5Digest digest;
    if (!digest.IsValid() || FAILED(digest.Begin())) {
        cause = "cannot compute the MD5";
        return E_OUTOFMEMORY;
    }

    std::int64_t announced = -1; // the size the answers announce
    bool done = false;
    while (!done) {
        if (cancel && cancel()) {
            cause = "the download was cancelled";
            return E_PLMCSA_CANCELLED;
        }
        ++m_attempts;
        // Zero on the first attempt; later it is the number of bytes already in the file, and so
        // the place to resume from.
        const std::int64_t offset = m_written;
        KORHttpRequest request;
        request.method = "GET";
        request.url = url;
        request.use_cookies = false;
        // A redirect is not followed, so it shows up as a status other than 200 or 206 and fails
        // the download.
        request.follow_redirects = false;
        request.timeout_ms = RequestTimeoutMs;
        if (offset > 0) {
            request.headers.Set("Range", "bytes=" + KORUnicodeString::FromInt64(offset) + "-");
        }
        request.cancel = cancel;
        KORHttpResponse response;
        bool started = false;
        // Set whenever the sink gives up. After Perform it makes the failure final, where a
        // transport failure would be tried again.
        bool writeFailed = false;
        KORUnicodeString sinkCause;
        request.sink = [&](std::string_view data) {
            // Decided once per attempt, on the first piece, since the answer's headers settle
            // where its bytes belong. Nothing of the answer has been written yet.
            if (!started) {
                started = true;
                // A ranged answer continues the file where it asked; any other starts it over.
                std::int64_t start = -1;
                std::int64_t total = -1;
                const KORUnicodeString range = response.headers.Get("Content-Range");
                const bool ranged = !range.IsEmpty();
                // With 4096 bytes on disk, an answer starting at 4096 continues the file and one
                // starting at 0 replaces it. One starting at 2048 is refused, because appending it
                // would corrupt the file.
                if (ranged &&
                    (!ParseContentRange(range, start, total) || (start != offset && start != 0))) {
                    writeFailed = true;
                    sinkCause = "the FCS answered another part of the file than asked for";
                    return false;
                }
                // A server may ignore the Range header and send the whole file. The bytes held are
                // then discarded and the digest begun again, or the new bytes would follow the old
                // ones.
                if (!ranged || start == 0) {
                    if (m_written > 0) {
                        if (!partial.Truncate() || FAILED(digest.Begin())) {
                            writeFailed = true;
                            sinkCause = "cannot write the file";
                            return false;
                        }
                        m_written = 0;
                    }
                }
                // For a ranged answer Content-Length covers only the part sent. Resuming a
                // 10000-byte file at 4000 gives a length of 6000, but the total in Content-Range
                // is still 10000. A total of "*" leaves the size unknown.
                if (ranged) {
                    announced = total;
                } else {
                    std::int64_t length = -1;
                    const KORUnicodeString text = response.headers.Get("Content-Length").Trim();
                    if (!text.IsEmpty() && text.ToInt64(length) && length >= 0) {
                        announced = length;
                    }
                }
                // Refused before the first byte is written, instead of after a long transfer of
                // the wrong file.
                if (m_expectedSize >= 0 && announced >= 0 && announced != m_expectedSize) {
                    writeFailed = true;
                    sinkCause = "the FCS announces " + KORUnicodeString::FromInt64(announced) +
                                " bytes, " + KORUnicodeString::FromInt64(m_expectedSize) +
                                " were expected";
                    return false;
                }
            }
            // The expected size has precedence over the announced one; with neither known the
            // length is not limited.
            const std::int64_t limit = m_expectedSize >= 0 ? m_expectedSize : announced;
            // Tested before writing: with a limit of 10000 and 9000 bytes written, a piece of 1500
            // is refused whole.
            if (limit >= 0 && m_written + static_cast<std::int64_t>(data.size()) > limit) {
                writeFailed = true;
                sinkCause = "the FCS sent more bytes than the file has";
                return false;
            }
            if (WriteFaultDue() ||
                std::fwrite(data.data(), 1, data.size(), partial.Get()) != data.size()) {
                writeFailed = true;
                sinkCause = "cannot write the file (disk full?)";
                return false;
            }
            // Digest and count move only after the whole piece was written, so the next Range
            // starts exactly where the digest stands.
            digest.Update(data.data(), data.size());
            m_written += static_cast<std::int64_t>(data.size());
            if (progress) {
                // The second argument is 0 while the file is on its way and becomes 1 once, after
                // it is in place.
                progress(m_written, 0);
            }
            return true;
        };

        const HRESULT hr = client.Perform(request, response);
        if (hr == E_PLMCSA_CANCELLED) {
            cause = "the download was cancelled";
            return hr;
        }
        if (writeFailed) {
            cause = sinkCause;
            return E_FAIL;
        }
        if (SUCCEEDED(hr) && response.status != 200 && response.status != 206) {
            cause = "the FCS answered HTTP status " + KORUnicodeString::FromInt64(response.status);
            return E_FAIL;
        }
        // The sink did not run, so its restart handling did not either and is done here. A 200
        // with an empty body replaces whatever was held: with a length of 0 the file is complete
        // and empty, with a length of 500 it counts as broken off. A 206 leaves the bytes held as
        // they are.
        if (SUCCEEDED(hr) && !started) {
            // An empty body.
            const KORUnicodeString text = response.headers.Get("Content-Length").Trim();
            std::int64_t length = -1;
            if (response.status == 200 && m_written > 0 &&
                (!partial.Truncate() || FAILED(digest.Begin()))) {
                cause = "cannot write the file";
                return E_FAIL;
            }
            if (response.status == 200) {
                m_written = 0;
                announced = (!text.IsEmpty() && text.ToInt64(length)) ? length : 0;
            }
        }
        const std::int64_t wanted = m_expectedSize >= 0 ? m_expectedSize : announced;
        // With no size known, a clean end of the answer is the only sign of completeness and is
        // accepted.
        if (SUCCEEDED(hr) && (wanted < 0 || m_written >= wanted)) {
            done = true;
            break;
        }
        // Broken off: a transport failure, or a clean end before all bytes arrived.
        const KORUnicodeString why =
            FAILED(hr) ? (response.error_text.IsEmpty() ? KORUnicodeString("transport failure")
                                                        : response.error_text)
                       : KORUnicodeString("the answer ended after " +
                                          KORUnicodeString::FromInt64(m_written) + " of " +
                                          KORUnicodeString::FromInt64(wanted) + " bytes");
        // The request itself was refused, so sending it again would not help.
        if (hr == E_INVALIDARG) {
            cause = "the download cannot be sent: " + why;
            return E_FAIL;
        }
        // The first attempt counts too. A transport error is returned as it came; an answer that
        // merely ended early has no error code of its own and gives E_FAIL.
        if (m_attempts >= MaxAttempts) {
            cause = "the download broke off " + KORUnicodeString::FromInt64(m_attempts) +
                    " times (" + why + ")";
            return FAILED(hr) ? hr : E_FAIL;
        }
        // Resuming appends to what is on disk, so the file must still be the one created above and
        // hold exactly m_written bytes.
        if (!partial.IsOurs(m_written)) {
            cause = "the partial file was changed by someone else";
            return E_FAIL;
        }
        g_traceDetails.Trace(" %s broke off after %lld byte(s) (%s); asking for the rest",
                             GetLabel().c_str(), static_cast<long long>(m_written), why.c_str());
    }

    const std::int64_t wanted = m_expectedSize >= 0 ? m_expectedSize : announced;
    // The loop accepts m_written at or above the wanted size; here it must match exactly.
    if (wanted >= 0 && m_written != wanted) {
        cause = "the download is incomplete (" + KORUnicodeString::FromInt64(m_written) + " of " +
                KORUnicodeString::FromInt64(wanted) + " bytes)";
        return E_FAIL;
    }
    // The digest covers the whole file even after several attempts, as it ran on across resumed
    // parts and began anew with each restart.
    if (FAILED(digest.Finish(m_md5))) {
        cause = "cannot compute the MD5";
        return E_FAIL;
    }
    if (!m_expectedMd5.IsEmpty() && !m_expectedMd5.EqualsIgnoreCase(m_md5.view())) {
        cause = "the file arrived damaged (its MD5 differs from the server's)";
        return E_FAIL;
    }
    // A file that replaces an older one reaches the disk before the rename, so a crash
    // cannot leave an empty file where the user's file was. A new file is not forced out: a
    // crash can only lose the download itself.
    std::error_code exists;
    // symlink_status makes a link count as an existing file even when it points nowhere. A fresh
    // target was created exclusively, so it cannot replace anything.
    const bool replaces = !m_freshTarget && fs::exists(fs::symlink_status(target, exists));
    // Closed before the rename, so a write error that shows up only in the flush or close is
    // caught while the older file is still untouched.
    if (WriteFaultDue() || !partial.Finish(replaces)) {
        cause = "cannot write the file (disk full?)";
        return E_FAIL;
    }
    if (!m_freshTarget) {
        if (WriteFaultDue()) {
            cause = "cannot move the file into place";
            return E_FAIL;
        }
        // On one file system the rename replaces an older file in a single step, so a reader sees
        // either the old file or the complete new one.
        fs::rename(tempPath, target, ec);
        if (ec) {
            cause = "cannot move the file into place";
            return E_FAIL;
        }
    }
    // Must come last: before this call the destructor deletes the file, and for a fresh target
    // that is the target itself.
    partial.Keep();
    if (progress) {
        progress(m_written, 1);
    }
    return S_OK;
}
