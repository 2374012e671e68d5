// A body source whose text is made piece by piece while it is read, instead of held whole: the
// part every such body shares (measuring, reading across pieces, starting again). A body says
// how to make its next piece and how to start again; this class does the rest.
//
// Contract:
// - Measure makes the whole text once to know its size (GetSize), then rewinds; it fails (and
//   so does every Read after) when a piece cannot be made.
// - NextPiece appends the next piece to Piece() (nothing at the end) and is only called with
//   Piece() empty; Restart starts the text again from its first byte. Read and Rewind follow
//   KORHttpBodySource.
// - A piece much larger than usual (one large entry) gives its room back once read. Not
//   thread-safe.
#pragma once

#include "core/KORResult.h"
#include "net/KORHttpBodySource.h"

#include <cstddef>
#include <cstdint>
#include <string>

class KORPiecedBodySource : public KORHttpBodySource {
public:
    std::int64_t GetSize() const override { return m_size; }
    void Rewind() override;
    std::size_t Read(char* buffer, std::size_t size) override;

protected:
    // Pieces are made up to about this size.
    static constexpr std::size_t kPieceBytes = 32 * 1024;

    HRESULT Measure();
    std::string& Piece() { return m_piece; }

    virtual HRESULT NextPiece() = 0;
    virtual void Restart() = 0;

private:
    std::string m_piece;
    std::size_t m_offset = 0;
    std::int64_t m_size = 0;
};
