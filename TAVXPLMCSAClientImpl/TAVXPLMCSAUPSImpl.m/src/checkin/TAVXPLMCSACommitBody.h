// The body of the check-in's commit, made piece by piece (a commit of a hundred thousand
// records) instead of held as one text: the check-in reads it once, into a deflated copy that
// is sent, so that what it is made of can go before the commit is sent:
//   {"input":[{"KEY_LOCATIONTOOBJINFO":{location:[[record...],[upload entry]...],...}}]}
// Tickets of one location share one member: all their records first (one per cadid a ticket
// carries, in ticket and list order), then one upload entry per ticket ([upload text, location,
// {cadid: md5...}]), so no ticket is dropped. Every key of an object is written once.
//
// Contract:
// - Prepare groups the tickets and measures the text (GetSize); it fails when the text cannot
//   be written. Read and Rewind follow KORHttpBodySource; GetText gives the whole text.
// - The ticket information, the records and what they point at stay alive and unchanged from
//   Prepare until the body is no longer read. Not thread-safe.
#pragma once

#include "checkin/TAVXPLMCSACheckinRequest.h"
#include "host/KOROmxJsonTextWriter.h"
#include "host/KORPiecedBodySource.h"

#include <memory>
#include <string>
#include <vector>

class TAVXPLMCSACommitBody : public KORPiecedBodySource {
public:
    TAVXPLMCSACommitBody(TAVXPLMCSATicketInfo_var ticketInfo, const TAVXPLMCSARecordMap& records)
        : m_ticketInfo(std::move(ticketInfo)), m_records(records) {}

    HRESULT Prepare();
    // The whole text at once.
    HRESULT GetText(std::string& text);

    std::string GetError() const override;

private:
    enum class Stage { Start, Location, Records, Uploads, End, Done };
    struct Location {
        KORUnicodeString name;
        std::vector<TAVXIPLMCSATicket_var> tickets;
    };

    // Writes the next piece of the text into Piece() (nothing at the end).
    HRESULT NextPiece() override;
    void Restart() override;
    void WriteRecord(const KORUnicodeString& cadid);

    TAVXPLMCSATicketInfo_var m_ticketInfo;
    const TAVXPLMCSARecordMap& m_records;
    std::vector<Location> m_locations;
    HRESULT m_failure = S_OK;

    // Where the reading is.
    std::unique_ptr<KOROmxJsonTextWriter> m_writer;
    Stage m_stage = Stage::Start;
    std::size_t m_location = 0;
    std::size_t m_ticket = 0;
    std::size_t m_item = 0;
    KORStringList m_cadids; // of the ticket whose records are written
};
