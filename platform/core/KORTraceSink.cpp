/*
 * Formats trace lines and sends them to one process-wide target. Configure and CaptureForTest
 * switch the target under the lock and then set an atomic flag, which lets Write return early
 * without locking when tracing is off. Write masks and formats its line before it takes the lock,
 * and holds the lock only for the output, so lines from different threads do not mix. The target
 * may change between the early check and the output, so Write goes by what it finds under the
 * lock.
 */
#include "core/KORTraceSink.h"

#include "core/KORSecretMasker.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <mutex>
#include <thread>

namespace {

enum class Target { Off, Stderr, File, Capture };

// Whenever the lock is free, file is non-null exactly when target is File; Write relies on this
// and does not test the pointer.
struct Sink {
    std::mutex lock;
    Target target = Target::Off;
    std::FILE* file = nullptr;
    std::string captured;
    std::atomic<bool> enabled{false};
};

Sink& TheSink() {
    // Not deleted, so tracing from static destructors still has a sink.
    static Sink* sink = new Sink();
    return *sink;
}

void CloseFile(Sink& sink) {
    if (sink.file) {
        std::fclose(sink.file);
        sink.file = nullptr;
    }
}

} // namespace

HRESULT KORTraceSink::Configure(std::string_view setting) {
    Sink& sink = TheSink();
    std::lock_guard guard(sink.lock);
    // The old file is closed before the new setting is tried, so a path that cannot be opened
    // leaves tracing off rather than on the former target.
    CloseFile(sink);
    if (setting.empty() || setting == "off") {
        sink.target = Target::Off;
    } else if (setting == "stderr") {
        sink.target = Target::Stderr;
    } else {
        // fopen needs a terminating NUL, which a string_view does not promise.
        const std::string path(setting);
        sink.file = std::fopen(path.c_str(), "a");
        if (!sink.file) {
            sink.target = Target::Off;
            sink.enabled = false;
            return E_FAIL;
        }
        sink.target = Target::File;
    }
    sink.enabled = sink.target != Target::Off;
    return S_OK;
}

bool KORTraceSink::IsEnabled() {
    // Relaxed order is enough, as the flag is only a hint and the data it stands for is read under
    // the lock.
    return TheSink().enabled.load(std::memory_order_relaxed);
}

void KORTraceSink::Write(std::string_view channel, std::string_view text, std::size_t maxBytes) {
    Sink& sink = TheSink();
    if (!sink.enabled.load(std::memory_order_relaxed)) {
        return;
    }
    std::string line(text);
    KORSecretMasker::Apply(line);
    // The limit counts bytes of the text alone; time, thread and channel come on top.
    if (line.size() > maxBytes) {
        line.resize(maxBytes);
    }

    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::tm local{};
    // Fills a caller's struct, whereas localtime shares a static one between threads.
    localtime_r(&seconds, &local);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min,
                  local.tm_sec, static_cast<int>(millis));
    // Shortens the hash to at most five digits for reading; two threads can show the same number.
    const auto thread = std::hash<std::thread::id>()(std::this_thread::get_id()) % 100000;

    std::string out;
    out.reserve(line.size() + channel.size() + 32);
    out.append(stamp).append(" [").append(std::to_string(thread)).append("] ");
    out.append(channel).append(": ").append(line).push_back('\n');

    std::lock_guard guard(sink.lock);
    switch (sink.target) {
    case Target::Stderr: {
        // A terminal takes control characters as commands (ESC moves the cursor, retitles the
        // window): a server's bytes in a trace line are shown as \xNN instead.
        std::string shown;
        shown.reserve(out.size());
        for (std::size_t i = 0; i < out.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(out[i]);
            // The last byte is the newline that ends the line and is kept, while a newline inside
            // the text appears as \x0a. ESC, 0x1B, gives the digits 1 and b. Bytes from 0x80 up
            // pass through, so UTF-8 text stays legible.
            if ((c < 0x20 && c != '\t' && i + 1 != out.size()) || c == 0x7F) {
                static const char* digits = "0123456789abcdef";
                shown += "\\x";
                shown.push_back(digits[c >> 4]);
                shown.push_back(digits[c & 0xF]);
            } else {
                shown.push_back(static_cast<char>(c));
            }
        }
        std::fwrite(shown.data(), 1, shown.size(), stderr);
        break;
    }
    case Target::File:
        std::fwrite(out.data(), 1, out.size(), sink.file);
        // Flushed per line so that the lines before a crash are already out of the process.
        std::fflush(sink.file);
        break;
    case Target::Capture:
        sink.captured += out;
        break;
    case Target::Off:
        break;
    }
}

void KORTraceSink::CaptureForTest(bool on) {
    Sink& sink = TheSink();
    std::lock_guard guard(sink.lock);
    CloseFile(sink);
    sink.captured.clear();
    sink.target = on ? Target::Capture : Target::Off;
    sink.enabled = on;
}

std::string KORTraceSink::TakeCaptured() {
    Sink& sink = TheSink();
    std::lock_guard guard(sink.lock);
    std::string out;
    // Hands over the lines and leaves the buffer empty, so each call returns what came since the
    // last one.
    out.swap(sink.captured);
    return out;
}
