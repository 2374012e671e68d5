// Stands in for the desktop's browser while it lives: records every URL handed over and
// answers with a chosen result. Nothing is ever opened.
#pragma once

#include "framework/TAVPLMCSABrowserLauncher.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

class BrowserRecorder {
public:
    BrowserRecorder() : m_state(std::make_shared<State>()) {
        TAVPLMCSABrowserLauncher::SetLauncher([state = m_state](const KORUnicodeString& url) {
            std::lock_guard guard(state->lock);
            state->urls.push_back(url.str());
            return state->result;
        });
    }
    ~BrowserRecorder() { TAVPLMCSABrowserLauncher::SetLauncher({}); }
    BrowserRecorder(const BrowserRecorder&) = delete;
    BrowserRecorder& operator=(const BrowserRecorder&) = delete;

    void SetResult(HRESULT result) {
        std::lock_guard guard(m_state->lock);
        m_state->result = result;
    }
    void Clear() {
        std::lock_guard guard(m_state->lock);
        m_state->urls.clear();
    }
    std::vector<std::string> Urls() const {
        std::lock_guard guard(m_state->lock);
        return m_state->urls;
    }

private:
    struct State {
        std::mutex lock;
        HRESULT result = S_OK;
        std::vector<std::string> urls;
    };
    std::shared_ptr<State> m_state;
};
