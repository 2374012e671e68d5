#pragma once

#include "FcsTicket.h"
#include "UploadedFile.h"
#include "VaultWriter.h"

#include <httplib.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

class TransferLedger;
class Vault;

// The state of one FCS upload while its parts arrive: the ticket, the file being written,
// the files received and the first error (status and text). Part of FcsUpload.
class UploadRun {
public:
    UploadRun(TransferLedger& ledger, Vault& vault);

    // Multipart callbacks.
    bool header(const httplib::MultipartFormData& item);
    bool content(const char* data, std::size_t size);
    // Ends the part being written.
    void closePart();
    // Unpacks the zip part, when one came, into single files.
    void unpackZip();
    // True when a ticket was given, is known and has not expired; sets the error otherwise.
    bool ticketOk();
    void fail(int code, const std::string& message);
    // Removes every file this upload wrote.
    void discard();

    std::string receipt;
    std::string ticketText;
    std::optional<FcsTicket> ticket;
    int status = 200;
    std::string error;
    std::string zipFile;
    // The files came as a zip part (set when it is unpacked).
    bool zipped = false;
    std::vector<UploadedFile> received;

private:
    bool admit(const std::string& name);

    TransferLedger& ledger_;
    Vault& vault_;
    std::string prefix_;
    std::string part_;
    std::unique_ptr<VaultWriter> writer_;
    std::string writerStored_;
    bool writerIsZip_ = false;
    std::set<std::string> names_;
    // The stored names the ticket admits and its slots for files it does not name, taken
    // from the ticket once: a ticket holds thousands of files.
    std::unordered_set<std::string> admitted_;
    int extraSlots_ = 0;
    int extraUsed_ = 0;
};
