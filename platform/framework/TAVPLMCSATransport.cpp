/*
 * Holds the process-wide transport behind a lock; Current returns a shared_ptr copy, so a caller
 * keeps its transport alive when Install replaces it meanwhile.
 */
#include "framework/TAVIPLMCSATransport.h"

#include <mutex>

namespace {
std::mutex g_lock;
std::shared_ptr<TAVIPLMCSATransport>& Slot() {
    static auto* slot = new std::shared_ptr<TAVIPLMCSATransport>();
    return *slot;
}
} // namespace

void TAVPLMCSATransport::Install(std::shared_ptr<TAVIPLMCSATransport> transport) {
    std::lock_guard guard(g_lock);
    Slot() = std::move(transport);
}

std::shared_ptr<TAVIPLMCSATransport> TAVPLMCSATransport::Current() {
    std::lock_guard guard(g_lock);
    return Slot();
}
