// The body of the check-out's ticket request, made object by object while it is sent instead
// of held as one text (a check-out of a hundred thousand objects):
//   {"input":[{"cadid":..,"cvId":..,"cadType":..,"bustype":..,"filename":..,"dirname":..,
//              "streamKind":..,"cadorigin":..,"fileSizeInBytes":..}...]}
// one object per entry of the table with a cadid, in the table's order; "cadorigin" is
// "UNDETERMINED" when the object has none, "fileSizeInBytes" the size the expand answer gave
// for its phid (empty when it gave none).
//
// Contract:
// - Prepare measures the text (GetSize); it fails when the text cannot be written. Read and
//   Rewind follow KORHttpBodySource; GetText gives the whole text.
// - The table, its elements and the size map stay alive and unchanged from Prepare until the
//   body is no longer read. Not thread-safe.
#pragma once

#include "checkout/TAVXPLMCSAFileSizeCache.h"
#include "checkout/TAVXPLMCSAIdToXmlNodeCache.h"
#include "host/KOROmxJsonTextWriter.h"
#include "host/KORPiecedBodySource.h"

#include <memory>
#include <string>

class TAVXPLMCSATicketRequestBody : public KORPiecedBodySource {
public:
    TAVXPLMCSATicketRequestBody(const TAVXPLMCSAIdToXmlNodeMap& table,
                                const TAVXPLMCSAFileSizeMap& sizes)
        : m_table(table), m_sizes(sizes) {}

    HRESULT Prepare();
    // The whole text at once.
    HRESULT GetText(std::string& text);

    std::string GetError() const override;

private:
    enum class Stage { Start, Objects, Done };

    // Writes the next piece of the text into Piece() (nothing at the end).
    HRESULT NextPiece() override;
    void Restart() override;
    void WriteObject(const KORUnicodeString& cadid, const KORIDOMElement& object);

    const TAVXPLMCSAIdToXmlNodeMap& m_table;
    const TAVXPLMCSAFileSizeMap& m_sizes;
    HRESULT m_failure = S_OK;

    // Where the reading is.
    std::unique_ptr<KOROmxJsonTextWriter> m_writer;
    Stage m_stage = Stage::Start;
    std::size_t m_next = 0; // the table's entry written next
};
