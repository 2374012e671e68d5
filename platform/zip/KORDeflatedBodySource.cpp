/*
 * Compresses appended text with one zlib stream into a list of blocks, then decompresses those
 * blocks in order for each reading pass. Append and Finish both go through Deflate; Finish then
 * ends the compressor and calls Rewind, which prepares the decompressor, so Read works only after
 * that. Once m_error is set nothing here clears it, and later calls to Append, Finish and Read
 * fail.
 */
#include "zip/KORDeflatedBodySource.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

// zlib's internal state points back to its z_stream, so both streams stay at a fixed heap address.
// The flags mark the initialised ones, which are those the destructor has to end.
struct KORDeflatedBodySource::Streams {
    z_stream deflate{};
    z_stream inflate{};
    bool deflating = false;
    bool inflating = false;
};

KORDeflatedBodySource::KORDeflatedBodySource() : m_streams(std::make_unique<Streams>()) {
    if (deflateInit(&m_streams->deflate, Z_BEST_SPEED) == Z_OK) {
        m_streams->deflating = true;
    } else {
        m_error = "the body cannot be deflated";
    }
}

KORDeflatedBodySource::~KORDeflatedBodySource() {
    if (m_streams->deflating) {
        deflateEnd(&m_streams->deflate);
    }
    if (m_streams->inflating) {
        inflateEnd(&m_streams->inflate);
    }
}

std::size_t KORDeflatedBodySource::GetDeflatedSize() const {
    std::size_t size = 0;
    for (const std::string& block : m_deflated) {
        size += block.size();
    }
    return size;
}

HRESULT KORDeflatedBodySource::Deflate(std::string_view text, bool finish) {
    if (!m_error.empty() || m_finished || !m_streams->deflating) {
        if (m_error.empty()) {
            m_error = "the body was finished before more was added";
        }
        return E_FAIL;
    }
    try {
        z_stream& z = m_streams->deflate;
        // zlib counts in 32 bits: a long text goes in parts.
        constexpr std::size_t kPart = std::size_t{1} << 30;
        do {
            const std::size_t part = std::min(text.size(), kPart);
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
            z.avail_in = static_cast<uInt>(part);
            text.remove_prefix(part);
            // Z_FINISH tells zlib that no input follows, so it must wait for the last part. Until
            // then zlib may hold text back inside its own state.
            const int flush = finish && text.empty() ? Z_FINISH : Z_NO_FLUSH;
            int rc = Z_OK;
            do {
                if (m_deflated.empty() || m_deflated.back().size() == kBlockBytes) {
                    m_deflated.emplace_back();
                    m_deflated.back().reserve(kBlockBytes);
                }
                std::string& block = m_deflated.back();
                const std::size_t at = block.size();
                // Opened to full length for zlib to write into, then cut to what it wrote. With
                // 1,048,000 bytes in the block avail_out is 576; if deflate leaves 100 of them
                // unused, the block ends at 1,048,476.
                block.resize(kBlockBytes);
                z.next_out = reinterpret_cast<Bytef*>(block.data() + at);
                z.avail_out = static_cast<uInt>(kBlockBytes - at);
                rc = deflate(&z, flush);
                block.resize(kBlockBytes - z.avail_out);
                // Z_BUF_ERROR is let through: it means only that no progress was possible, as for
                // an empty Append.
                if (rc == Z_STREAM_ERROR) {
                    m_error = "the body cannot be deflated";
                    return E_FAIL;
                }
                // More output may be pending while the block filled up.
            } while (z.avail_in > 0 || z.avail_out == 0 ||
                     (flush == Z_FINISH && rc != Z_STREAM_END));
        } while (!text.empty());
    } catch (...) {
        m_error = "the body cannot be held (out of memory)";
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT KORDeflatedBodySource::Append(std::string_view text) {
    const HRESULT hr = Deflate(text, false);
    if (SUCCEEDED(hr)) {
        m_size += static_cast<std::int64_t>(text.size());
    }
    return hr;
}

HRESULT KORDeflatedBodySource::Finish() {
    const HRESULT hr = Deflate({}, true);
    if (FAILED(hr)) {
        return hr;
    }
    m_finished = true;
    // The compressor's memory is released before sending starts; clearing deflating keeps the
    // destructor from ending the stream twice.
    deflateEnd(&m_streams->deflate);
    m_streams->deflating = false;
    if (!m_deflated.empty()) {
        m_deflated.back().shrink_to_fit();
    }
    Rewind();
    return S_OK;
}

void KORDeflatedBodySource::Rewind() {
    m_read = 0;
    if (!m_finished || !m_error.empty()) {
        return;
    }
    z_stream& z = m_streams->inflate;
    // The first pass creates the inflate state and later ones reuse it.
    const int rc = m_streams->inflating ? inflateReset(&z) : inflateInit(&z);
    if (rc != Z_OK) {
        m_error = "the body cannot be inflated";
        return;
    }
    m_streams->inflating = true;
    m_block = 0;
    z.next_in = nullptr;
    z.avail_in = 0;
}

std::size_t KORDeflatedBodySource::Read(char* buffer, std::size_t size) {
    if (!m_finished) {
        if (m_error.empty()) {
            m_error = "the body was read before it was finished";
        }
        return Failed;
    }
    if (!m_error.empty() || !m_streams->inflating) {
        return Failed;
    }
    if (m_read == m_size || size == 0) {
        return 0;
    }
    z_stream& z = m_streams->inflate;
    // Capped by the buffer, the bytes left and zlib's 32-bit count: with 5,000 bytes left, a
    // 16,384-byte buffer asks for 5,000.
    const std::size_t want = std::min<std::size_t>(
        {size, static_cast<std::size_t>(m_size - m_read), std::numeric_limits<uInt>::max()});
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = static_cast<uInt>(want);
    while (z.avail_out > 0) {
        // The stream keeps its place within a block between calls, so another block is loaded only
        // when the current one is used up.
        if (z.avail_in == 0 && m_block < m_deflated.size()) {
            std::string& block = m_deflated[m_block++];
            z.next_in = reinterpret_cast<Bytef*>(block.data());
            z.avail_in = static_cast<uInt>(block.size());
        }
        const int rc = inflate(&z, Z_NO_FLUSH);
        if (rc == Z_STREAM_END) {
            break;
        }
        if (rc != Z_OK) {
            m_error = "the body cannot be inflated";
            return Failed;
        }
    }
    const std::size_t got = want - z.avail_out;
    // Returning 0 here would look like the normal end of the body, so a stream that stops early is
    // reported as a failure.
    if (got == 0) {
        m_error = "the body ended before its size";
        return Failed;
    }
    m_read += static_cast<std::int64_t>(got);
    return got;
}
