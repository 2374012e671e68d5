/*
 * Turns a multipart upload into a receipt page. takeRawBody has to run before routing: it moves
 * the content type to another header, so the library delivers the body as raw bytes. receive feeds
 * those bytes to a splitter whose callbacks drive an upload run, then closes the run, unpacks it
 * and checks its ticket in that order. A run that ends with status 200 is recorded in the ledger,
 * and one with another status is discarded.
 */
#include "FcsUpload.h"

#include "BusySpans.h"
#include "MultipartSplitter.h"
#include "TransferLedger.h"
#include "UploadRun.h"

namespace {

constexpr const char* kTicketPart = "__fcs__jobTicket";

// Escapes for single-quoted attributes, as the receipt page writes them: a'b becomes a&#39;b. A
// double quote passes unchanged, so the result does not suit a double-quoted attribute.
std::string attributeText(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '\'':
            out += "&#39;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out.push_back(c);
        }
    }
    return out;
}

} // namespace

void FcsUpload::takeRawBody(httplib::Request& req) {
    if (req.method != "POST" || req.path != kPath || !req.is_multipart_form_data()) {
        return;
    }
    const std::string type = req.get_header_value("Content-Type");
    req.headers.erase("Content-Type");
    req.headers.emplace(kRawTypeHeader, type);
}

FcsUpload::FcsUpload(TransferLedger& ledger, Vault& vault) : ledger_(ledger), vault_(vault) {}

void FcsUpload::drain(const httplib::Request& req, const httplib::ContentReader& reader) {
    if (req.is_multipart_form_data()) {
        reader([](const httplib::MultipartFormData&) { return true; },
               [](const char*, std::size_t) { return true; });
    } else {
        reader([](const char*, std::size_t) { return true; });
    }
    BusySpans::markReceived();
}

FcsUpload::Result FcsUpload::receive(const httplib::Request& req,
                                     const httplib::ContentReader& reader) {
    UploadRun run(ledger_, vault_);
    // The ticket may also come as a request parameter; without one the text starts out empty.
    run.ticketText = req.get_param_value(kTicketPart);
    const std::string boundary = MultipartSplitter::boundaryOf(
        req.has_header(kRawTypeHeader) ? req.get_header_value(kRawTypeHeader)
                                       : req.get_header_value("Content-Type"));
    // A request that still counts as multipart did not have its header moved, so the library would
    // parse the parts itself; the body is read off and refused.
    if (boundary.empty() || req.is_multipart_form_data()) {
        drain(req, reader);
        return {400, "the upload must be multipart/form-data", "text/plain; charset=UTF-8"};
    }
    MultipartSplitter parts(
        boundary, [&run](const httplib::MultipartFormData& item) { return run.header(item); },
        [&run](const char* data, std::size_t size) { return run.content(data, size); });
    // A malformed body is read to its end all the same, so the client sees the answer.
    bool wellFormed = true;
    const bool read = reader([&](const char* data, std::size_t size) {
        wellFormed = wellFormed && parts.feed(data, size);
        return true;
    });
    BusySpans::markReceived();
    // finished() is needed besides wellFormed, because feed also returns true for a body that
    // stops before its closing boundary.
    const bool readAll = read && wellFormed && parts.finished();
    run.closePart();
    if (!readAll) {
        run.fail(400, "the multipart body could not be read");
    }
    run.closePart();
    // The status is tested again before each step, so a failure skips the later steps and keeps
    // its own error.
    if (run.status == 200) {
        run.unpackZip();
    }
    if (run.status == 200) {
        run.ticketOk();
    }
    if (run.status != 200) {
        run.discard();
        return {run.status, run.error, "text/plain; charset=UTF-8"};
    }
    ledger_.addReceipt({run.receipt, run.ticket->text, run.ticket->transaction, run.received});
    std::string page = "<html><body><form>\n<input type='hidden' name='__fcs__jobReceipt' value='" +
                       attributeText(run.receipt) + "'/>\n";
    for (const auto& file : run.received) {
        page += "<input type='hidden' name='md5:" + attributeText(file.storedName) + "' value='" +
                file.md5 + "'/>\n";
    }
    page += "</form></body></html>\n";
    return {200, page, "text/html; charset=UTF-8", run.zipped};
}
