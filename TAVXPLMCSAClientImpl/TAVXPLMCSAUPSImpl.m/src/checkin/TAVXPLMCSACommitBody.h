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
#include "host/KORHttpBodySource.h"
#include "host/KOROmxJsonTextWriter.h"

#include <memory>
#include <string>
#include <vector>

class TAVXPLMCSACommitBody : public KORHttpBodySource {
public:
    TAVXPLMCSACommitBody(TAVXPLMCSATicketInfo_var ticketInfo, const TAVXPLMCSARecordMap& records)
        : m_ticketInfo(std::move(ticketInfo)), m_records(records) {}

    HRESULT Prepare();
    // The whole text at once.
    HRESULT GetText(std::string& text);

    std::int64_t GetSize() const override { return m_size; }
    void Rewind() override;
    std::size_t Read(char* buffer, std::size_t size) override;
    std::string GetError() const override;

private:
    enum class Stage { Start, Location, Records, Uploads, End, Done };
    struct Location {
        KORUnicodeString name;
        std::vector<TAVXIPLMCSATicket_var> tickets;
    };

    // Writes the next piece of the text into m_piece (empty at the end).
    HRESULT Next();
    void WriteRecord(const KORUnicodeString& cadid);

    TAVXPLMCSATicketInfo_var m_ticketInfo;
    const TAVXPLMCSARecordMap& m_records;
    std::vector<Location> m_locations;
    std::int64_t m_size = 0;
    HRESULT m_failure = S_OK;

    // Where the reading is.
    std::string m_piece;
    std::size_t m_offset = 0;
    std::unique_ptr<KOROmxJsonTextWriter> m_writer;
    Stage m_stage = Stage::Start;
    std::size_t m_location = 0;
    std::size_t m_ticket = 0;
    std::size_t m_item = 0;
    KORStringList m_cadids; // of the ticket whose records are written
};
