/*
 * Serves a generated body through one buffer: NextPiece fills m_piece, Read copies from it at
 * m_offset, and a piece that stays empty marks the end.
 */
#include "net/KORPiecedBodySource.h"

#include <algorithm>
#include <cstring>

HRESULT KORPiecedBodySource::Measure() {
    m_size = 0;
    Rewind();
    std::int64_t size = 0;
    for (;;) {
        const HRESULT hr = NextPiece();
        if (FAILED(hr)) {
            return hr;
        }
        if (m_piece.empty()) {
            break;
        }
        size += static_cast<std::int64_t>(m_piece.size());
        m_piece.clear();
    }
    m_piece.shrink_to_fit();
    // Set only after a complete pass, so a failed measurement leaves the size at 0.
    m_size = size;
    Rewind();
    return S_OK;
}

void KORPiecedBodySource::Rewind() {
    m_piece.clear();
    m_offset = 0;
    Restart();
}

std::size_t KORPiecedBodySource::Read(char* buffer, std::size_t size) {
    std::size_t written = 0;
    while (written < size) {
        if (m_offset == m_piece.size()) {
            m_piece.clear();
            if (m_piece.capacity() > 2 * kPieceBytes) {
                m_piece.shrink_to_fit(); // one large entry's room goes with it
            }
            m_offset = 0;
            if (FAILED(NextPiece())) {
                return Failed;
            }
            if (m_piece.empty()) {
                break; // the end
            }
        }
        // With 10 bytes left in the piece and 4 wanted, 4 are copied and m_offset keeps the other
        // 6 for the next call.
        const std::size_t count = std::min(m_piece.size() - m_offset, size - written);
        std::memcpy(buffer + written, m_piece.data() + m_offset, count);
        m_offset += count;
        written += count;
    }
    return written;
}
