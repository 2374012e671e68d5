#pragma once

#include <httplib.h>

#include <string>

class TransferLedger;
class Vault;

// POST /fcs/upload: a multipart body with the part "__fcs__jobTicket" (the ticket text) and
// then one part "file" per file (its filename the stored name) or one part "zip" holding the
// files. The files stream into the vault; the answer is the receipt page with the MD5 of
// every file received, or an error status with a text.
class FcsUpload {
public:
    struct Result {
        int status = 200;
        std::string body;
        std::string contentType;
        // The files came as one "zip" part.
        bool zipped = false;
    };

    // The body of an upload is split into its parts here (MultipartSplitter), not by the
    // HTTP library, whose part parser looks at every byte one by one (a third of the
    // simulator's CPU time in a check-in of 2 GiB). The library hands over the raw body only
    // of a request that is not multipart, so before routing the request's content type moves
    // to this header.
    static constexpr const char* kPath = "/fcs/upload";
    static constexpr const char* kRawTypeHeader = "X-Sim-Multipart-Type";
    static void takeRawBody(httplib::Request& req);

    FcsUpload(TransferLedger& ledger, Vault& vault);

    Result receive(const httplib::Request& req, const httplib::ContentReader& reader);
    // Reads and forgets a body, so that a refused upload leaves the connection usable.
    static void drain(const httplib::Request& req, const httplib::ContentReader& reader);

private:
    TransferLedger& ledger_;
    Vault& vault_;
};
