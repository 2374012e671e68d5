// A progress bar on standard error, drawn only when standard error is a terminal. It reads
// the six-field progress text of the file transfers (bytes done|bytes total|percent|files
// done|...), from the shared memory in this process or from "progressstatus" of a serve.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

class ConnectorProgressBar {
public:
    using Source = std::function<std::string()>;

    // Polls source every 200 ms on its own thread until Finish.
    explicit ConnectorProgressBar(Source source);
    ~ConnectorProgressBar();
    ConnectorProgressBar(const ConnectorProgressBar&) = delete;
    ConnectorProgressBar& operator=(const ConnectorProgressBar&) = delete;

    void Finish();
    // One line for a progress text, or empty when the text is not a progress text.
    static std::string Render(const std::string& text, std::size_t width = 30);

private:
    Source m_source;
    std::atomic<bool> m_done{false};
    bool m_drawn = false;
    std::thread m_thread;
};
