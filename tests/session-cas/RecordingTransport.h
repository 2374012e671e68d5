// Wraps the connector's transport: records every request URL and answer body, and lets a test
// change an answer before the handler sees it (a foreign re-authentication URL, an odd
// environment list).
#pragma once

#include "framework/TAVIPLMCSATransport.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class RecordingTransport : public TAVIPLMCSATransport {
public:
    struct Exchange {
        std::string url;
        long status = 0;
        std::string body; // as the handler saw it
    };
    using Editor = std::function<void(const TAVPLMCSATransportRequest& request,
                                      TAVPLMCSATransportAnswer& answer)>;

    explicit RecordingTransport(std::shared_ptr<TAVIPLMCSATransport> inner)
        : m_inner(std::move(inner)) {}

    HRESULT Send(const TAVPLMCSATransportRequest& request,
                 TAVPLMCSATransportAnswer& answer) override {
        const HRESULT hr = m_inner->Send(request, answer);
        Editor editor;
        {
            std::lock_guard guard(m_lock);
            editor = m_editor;
        }
        if (SUCCEEDED(hr) && editor) {
            editor(request, answer);
        }
        std::lock_guard guard(m_lock);
        m_seen.push_back({request.url.str(), answer.status, answer.body});
        return hr;
    }
    void ForgetSession() override { m_inner->ForgetSession(); }

    void SetEditor(Editor editor) {
        std::lock_guard guard(m_lock);
        m_editor = std::move(editor);
    }
    // The exchanges whose URL contains the text, in order.
    std::vector<Exchange> Seen(const std::string& urlPart) const {
        std::lock_guard guard(m_lock);
        std::vector<Exchange> found;
        for (const auto& exchange : m_seen) {
            if (exchange.url.find(urlPart) != std::string::npos) {
                found.push_back(exchange);
            }
        }
        return found;
    }
    void Clear() {
        std::lock_guard guard(m_lock);
        m_seen.clear();
    }

private:
    std::shared_ptr<TAVIPLMCSATransport> m_inner;
    mutable std::mutex m_lock;
    Editor m_editor;
    std::vector<Exchange> m_seen;
};
