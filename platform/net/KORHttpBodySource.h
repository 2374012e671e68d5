// The content of a form part made while the request is sent, instead of held whole in memory
// (a commit body of a hundred thousand records).
//
// Contract:
// - GetSize is the exact number of bytes Read gives from Rewind to the end; it is asked before
//   the first byte is sent (it makes the request's Content-Length).
// - Rewind starts the content again from its first byte: before it is first sent, and whenever
//   a transfer sends it again.
// - Read fills up to `size` bytes (size > 0) and returns how many, 0 only at the end, or Failed
//   when the content cannot be made (GetError says why). A content that ends before GetSize
//   bytes is a failure of the transfer.
// - The owner of the request keeps the source alive and unchanged until the request is done;
//   one transfer reads it at a time (not thread-safe).
#pragma once

#include "core/KORResult.h"

#include <cstddef>
#include <cstdint>
#include <string>

class KORHttpBodySource {
public:
    static constexpr std::size_t Failed = static_cast<std::size_t>(-1);

    virtual ~KORHttpBodySource() = default;

    virtual std::int64_t GetSize() const = 0;
    virtual void Rewind() = 0;
    virtual std::size_t Read(char* buffer, std::size_t size) = 0;
    virtual std::string GetError() const = 0;

    // The whole content from its first byte, for a reader that keeps it (a test's transport).
    HRESULT ReadAll(std::string& out) {
        out.clear();
        Rewind();
        char buffer[64 * 1024];
        for (;;) {
            const std::size_t got = Read(buffer, sizeof buffer);
            if (got == Failed) {
                return E_FAIL;
            }
            if (got == 0) {
                break;
            }
            out.append(buffer, got);
        }
        Rewind();
        return static_cast<std::int64_t>(out.size()) == GetSize() ? S_OK : E_FAIL;
    }
};
