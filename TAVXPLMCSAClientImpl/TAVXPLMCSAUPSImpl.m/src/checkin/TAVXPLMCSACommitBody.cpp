/*
 * Writes the commit's JSON as a resumable state machine. Prepare groups the tickets by location
 * and then runs the whole text through once to measure it. Restart puts the position back to the
 * beginning, and each NextPiece call goes on from the stage, location, ticket and item where the
 * last one stopped. The tickets of a location are walked twice, first for their records and then
 * for their upload entries, so the ticket index is reset between the two walks.
 */
#include "checkin/TAVXPLMCSACommitBody.h"

#include <algorithm>

namespace {

// Drops CR and LF at the front only: two line breaks before "abc" give "abc", and a text of
// nothing but line breaks gives an empty view. The result points into the argument's characters,
// which must outlive it.
std::string_view WithoutLeadingLineBreaks(std::string_view text) {
    const std::size_t start = text.find_first_not_of("\r\n");
    return start == std::string_view::npos ? std::string_view() : text.substr(start);
}

} // namespace

HRESULT TAVXPLMCSACommitBody::Prepare() {
    m_locations.clear();
    if (m_ticketInfo) {
        for (const TAVXIPLMCSATicket_var& ticket : m_ticketInfo->GetTickets()) {
            const KORUnicodeString location = ticket->GetLocationName();
            // Locations keep the order of their first ticket: tickets for A, B, A give A with two
            // tickets, then B. This is what lets each location be written as one key.
            const auto same = std::find_if(m_locations.begin(), m_locations.end(),
                                           [&](const Location& l) { return l.name == location; });
            if (same != m_locations.end()) {
                same->tickets.push_back(ticket);
            } else {
                m_locations.push_back({location, {ticket}});
            }
        }
    }
    // Measured by writing it once.
    m_failure = S_OK;
    // The reset has to come before this call, because NextPiece returns a stored failure at once
    // and would write nothing.
    return Measure();
}

HRESULT TAVXPLMCSACommitBody::GetText(std::string& text) {
    return ReadAll(text);
}

// Needs a fresh writer, since the old one may have stopped inside open arrays and objects. A
// stored failure is left alone here; Prepare clears it.
void TAVXPLMCSACommitBody::Restart() {
    m_writer = std::make_unique<KOROmxJsonTextWriter>(Piece());
    m_stage = Stage::Start;
    m_location = 0;
    m_ticket = 0;
    m_item = 0;
    m_cadids = KORStringList();
}

std::string TAVXPLMCSACommitBody::GetError() const {
    return FAILED(m_failure) ? "the commit body could not be written" : std::string();
}

void TAVXPLMCSACommitBody::WriteRecord(const KORUnicodeString& cadid) {
    KOROmxJsonTextWriter& json = *m_writer;
    const auto field = [&json](std::string_view key, std::string_view value) {
        json.Key(key);
        json.String(value);
    };
    // A cadid without a record still yields an empty object, so the array holds one entry per
    // listed cadid.
    const TAVXPLMCSACommitRecord* record = m_records.Lookup(cadid);
    const TAVXPLMCSACADObject* object = record ? record->object : nullptr;
    const TAVXPLMCSACheckinServerObject* server = record ? record->server : nullptr;
    json.StartObject();
    if (record) {
        field("QVTYPE", server ? server->type.view() : std::string_view());
        field("CVID", server ? server->phid.view() : std::string_view());
        field("STORE", "STORE");
        field("FILENAME", object ? object->GetStoredName() : "");
        field("QVFILENAME", object ? object->GetStoredName() : "");
        field("FILENAMEWITHPATH", object ? object->GetWirePath().view() : "");
        field("HASHCODE", object ? object->GetHashCode() : "");
        field("CADID", cadid.view());
        field("CADTYPE", object ? object->GetType() : "");
        if (record->saveWithoutVisu) {
            field("SAVEWITHOUTVISU", "TRUE");
        }
    }
    json.EndObject();
}

HRESULT TAVXPLMCSACommitBody::NextPiece() {
    if (FAILED(m_failure)) {
        return m_failure;
    }
    KOROmxJsonTextWriter& json = *m_writer;
    // The size is tested between steps, so a piece can exceed kPieceBytes by what the last step
    // wrote.
    while (Piece().size() < kPieceBytes && m_stage != Stage::Done) {
        switch (m_stage) {
        case Stage::Start:
            json.StartObject();
            json.Key("input");
            json.StartArray();
            json.StartObject();
            json.Key("KEY_LOCATIONTOOBJINFO");
            json.StartObject();
            m_stage = Stage::Location;
            break;
        case Stage::Location:
            // With no tickets this is true at once, and the body ends with an empty location
            // object.
            if (m_location == m_locations.size()) {
                m_stage = Stage::End;
                break;
            }
            json.Key(m_locations[m_location].name.view());
            json.StartArray();
            // The second array holds the records and is closed at the end of Records; the first is
            // closed when Uploads has run out of tickets.
            json.StartArray();
            m_ticket = 0;
            m_item = 0;
            m_cadids = m_locations[m_location].tickets.empty()
                           ? KORStringList()
                           : m_locations[m_location].tickets[0]->GetCadIdList();
            m_stage = Stage::Records;
            break;
        case Stage::Records: {
            const Location& location = m_locations[m_location];
            if (m_item < m_cadids.Size()) {
                WriteRecord(m_cadids[m_item++]);
                break;
            }
            // Lists [a, b] and [c] give a, b, c in one array; a ticket with an empty list is
            // simply passed over.
            if (++m_ticket < location.tickets.size()) {
                m_cadids = location.tickets[m_ticket]->GetCadIdList();
                m_item = 0;
                break;
            }
            json.EndArray();
            m_cadids = KORStringList();
            m_ticket = 0;
            m_stage = Stage::Uploads;
            break;
        }
        case Stage::Uploads: {
            const Location& location = m_locations[m_location];
            if (m_ticket == location.tickets.size()) {
                json.EndArray();
                ++m_location;
                m_stage = Stage::Location;
                break;
            }
            const TAVXIPLMCSATicket_var& ticket = location.tickets[m_ticket++];
            json.StartArray();
            json.String(WithoutLeadingLineBreaks(ticket->GetUploadText().view()));
            json.String(location.name.view());
            json.StartObject();
            for (const auto& [cadid, value] : ticket->GetCadIdTextMap()) {
                json.Key(cadid.view());
                json.String(value.view());
            }
            json.EndObject();
            json.EndArray();
            break;
        }
        case Stage::End:
            json.EndObject();
            json.EndObject();
            json.EndArray();
            json.EndObject();
            // The writer's result is kept, so a failed text also fails every later read until
            // Prepare runs again.
            m_failure = json.Finish();
            m_stage = Stage::Done;
            break;
        case Stage::Done:
            break;
        }
    }
    return m_failure;
}
