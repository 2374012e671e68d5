#include "FcsUpload.h"

#include "TransferLedger.h"
#include "UploadRun.h"

namespace {

constexpr const char* kTicketPart = "__fcs__jobTicket";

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

FcsUpload::FcsUpload(TransferLedger& ledger, Vault& vault) : ledger_(ledger), vault_(vault) {}

void FcsUpload::drain(const httplib::Request& req, const httplib::ContentReader& reader) {
    if (req.is_multipart_form_data()) {
        reader([](const httplib::MultipartFormData&) { return true; },
               [](const char*, std::size_t) { return true; });
    } else {
        reader([](const char*, std::size_t) { return true; });
    }
}

FcsUpload::Result FcsUpload::receive(const httplib::Request& req,
                                     const httplib::ContentReader& reader) {
    UploadRun run(ledger_, vault_);
    run.ticketText = req.get_param_value(kTicketPart);
    if (!req.is_multipart_form_data()) {
        drain(req, reader);
        return {400, "the upload must be multipart/form-data", "text/plain; charset=UTF-8"};
    }
    const bool read =
        reader([&run](const httplib::MultipartFormData& item) { return run.header(item); },
               [&run](const char* data, std::size_t size) { return run.content(data, size); });
    run.closePart();
    if (!read) {
        run.fail(400, "the multipart body could not be read");
    }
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
