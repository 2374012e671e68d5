/*
 * Takes in one multipart upload piece by piece and turns it into vault files listed in `received`.
 * header() ends the previous part and opens the next, and content() adds bytes to the ticket text
 * or the open writer. No header follows the last part, so closePart() has to be called once more
 * before unpackZip() replaces a zip part by its entries. The ticket has to arrive before the
 * files, which are checked against it as they come. After the first error the callbacks still
 * return true, so the rest of the body is read but ignored.
 */
#include "UploadRun.h"

#include "FcsDownload.h"

#include "Crypto.h"
#include "TransferLedger.h"
#include "Vault.h"
#include "ZipUnpacker.h"

#include <algorithm>
#include <chrono>

namespace {

constexpr const char* kTicketPart = "__fcs__jobTicket";
constexpr std::size_t kMaxTicketLength = 4096;

// Wall-clock time, because the result is compared with a ticket's expiresMs.
std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

// substr(5, 12) skips "RCPT-" and takes 12 random characters, which keep files of the same name
// from different uploads apart in the vault. `receipt` has to stay declared before `prefix_`,
// which is built from it.
UploadRun::UploadRun(TransferLedger& ledger, Vault& vault)
    : receipt("RCPT-" + Crypto::randomHex(16)), ledger_(ledger), vault_(vault),
      prefix_("up_" + receipt.substr(5, 12) + "_") {}

// Keeps the first error only. Dropping an unfinished writer deletes its partial file.
void UploadRun::fail(int code, const std::string& message) {
    if (status == 200) {
        status = code;
        error = message;
    }
    writer_.reset();
}

// Looks the ticket up at the first file or zip part and keeps it for the later ones, so expiry is
// judged once, not again for each file. An expired ticket stays set, but the status check in front
// refuses it from then on.
bool UploadRun::ticketOk() {
    if (status != 200) {
        return false;
    }
    if (ticket) {
        return true;
    }
    if (ticketText.empty()) {
        fail(403, "no job ticket came before the files");
        return false;
    }
    ticket = ledger_.ticket(ticketText);
    if (ticket && ticket->location == FcsDownload::kLocation) {
        ticket.reset(); // a download ticket admits no upload
    }
    if (!ticket) {
        fail(403, "unknown job ticket");
        return false;
    }
    if (ticket->expiresMs <= nowMs()) {
        fail(403, "the job ticket has expired");
        return false;
    }
    admitted_.reserve(ticket->files.size());
    for (const auto& file : ticket->files) {
        admitted_.insert(file.storedName);
        // Counts of 1, 2 and 2 give two extra slots; a count of 0 gives none, not a negative one.
        extraSlots_ += std::max(0, file.count - 1);
    }
    return true;
}

// Not a mere check: it records the name and may use up an extra slot, so it is called once per
// file, for file parts and zip entries alike.
bool UploadRun::admit(const std::string& name) {
    if (!Vault::validName(name)) {
        fail(400, "bad file name '" + name + "'");
        return false;
    }
    // Comes before the slot count, so a repeated name fails without using a slot.
    if (!names_.insert(name).second) {
        fail(400, "the file " + name + " came twice");
        return false;
    }
    if (admitted_.count(name)) {
        return true;
    }
    // A file the ticket does not name takes the place of a visualization file announced by
    // a count of 2.
    if (extraUsed_ < extraSlots_) {
        ++extraUsed_;
        return true;
    }
    fail(403, "the job ticket does not cover the file " + name);
    return false;
}

void UploadRun::closePart() {
    if (!writer_ || status != 200) {
        writer_.reset();
        return;
    }
    const std::string md5 = writer_->finish();
    // Read before the reset below, which destroys the writer.
    const auto size = static_cast<std::int64_t>(writer_->size());
    writer_.reset();
    // The zip itself stays out of `received`; unpackZip() adds its entries instead.
    if (writerIsZip_) {
        zipFile = prefix_ + "upload.zip";
    } else {
        received.push_back({writerStored_, prefix_ + writerStored_, size, md5});
    }
}

bool UploadRun::header(const httplib::MultipartFormData& item) {
    try {
        // Has to come first: writerStored_ and writerIsZip_ still describe the previous part.
        closePart();
        part_ = item.name;
        if (status != 200) {
            return true;
        }
        if (part_ == kTicketPart) {
            ticketText.clear();
        } else if (part_ == "file") {
            if (ticketOk() && admit(item.filename)) {
                writerStored_ = item.filename;
                writerIsZip_ = false;
                writer_ = std::make_unique<VaultWriter>(vault_.path(prefix_ + item.filename));
            }
        } else if (part_ == "zip") {
            if (ticketOk()) {
                if (!zipFile.empty()) {
                    fail(400, "more than one zip part");
                } else {
                    writerIsZip_ = true;
                    writer_ = std::make_unique<VaultWriter>(vault_.path(prefix_ + "upload.zip"));
                }
            }
        }
    } catch (const std::exception& e) {
        fail(500, std::string("cannot store the upload: ") + e.what());
    }
    return true;
}

bool UploadRun::content(const char* data, std::size_t size) {
    if (status != 200) {
        return true;
    }
    try {
        if (part_ == kTicketPart) {
            // The limit holds for the sum of all pieces: 4000 bytes and then 96 fit, 97 do not.
            if (ticketText.size() + size > kMaxTicketLength) {
                fail(400, "the job ticket is too long");
            } else {
                ticketText.append(data, size);
            }
        } else if (writer_) {
            // Parts of other names open no writer, so their bytes are dropped.
            writer_->write(std::string_view(data, size));
        }
    } catch (const std::exception& e) {
        fail(500, std::string("cannot store the upload: ") + e.what());
    }
    return true;
}

void UploadRun::unpackZip() {
    if (zipFile.empty()) {
        return;
    }
    zipped = true;
    try {
        ZipUnpacker zip(vault_.path(zipFile));
        const auto entries = zip.names();
        for (std::size_t i = 0; i < entries.size() && status == 200; ++i) {
            const std::string& name = entries[i];
            // Folder entries are skipped, but a file inside one, such as "a/b.prt", fails in
            // admit() because of the separator.
            if (!name.empty() && name.back() == '/') {
                continue;
            }
            if (!admit(name)) {
                break;
            }
            // When reading throws, this writer deletes its partial file; the entries finished
            // before stay in `received` for discard().
            VaultWriter out(vault_.path(prefix_ + name));
            zip.read(i, [&](std::string_view bytes) { out.write(bytes); });
            const std::string md5 = out.finish();
            received.push_back({name, prefix_ + name, static_cast<std::int64_t>(out.size()), md5});
        }
    } catch (const std::exception& e) {
        fail(400, e.what());
    }
    // Runs after success and failure alike; the archive was closed at the end of the try block.
    vault_.remove(zipFile);
    zipFile.clear();
}

void UploadRun::discard() {
    writer_.reset();
    for (const auto& file : received) {
        vault_.remove(file.vaultFile);
    }
    received.clear();
    if (!zipFile.empty()) {
        vault_.remove(zipFile);
    }
}
