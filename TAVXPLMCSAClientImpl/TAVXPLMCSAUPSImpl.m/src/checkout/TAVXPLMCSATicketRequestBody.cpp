/*
 * Produces the JSON text in pieces through a small state machine: NextPiece opens the array,
 * writes one table entry per step and closes the text. The stage, the entry index and the writer
 * carry the position from one call to the next, and Restart resets all three together. Prepare
 * comes first, and a write failure is remembered in m_failure for later calls.
 */
#include "checkout/TAVXPLMCSATicketRequestBody.h"

#include "host/TAVXPLMCSACADFileLocator.h"

HRESULT TAVXPLMCSATicketRequestBody::Prepare() {
    // Measured by writing it once.
    m_failure = S_OK;
    // The failure is cleared before measuring because NextPiece returns a stored failure at once,
    // without writing.
    return Measure();
}

HRESULT TAVXPLMCSATicketRequestBody::GetText(std::string& text) {
    return ReadAll(text);
}

// A fresh writer is needed because the old one may have stopped inside the open array. m_failure
// is kept: only Prepare clears it.
void TAVXPLMCSATicketRequestBody::Restart() {
    m_writer = std::make_unique<KOROmxJsonTextWriter>(Piece());
    m_stage = Stage::Start;
    m_next = 0;
}

std::string TAVXPLMCSATicketRequestBody::GetError() const {
    return FAILED(m_failure) ? "the ticket request could not be written" : std::string();
}

void TAVXPLMCSATicketRequestBody::WriteObject(const KORUnicodeString& cadid,
                                              const KORIDOMElement& object) {
    KOROmxJsonTextWriter& json = *m_writer;
    const auto field = [&json](std::string_view key, std::string_view value) {
        json.Key(key);
        json.String(value);
    };
    const TAVXPLMCSACADFileLocator::Location location = TAVXPLMCSACADFileLocator::Locate(object);
    const std::string_view phid = object.GetAttributeView("phid");
    // File sizes are keyed by phid, not by the cadid that keys the table.
    const TAVXPLMCSAFileSize* size = m_sizes.Lookup(KORUnicodeString(phid));
    json.StartObject();
    field("cadid", cadid.view());
    field("cvId", phid);
    field("cadType", object.GetAttributeView("type"));
    field("bustype", object.GetAttributeView("bustype"));
    field("filename", location.localName.view());
    field("dirname", location.localFolder.view());
    field("streamKind", object.GetAttributeView("streamkind"));
    field("cadorigin", object.HasAttribute("cadorigin") ? object.GetAttributeView("cadorigin")
                                                        : std::string_view("UNDETERMINED"));
    json.Key("fileSizeInBytes");
    if (size) {
        json.String(size->GetAuthFileSize().view());
    } else {
        json.String(std::string_view());
    }
    json.EndObject();
}

HRESULT TAVXPLMCSATicketRequestBody::NextPiece() {
    if (FAILED(m_failure)) {
        return m_failure;
    }
    KOROmxJsonTextWriter& json = *m_writer;
    // The size is checked between steps, so a piece can pass kPieceBytes by as much as one whole
    // object.
    while (Piece().size() < kPieceBytes && m_stage != Stage::Done) {
        switch (m_stage) {
        case Stage::Start:
            json.StartObject();
            json.Key("input");
            json.StartArray();
            m_stage = Stage::Objects;
            break;
        case Stage::Objects: {
            // An empty table gets here with 0 == 0 right after Start and gives {"input":[]}.
            if (m_next == m_table.Size()) {
                json.EndArray();
                json.EndObject();
                m_failure = json.Finish();
                m_stage = Stage::Done;
                break;
            }
            // The index moves on before the cadid is checked, so a skipped entry is not visited
            // again.
            const auto& [cadid, object] =
                *(m_table.begin() + static_cast<std::ptrdiff_t>(m_next++));
            if (!cadid.IsEmpty()) {
                WriteObject(cadid, object);
            }
            break;
        }
        case Stage::Done:
            break;
        }
    }
    return m_failure;
}
