// What happened to one file of a transfer: which file, how it ended, why, and what moved.
#pragma once

#include "core/KORResult.h"
#include "core/KORUnicodeString.h"
#include "fcs/TAVPLMCSAFCSJob.h"

#include <cstddef>
#include <cstdint>

struct TAVPLMCSAFCSFileResult {
    // Its place among the files of the transfer: the tickets in order, each one's files in order.
    std::size_t index = 0;
    KORUnicodeString cadid;
    // The file's name on the FCS and its local path.
    KORUnicodeString storedName;
    KORUnicodeString localPath;
    TAVPLMCSAFCSJob::Status status = TAVPLMCSAFCSJob::Status::Pending;
    HRESULT result = S_OK;
    // Empty on success.
    KORUnicodeString cause;
    std::int64_t bytes = 0;
    // Upload: the md5 the FCS reported; download: the md5 of the bytes written.
    KORUnicodeString md5;

    bool Succeeded() const { return status == TAVPLMCSAFCSJob::Status::Succeeded; }
};
