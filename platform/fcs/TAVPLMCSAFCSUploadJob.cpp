/*
 * Carries out one upload job: it zips the files into a temporary file if asked, has
 * TAVPLMCSAFCSUpload send them, and compares the md5 the server reports for each file with the
 * expected one. Run wraps RunChecked, turns exceptions into a result and then drops the file lists
 * unless results are to be kept. The lists of paths, names, cadids and sizes are parallel, index i
 * meaning the same file in each. A ticket is filled only after every file has passed.
 */
#include "fcs/TAVPLMCSAFCSUploadJob.h"

#include "core/TAVPLMCSAClientUtils.h"
#include "fcs/TAVPLMCSAFCSReceipt.h"
#include "fcs/TAVPLMCSAFCSUpload.h"
#include "zip/KORSysZipFile.h"

#include <filesystem>
#include <system_error>

namespace {

// A file in the system's temporary folder, removed when the object goes.
class TempZip {
public:
    // Works out a name and creates no file; the generated id keeps jobs running side by side
    // apart. The path stays empty when there is no temporary folder, which RunChecked tests.
    TempZip() {
        std::error_code ec;
        const auto folder = std::filesystem::temp_directory_path(ec);
        if (!ec) {
            m_path = (folder / ("plmcsa-upload-" +
                                TAVPLMCSAClientUtils::GenerateTransactionUID().str() + ".zip"))
                         .string();
        }
    }
    ~TempZip() {
        if (!m_path.empty()) {
            std::error_code ec;
            std::filesystem::remove(m_path, ec);
        }
    }
    // The destructor of a copy would remove the file while the other object still needs it.
    TempZip(const TempZip&) = delete;
    TempZip& operator=(const TempZip&) = delete;
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

} // namespace

// m_fileCount is read from m_sizes because the parameter has been moved from, so m_sizes has to be
// declared before it in the class. The expected hashes are not copied and must outlive the run.
TAVPLMCSAFCSUploadJob::TAVPLMCSAFCSUploadJob(
    const KORUnicodeString& label, const TAVXIPLMCSATicket_var& ticket, const KORUnicodeString& url,
    const KORUnicodeString& ticketText, const KORStringList& paths, const KORStringList& names,
    const KORStringList& cadids, std::vector<std::int64_t> sizes,
    const TAVPLMCSAMD5Dictionary* expectedHashes, bool zip)
    : m_label(label), m_ticket(ticket), m_url(url), m_text(ticketText), m_paths(paths),
      m_names(names), m_cadids(cadids), m_sizes(std::move(sizes)),
      m_fileCount(static_cast<std::int64_t>(m_sizes.size())), m_expected(expectedHashes),
      m_zip(zip) {
    for (std::int64_t size : m_sizes) {
        m_bytes += size;
    }
}

void TAVPLMCSAFCSUploadJob::ReleaseFiles() {
    if (m_keepResults) {
        return;
    }
    m_paths = KORStringList();
    m_names = KORStringList();
    m_cadids = KORStringList();
    // Assigning a new vector gives the memory back, which clear() would not. m_bytes and
    // m_fileCount are left alone, so the totals outlast the lists.
    m_sizes = std::vector<std::int64_t>();
}

HRESULT TAVPLMCSAFCSUploadJob::Run(const KORHttpClient& client, const CancelCheck& cancel,
                                   const Progress& progress, KORUnicodeString& cause) noexcept {
    HRESULT hr = E_OUTOFMEMORY;
    try {
        hr = RunChecked(client, cancel, progress, cause);
    } catch (...) {
        cause = "the upload could not run (out of resources)";
    }
    ReleaseFiles();
    return hr;
}

HRESULT TAVPLMCSAFCSUploadJob::RunChecked(const KORHttpClient& client, const CancelCheck& cancel,
                                          const Progress& progress, KORUnicodeString& cause) {
    m_answer.Clear();
    m_md5s = KORStringDictionary();
    // Files whose bytes have all gone out count as done.
    auto report = [this, &progress](std::int64_t sent) {
        if (!progress) {
            return;
        }
        std::int64_t filesDone = 0;
        std::int64_t end = 0;
        // Sizes 100, 200 and 300 with 250 bytes sent: the first file ends at 100 and counts, the
        // second ends at 300 and stops the loop, so 1 file is done. An empty file counts as soon
        // as those before it are out.
        for (std::int64_t size : m_sizes) {
            end += size;
            if (end > sent) {
                break;
            }
            ++filesDone;
        }
        if (sent < m_bytes) {
            filesDone =
                std::min<std::int64_t>(filesDone, static_cast<std::int64_t>(m_sizes.size()) - 1);
        }
        progress(sent, std::max<std::int64_t>(filesDone, 0));
    };

    // Declared outside the zip block so that the file lasts through Send and is removed on every
    // return.
    TempZip zipFile;
    KORUnicodeString zipPath;
    if (m_zip) {
        if (zipFile.Path().empty()) {
            cause = "no temporary folder for the zip of the files";
            return E_FAIL;
        }
        KORSysZipFile zip;
        zip.SetCancelCheck(cancel);
        HRESULT hr = zip.OpenZip(zipFile.Path(), KORSysZipFile::ModeWrite);
        for (std::size_t i = 0; SUCCEEDED(hr) && i < m_paths.Size(); ++i) {
            // Stored: CAD files are mostly compressed already, and the time goes to the wire.
            hr = zip.AddFileAs(m_paths[i], m_names[i], 0);
        }
        if (SUCCEEDED(hr)) {
            // Send takes the zip's size from the disk, so the file has to be finished and closed
            // first.
            hr = zip.Close();
        }
        if (FAILED(hr)) {
            cause = hr == E_PLMCSA_CANCELLED ? KORUnicodeString("the upload was cancelled")
                                             : "cannot zip the files: " + zip.GetLastError();
            return hr == E_PLMCSA_CANCELLED ? hr : E_FAIL;
        }
        zipPath = zipFile.Path();
    }

    TAVPLMCSAFCSReceipt receipt;
    KORUnicodeString answer;
    const HRESULT hr = TAVPLMCSAFCSUpload::Send(client, m_url, m_text, m_paths, m_names, zipPath,
                                                cancel, report, answer, receipt, cause);
    if (!m_keepResults) {
        // Sent: the local paths are read no more, and the answer is read next.
        m_paths = KORStringList();
    }
    if (FAILED(hr)) {
        return hr;
    }
    // Collected in a local, so that a missing or differing md5 in a later file leaves the ticket
    // untouched.
    KORStringDictionary md5s;
    md5s.Reserve(m_names.Size());
    for (std::size_t i = 0; i < m_names.Size(); ++i) {
        const KORUnicodeString md5 = receipt.GetMd5(m_names[i]);
        if (md5.IsEmpty()) {
            cause = "the FCS answer holds no md5 for \"" + m_names[i] + "\"";
            return E_FAIL;
        }
        // Without expected hashes, or without an entry for this cadid, the server's md5 is taken
        // as it is.
        const TAVPLMCSAMD5Hash* wanted = m_expected ? m_expected->Lookup(m_cadids[i]) : nullptr;
        if (wanted && !wanted->Matches(md5.view())) {
            cause = "\"" + m_names[i] +
                    "\" arrived with another md5 than it had when hashed (changed since?)";
            return E_FAIL;
        }
        md5s.Insert(m_cadids[i], md5);
    }
    if (!m_ticket) {
        m_answer = std::move(answer);
        m_md5s = std::move(md5s);
        return S_OK;
    }
    // Copied here because the map is moved into the ticket below.
    if (m_keepResults) {
        m_md5s = md5s;
    }
    m_ticket->SetUploadText(std::move(answer));
    m_ticket->SetReceipt(receipt.GetReceipt());
    m_ticket->SetCadIdTextMap(std::move(md5s));
    return S_OK;
}

// The files went out in one request, so all entries share the job's status, result and cause. The
// loop runs over m_paths, so after a run the list is empty unless results are kept. For a failed
// job md5 stays empty.
std::vector<TAVPLMCSAFCSFileResult> TAVPLMCSAFCSUploadJob::GetFileResults() const {
    std::vector<TAVPLMCSAFCSFileResult> out;
    for (std::size_t i = 0; i < m_paths.Size(); ++i) {
        TAVPLMCSAFCSFileResult file;
        file.cadid = i < m_cadids.Size() ? m_cadids[i] : KORUnicodeString();
        file.storedName = i < m_names.Size() ? m_names[i] : KORUnicodeString();
        file.localPath = m_paths[i];
        file.status = GetStatus();
        file.result = GetResult();
        file.cause = GetCause();
        file.bytes = i < m_sizes.size() ? m_sizes[i] : 0;
        const KORUnicodeString* md5 = m_md5s.Lookup(file.cadid);
        file.md5 = md5 ? *md5 : KORUnicodeString();
        out.push_back(file);
    }
    return out;
}
