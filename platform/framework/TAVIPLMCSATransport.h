// The one small interface through which the handler base reaches the platform. The connector
// installs the HTTP implementation; unit tests install an in-process fake.
#pragma once

#include "core/KORResult.h"
#include "core/KORUnicodeString.h"
#include "net/KORHttpBodySource.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct TAVPLMCSAFormPart {
    TAVPLMCSAFormPart() = default;
    TAVPLMCSAFormPart(KORUnicodeString partName, KORUnicodeString partValue)
        : name(std::move(partName)), value(std::move(partValue)) {}

    // The part's content: the borrowed value when there is one, else value.
    const KORUnicodeString& Value() const { return borrowedValue ? *borrowedValue : value; }

    KORUnicodeString name;
    KORUnicodeString value;
    // A value that the sender keeps alive and unchanged until Send returns (a large body,
    // sent from where it is instead of copied). A transport that keeps the request beyond
    // Send copies it.
    const KORUnicodeString* borrowedValue = nullptr;
    // A content made while it is sent (KORHttpBodySource), kept alive by the sender until Send
    // returns; used instead of the value when set. A transport that keeps the request beyond
    // Send reads it whole (ReadAll).
    KORHttpBodySource* source = nullptr;
    KORUnicodeString contentType = "text/plain; charset=UTF-8";
    KORUnicodeString fileName; // sent as filename="..." when set
};

struct TAVPLMCSATransportRequest {
    KORUnicodeString method = "POST";
    KORUnicodeString url;
    std::vector<TAVPLMCSAFormPart> parts; // multipart/form-data body when not empty
    std::vector<std::pair<std::string, std::string>> headers;
    int connectTimeoutSeconds = 10;
    int timeoutSeconds = 60;
    // Checked while the request runs; true ends it with E_PLMCSA_CANCELLED.
    std::function<bool()> cancelled;
};

struct TAVPLMCSATransportAnswer {
    long status = 0;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    // Why the request failed, for a failure message: never a secret, never a URL query.
    KORUnicodeString errorText;
};

class TAVIPLMCSATransport {
public:
    virtual ~TAVIPLMCSATransport() = default;
    // Transport failures (no connection, timeout, cut answer) are negative results with
    // errorText set; any HTTP status is a success of the transport.
    virtual HRESULT Send(const TAVPLMCSATransportRequest& request,
                         TAVPLMCSATransportAnswer& answer) = 0;
    // Forgets the session's cookies (log-out).
    virtual void ForgetSession() {}
};

// The process-wide transport.
class TAVPLMCSATransport {
public:
    static void Install(std::shared_ptr<TAVIPLMCSATransport> transport);
    static std::shared_ptr<TAVIPLMCSATransport> Current();
};
