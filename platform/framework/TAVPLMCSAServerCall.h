// One call to the platform, as a value. A command goes out as POST {URL}/plmcsa/command/{name}
// with its parameters (in order, as multipart parts), its body and body format; a GET goes to
// a whole URL with its headers. TAVPLMCSAServerSession sends it; the call itself holds no
// connection and no state, so it can be built, copied, changed and sent again freely.
#pragma once

#include "core/KORUnicodeString.h"
#include "net/KORHttpBodySource.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

struct TAVPLMCSAServerCall {
    enum class Method { Post, Get };

    // A server command with an empty XML body.
    static TAVPLMCSAServerCall Command(const KORUnicodeString& name);
    // A GET of a whole URL.
    static TAVPLMCSAServerCall Get(const KORUnicodeString& url, int timeoutSeconds = 0);

    // Replaces the value of a parameter where it stands, else appends it.
    void SetParameter(const KORUnicodeString& name, const KORUnicodeString& value);
    void RemoveParameter(const KORUnicodeString& name);
    // Empty when the call has no such parameter.
    KORUnicodeString GetParameter(const KORUnicodeString& name) const;

    Method method = Method::Post;
    // POST: the server command name.
    KORUnicodeString command;
    // GET: the whole URL.
    KORUnicodeString url;
    std::vector<std::pair<KORUnicodeString, KORUnicodeString>> parameters;
    KORUnicodeString body;
    // Set: the body is made by it while it is sent, instead of held as text (body is then not
    // sent). Copies of the call share it; it is rewound for every send.
    std::shared_ptr<KORHttpBodySource> bodySource;
    // "XML", "JSON"/"json" or "String": the body's Content-Type and the "__bodyformat" part.
    KORUnicodeString bodyFormat = "XML";
    // Extra request headers (GET).
    std::vector<std::pair<std::string, std::string>> headers;
    // Overall seconds of one exchange; 0 takes the client context's request timeout.
    int timeoutSeconds = 0;
    // A command answered as a running job is polled to its end (else its first answer is the
    // result).
    bool followJob = true;
    // Element children of the answer's root that the caller does not read when the answer is a
    // success (state "StateSuccessful"): the envelope is then read without them, their nodes
    // never built. Any other answer (a failure, a refusal, a running job) is read whole.
    std::vector<std::string> unreadOnSuccess;
};
