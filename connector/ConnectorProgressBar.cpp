/*
 * Polls a text source from a worker thread and draws the result as a one-line bar on standard
 * error. The constructor starts that thread only when there is a terminal and a source. Finish
 * raises m_done, joins the thread and ends the line; the destructor calls it too, and a second
 * call does nothing more.
 */
#include "ConnectorProgressBar.h"

#include "core/KORUnicodeString.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

std::string ConnectorProgressBar::Render(const std::string& text, std::size_t width) {
    const std::vector<KORUnicodeString> f = KORUnicodeString(text).Split('|');
    if (f.size() != 6) {
        return {};
    }
    const long long done = std::atoll(f[0].c_str());
    const long long total = std::atoll(f[1].c_str());
    int percent = std::atoi(f[2].c_str());
    percent = percent < 0 ? 0 : (percent > 100 ? 100 : percent);
    // The division rounds down: width 30 gives 15 marks at 50 percent and 29 at 99. The clamp
    // above keeps width - filled from wrapping below zero.
    const std::size_t filled = width * static_cast<std::size_t>(percent) / 100;
    char numbers[96];
    std::snprintf(numbers, sizeof numbers, "] %3d%%  %.1f/%.1f MiB  %s files", percent,
                  static_cast<double>(done) / 1048576.0, static_cast<double>(total) / 1048576.0,
                  f[3].c_str());
    return "[" + std::string(filled, '#') + std::string(width - filled, ' ') + numbers;
}

ConnectorProgressBar::ConnectorProgressBar(Source source) : m_source(std::move(source)) {
    if (!::isatty(STDERR_FILENO) || !m_source) {
        return;
    }
    m_thread = std::thread([this] {
        std::string last;
        while (!m_done.load()) {
            const std::string line = Render(m_source());
            if (!line.empty() && line != last) {
                std::fprintf(stderr, "\r%s", line.c_str());
                std::fflush(stderr);
                last = line;
                m_drawn = true;
            }
            for (int i = 0; i < 10 && !m_done.load(); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
    });
}

void ConnectorProgressBar::Finish() {
    m_done = true;
    if (m_thread.joinable()) {
        m_thread.join();
    }
    // Read only after the join, so the plain bool needs no lock.
    if (m_drawn) {
        std::fprintf(stderr, "\n");
        m_drawn = false;
    }
}

ConnectorProgressBar::~ConnectorProgressBar() {
    Finish();
}
