/*
 * Issues download tickets and streams vault files to clients that present one. issue() records a
 * ticket in the ledger; serve() later looks it up there, checks expiry and file name, works out
 * the byte range and installs a content provider. The provider runs after serve() has returned, so
 * all it needs is captured by value. Faults that spoil the body are reduced beforehand to two
 * positions within the answer, which the provider compares with its offset.
 */
#include "FcsDownload.h"

#include "Crypto.h"
#include "Http.h"
#include "TransferLedger.h"
#include "Vault.h"

#include <chrono>
#include <fstream>
#include <memory>

namespace {

constexpr std::size_t kChunk = 256 * 1024;

// Wall-clock time, because a ticket's expiry is compared as milliseconds since the clock's epoch.
std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// "bytes=S-" or "bytes=S-E"; false for anything else (several ranges, suffix ranges).
bool parseRange(const std::string& text, std::uint64_t size, std::uint64_t& first,
                std::uint64_t& last) {
    if (text.rfind("bytes=", 0) != 0) {
        return false;
    }
    const std::string spec = text.substr(6);
    const auto dash = spec.find('-');
    if (dash == std::string::npos || dash == 0 || spec.find(',') != std::string::npos) {
        return false;
    }
    try {
        std::size_t used = 0;
        first = std::stoull(spec.substr(0, dash), &used);
        if (used != dash) {
            return false;
        }
        const std::string end = spec.substr(dash + 1);
        if (end.empty()) {
            last = size == 0 ? 0 : size - 1;
        } else {
            last = std::stoull(end, &used);
            if (used != end.size() || last < first) {
                return false;
            }
            // An end past the file is pulled back to the last byte: with 100 bytes, 50-500 becomes
            // 50-99. Whether the start lies inside the file is left to serve().
            last = std::min<std::uint64_t>(last, size == 0 ? 0 : size - 1);
        }
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

FcsTicket FcsDownload::issue(TransferLedger& ledger, const std::string& transaction,
                             std::vector<TicketFile> files, std::int64_t expiresMs) {
    FcsTicket ticket{"FCSD-" + Crypto::randomHex(24), transaction, kLocation, expiresMs,
                     std::move(files)};
    ledger.addTicket(ticket);
    return ticket;
}

FcsDownload::FcsDownload(TransferLedger& ledger, Vault& vault) : ledger_(ledger), vault_(vault) {}

void FcsDownload::serve(const httplib::Request& req, httplib::Response& res,
                        const std::optional<Fault>& fault) {
    const std::string text = req.get_param_value("__fcs__jobTicket");
    if (text.empty()) {
        Http::text(res, 400, "no job ticket");
        return;
    }
    std::string name = req.get_param_value("file");
    const auto ticket = ledger_.ticketForFile(text, name);
    // The ledger also holds tickets of other locations; those are answered like unknown ones.
    if (!ticket || ticket->location != kLocation) {
        Http::text(res, 403, "unknown job ticket");
        return;
    }
    // A ticket is already expired in the very millisecond of its expiry time.
    if (ticket->expiresMs <= nowMs()) {
        Http::text(res, 403, "the job ticket has expired");
        return;
    }
    bool admitted = false;
    for (const auto& file : ticket->files) {
        admitted = admitted || file.storedName == name;
    }
    // The name must pass both the ticket and the vault's own naming rule before a path is made
    // from it.
    if (!admitted || !Vault::validName(name)) {
        Http::text(res, 400, "the job ticket does not admit this file");
        return;
    }
    if (!vault_.exists(name)) {
        Http::text(res, 404, "no such file in the vault");
        return;
    }
    const auto path = vault_.path(name);
    std::error_code ec;
    // The error_code overload does not throw, so a file that vanishes after the exists() check
    // still gives a 404.
    const std::uint64_t size = std::filesystem::file_size(path, ec);
    if (ec) {
        Http::text(res, 404, "no such file in the vault");
        return;
    }
    // Tested only after the ticket and file checks, so a bad request gets its own error even when
    // this fault is due.
    if (fault && fault->is(FaultKind::Malformed)) {
        res.status = 200;
        res.set_content("<html><body>simulated proxy page</body></html>",
                        "text/html; charset=UTF-8");
        return;
    }

    // The range is answered here; the HTTP library would apply it a second time (and gets a
    // range past the end wrong). The request object is the library's own, not a const one.
    const_cast<httplib::Request&>(req).ranges.clear();
    std::uint64_t first = 0;
    std::uint64_t last = size == 0 ? 0 : size - 1;
    const std::string range = req.get_header_value("Range");
    if (!range.empty() && parseRange(range, size, first, last)) {
        // An empty file ends here for "bytes=0-" too, since no start is below a size of 0.
        if (first >= size) {
            res.set_header("Content-Range", "bytes */" + std::to_string(size));
            Http::text(res, 416, "the range lies past the end of the file");
            return;
        }
        res.status = 206;
        res.set_header("Content-Range", "bytes " + std::to_string(first) + "-" +
                                            std::to_string(last) + "/" + std::to_string(size));
    } else {
        res.status = 200;
    }
    // Both ends are inclusive: 100-299 is 200 bytes.
    const std::uint64_t length = size == 0 ? 0 : last - first + 1;
    // Where the faults stop or change the bytes, counted from the start of this answer.
    const bool drop = fault && fault->is(FaultKind::Drop);
    const bool cut = fault && fault->is(FaultKind::Cut);
    const bool corrupt = fault && fault->is(FaultKind::Corrupt);
    // For a 1000-byte answer, drop stops at 0, cut at 500, and otherwise all 1000 go out. The
    // announced length stays 1000, which is how the client can notice the loss.
    const std::uint64_t stopAt = drop ? 0 : (cut ? length / 2 : length);
    const std::uint64_t changeAt = length / 2;
    // Shared, because the provider is stored in a copyable std::function, a stream cannot be
    // copied, and the file must stay open after this method returns.
    auto file = std::make_shared<std::ifstream>(path, std::ios::binary);
    if (!*file) {
        Http::text(res, 500, "the vault file cannot be read");
        return;
    }
    // The only seek: the provider reads on from here, so it relies on being called with offsets
    // that follow one another.
    file->seekg(static_cast<std::streamoff>(first));
    res.set_content_provider(
        static_cast<std::size_t>(length), "application/octet-stream",
        [file, stopAt, corrupt, changeAt](std::size_t offset, std::size_t want,
                                          httplib::DataSink& sink) {
            if (offset >= stopAt) {
                return false; // the connection closes in the middle of the body
            }
            // Capped at stopAt as well, so a cut falls on the exact byte and not at the end of a
            // chunk.
            std::vector<char> buffer(std::min<std::size_t>({want, kChunk, stopAt - offset}));
            file->read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            const auto got = static_cast<std::size_t>(file->gcount());
            if (got == 0) {
                return false;
            }
            // changeAt counts from the start of the answer, so only the chunk that covers it is
            // touched. For range 100-299 it is 100, which is byte 200 of the file.
            if (corrupt && changeAt >= offset && changeAt < offset + got) {
                // XOR with a non-zero value is certain to change the byte.
                buffer[changeAt - offset] = static_cast<char>(buffer[changeAt - offset] ^ 0x5a);
            }
            return sink.write(buffer.data(), got);
        });
}
