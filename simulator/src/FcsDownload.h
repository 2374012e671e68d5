#pragma once

#include "Fault.h"
#include "FcsTicket.h"

#include <httplib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class TransferLedger;
class Vault;

// GET /fcs/download?__fcs__jobTicket={ticket}&file={stored name}: the bytes of a vault file
// that a download ticket admits.
//
// For the server commands that hand out download tickets ("getTicketForCheckout"):
//   FcsTicket t = FcsDownload::issue(ledger, transaction, files, expiresMs);
// stores a ticket of the location FcsDownload::kLocation admitting `files` (TicketFile:
// cadid, storedName = the file's name in the vault, localPath = where the client writes it,
// format) and returns it; answer its text as "locationTicketInfo" and
// baseUrl + FcsDownload::kPath as "locationURL". An upload refuses download tickets.
//
// Answers: 200 with the whole file, or 206 with "Content-Range: bytes S-E/T" for
// "Range: bytes=S-" / "bytes=S-E" (one range; 416 when S lies past the end); Content-Length
// always; "file" may be left out when the ticket admits one file. 403 for an unknown, expired
// or upload ticket; 400 without a ticket or for a name the ticket does not admit; 404 when the
// vault has no such file. The bytes are streamed from the vault, never held whole.
// Faults (target "fcs-download"): http500; drop (the header, then the connection closes
// before any byte); cut (half the bytes, then it closes); delay; corrupt (every byte but one
// changed byte, same length); malformed (an HTML page instead of the file).
class FcsDownload {
public:
    static constexpr const char* kLocation = "SIMFCS-DOWNLOAD";
    static constexpr const char* kPath = "/fcs/download";

    static FcsTicket issue(TransferLedger& ledger, const std::string& transaction,
                           std::vector<TicketFile> files, std::int64_t expiresMs);

    FcsDownload(TransferLedger& ledger, Vault& vault);

    // Answers the request; `fault` is the fault due for this request, if any.
    void serve(const httplib::Request& req, httplib::Response& res,
               const std::optional<Fault>& fault);

private:
    TransferLedger& ledger_;
    Vault& vault_;
};
