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
#include "host/KORHttpBodySource.h"
#include "host/KOROmxJsonTextWriter.h"

#include <memory>
#include <string>

class TAVXPLMCSATicketRequestBody : public KORHttpBodySource {
public:
    TAVXPLMCSATicketRequestBody(const TAVXPLMCSAIdToXmlNodeMap& table,
                                const TAVXPLMCSAFileSizeMap& sizes)
        : m_table(table), m_sizes(sizes) {}

    HRESULT Prepare();
    // The whole text at once.
    HRESULT GetText(std::string& text);

    std::int64_t GetSize() const override { return m_size; }
    void Rewind() override;
    std::size_t Read(char* buffer, std::size_t size) override;
    std::string GetError() const override;

private:
    enum class Stage { Start, Objects, Done };

    // Writes the next piece of the text into m_piece (empty at the end).
    HRESULT Next();
    void WriteObject(const KORUnicodeString& cadid, const KORIDOMElement& object);

    const TAVXPLMCSAIdToXmlNodeMap& m_table;
    const TAVXPLMCSAFileSizeMap& m_sizes;
    std::int64_t m_size = 0;
    HRESULT m_failure = S_OK;

    // Where the reading is.
    std::string m_piece;
    std::size_t m_offset = 0;
    std::unique_ptr<KOROmxJsonTextWriter> m_writer;
    Stage m_stage = Stage::Start;
    std::size_t m_next = 0; // the table's entry written next
};
