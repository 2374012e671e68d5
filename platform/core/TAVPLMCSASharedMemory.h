// A shared-memory object: the progress text of a long transfer, written by the worker and
// read by "progressstatus" from another thread. Reads and writes are bounded and locked.
#pragma once

#include "core/KORBaseUnknown.h"
#include "core/KORComponent.h"
#include "core/KORVar.h"

#include <mutex>
#include <string>
#include <vector>

class TAVPLMCSASharedMemory : public virtual KORBaseUnknown {
    KOR_DECLARE_COMPONENT(TAVPLMCSASharedMemory)
public:
    static constexpr std::size_t MaxBytes = 4096;

    // Replaces the text; longer text is cut at MaxBytes.
    void Write(const std::string& text);
    std::string Read() const;
    // The text split at '|'; callers check the count before they use a field.
    std::vector<std::string> ReadFields() const;

private:
    mutable std::mutex m_lock;
    std::string m_text;
};

using TAVPLMCSASharedMemory_var = KORVar<TAVPLMCSASharedMemory>;
