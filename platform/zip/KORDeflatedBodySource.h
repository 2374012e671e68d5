// A request body held deflated in memory (zlib, fastest level) and inflated piece by piece
// while it is sent, as often as a transfer sends it: for a large body of repetitive text (a
// commit of a hundred thousand records) that must stay ready to be sent again, at a fraction
// of its size, after what it was made of has gone.
//
// Contract:
// - Append the text in pieces of any size, then Finish once; Append after Finish and Finish
//   twice fail. A failure (out of memory) leaves the body failed: Read then returns Failed.
// - GetSize is the size of the text as appended; Rewind and Read follow KORHttpBodySource and
//   give exactly the bytes appended. Not thread-safe; one transfer reads it at a time.
#pragma once

#include "core/KORResult.h"
#include "net/KORHttpBodySource.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class KORDeflatedBodySource : public KORHttpBodySource {
public:
    KORDeflatedBodySource();
    ~KORDeflatedBodySource() override;
    KORDeflatedBodySource(const KORDeflatedBodySource&) = delete;
    KORDeflatedBodySource& operator=(const KORDeflatedBodySource&) = delete;

    HRESULT Append(std::string_view text);
    HRESULT Finish();
    // The deflated bytes held.
    std::size_t GetDeflatedSize() const;

    std::int64_t GetSize() const override { return m_size; }
    void Rewind() override;
    std::size_t Read(char* buffer, std::size_t size) override;
    std::string GetError() const override { return m_error; }

private:
    struct Streams;

    HRESULT Deflate(std::string_view text, bool finish);

    // The deflated bytes in blocks of kBlockBytes (the last one shorter): grown a block at a
    // time, they hold no room beyond the last block.
    static constexpr std::size_t kBlockBytes = std::size_t{1} << 20;
    std::unique_ptr<Streams> m_streams;
    std::vector<std::string> m_deflated;
    std::size_t m_block = 0; // the block being inflated
    std::int64_t m_size = 0;
    std::int64_t m_read = 0; // bytes given since Rewind
    bool m_finished = false;
    std::string m_error;
};
