// An in-process stand-in for the platform: records every request the handler base sends and
// answers from a script.
#pragma once

#include "framework/TAVIPLMCSATransport.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// A copy of one request that owns its data, so a test can look at it long after Send has returned.
struct FakeSeenRequest {
    std::string method;
    std::string url;
    std::vector<TAVPLMCSAFormPart> parts;
    int timeoutSeconds = 0;
    int connectTimeoutSeconds = 0;
    bool cancelledAtSend = false;

    // The value of the named form part, or nullptr.
    const TAVPLMCSAFormPart* Part(const std::string& name) const {
        // With several parts of one name, the first is returned. The pointer leads into parts and
        // is good only as long as this object and its vector stay unchanged.
        for (const auto& part : parts) {
            if (part.name == name) {
                return &part;
            }
        }
        return nullptr;
    }
    // An absent part and an empty one both give an empty string; Part tells them apart.
    std::string Value(const std::string& name) const {
        const TAVPLMCSAFormPart* part = Part(name);
        return part ? part->value.str() : std::string();
    }
};

// Send copies the request, files the copy in m_seen and lets the script fill the answer and choose
// the HRESULT. m_lock guards m_seen alone, so requests may come from several threads, but a script
// with state of its own must guard that itself.
class FakeTransport : public TAVIPLMCSATransport {
public:
    using Script = std::function<HRESULT(const FakeSeenRequest& request, std::size_t index,
                                         TAVPLMCSATransportAnswer& answer)>;

    explicit FakeTransport(Script script) : m_script(std::move(script)) {}

    HRESULT Send(const TAVPLMCSATransportRequest& request,
                 TAVPLMCSATransportAnswer& answer) override {
        FakeSeenRequest seen;
        seen.method = request.method.str();
        seen.url = request.url.str();
        seen.parts = request.parts;
        for (TAVPLMCSAFormPart& part : seen.parts) {
            // Kept beyond Send: a borrowed value is copied, a made one read whole.
            std::string made;
            if (part.source && SUCCEEDED(part.source->ReadAll(made))) {
                part.value = std::move(made);
            } else {
                part.value = part.Value();
            }
            // Cleared only after the value was taken through them, so that the kept copy holds no
            // pointer to data the caller may release after Send.
            part.borrowedValue = nullptr;
            part.source = nullptr;
        }
        seen.timeoutSeconds = request.timeoutSeconds;
        seen.connectTimeoutSeconds = request.connectTimeoutSeconds;
        // Asked once, at this moment: a cancellation that comes while the script runs is not
        // recorded.
        seen.cancelledAtSend = request.cancelled && request.cancelled();
        std::size_t index = 0;
        {
            // Taking the index and appending under one lock keeps them in step: the request given
            // index 0 is Seen()[0], even when two threads send at once.
            std::lock_guard guard(m_lock);
            index = m_seen.size();
            m_seen.push_back(seen);
        }
        // Called without the lock, so a script may itself use Count or Seen without a deadlock. It
        // gets the local copy, as a reference into m_seen could dangle when another Send makes the
        // vector grow.
        return m_script(seen, index, answer);
    }

    // Returns a copy, which later requests do not change.
    std::vector<FakeSeenRequest> Seen() const {
        std::lock_guard guard(m_lock);
        return m_seen;
    }
    std::size_t Count() const {
        std::lock_guard guard(m_lock);
        return m_seen.size();
    }

    // Answers every request with HTTP 200 and the given body.
    static Script Always(std::string body) {
        // The lambda owns the body, since it is called long after Always has returned, and copies
        // it into each answer.
        return [body = std::move(body)](const FakeSeenRequest&, std::size_t,
                                        TAVPLMCSATransportAnswer& answer) {
            answer.status = 200;
            answer.body = body;
            return S_OK;
        };
    }

private:
    Script m_script;
    mutable std::mutex m_lock;
    std::vector<FakeSeenRequest> m_seen;
};

// Installs a fake as the process-wide transport and removes it again.
class ScopedFakeTransport {
public:
    explicit ScopedFakeTransport(FakeTransport::Script script)
        : m_fake(std::make_shared<FakeTransport>(std::move(script))) {
        TAVPLMCSATransport::Install(m_fake);
    }
    // Puts back no transport at all rather than an earlier one, so two of these must not overlap:
    // the end of the inner one would also remove the outer.
    ~ScopedFakeTransport() { TAVPLMCSATransport::Install(nullptr); }
    ScopedFakeTransport(const ScopedFakeTransport&) = delete;
    ScopedFakeTransport& operator=(const ScopedFakeTransport&) = delete;

    FakeTransport& operator*() const { return *m_fake; }
    FakeTransport* operator->() const { return m_fake.get(); }

private:
    std::shared_ptr<FakeTransport> m_fake;
};
