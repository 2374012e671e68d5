// The commit body made while it is sent: the same bytes as the whole text written at once,
// however it is read, for every shape of tickets and records.
#include "checkin/TAVXPLMCSACommitBody.h"

#include "host/KORIXMLDOMDocumentBuilder.h"
#include "host/TAVPLMCSATicketFactory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The body written in one pass, as the commit wrote it before it was made piece by piece.
std::string WholeText(const TAVXPLMCSATicketInfo_var& info, const TAVXPLMCSARecordMap& records) {
    // Groups the tickets by location in first-seen order, which is the order of the keys in the
    // expected text. Tickets of SIMFCS, OTHER, SIMFCS give two groups: SIMFCS with the first and
    // third ticket, OTHER with the second.
    std::vector<std::pair<KORUnicodeString, std::vector<TAVXIPLMCSATicket_var>>> byLocation;
    for (const TAVXIPLMCSATicket_var& ticket : info->GetTickets()) {
        bool added = false;
        for (auto& [location, tickets] : byLocation) {
            if (location == ticket->GetLocationName()) {
                tickets.push_back(ticket);
                added = true;
            }
        }
        if (!added) {
            byLocation.push_back({ticket->GetLocationName(), {ticket}});
        }
    }
    std::string body;
    KOROmxJsonTextWriter json(body);
    const auto field = [&json](std::string_view key, std::string_view value) {
        json.Key(key);
        json.String(value);
    };
    json.StartObject();
    json.Key("input");
    json.StartArray();
    json.StartObject();
    json.Key("KEY_LOCATIONTOOBJINFO");
    json.StartObject();
    for (const auto& [location, tickets] : byLocation) {
        json.Key(location.view());
        // The outer array holds one array with the record objects of all tickets of the location,
        // then one array per ticket. Two tickets at one location therefore give three inner
        // arrays.
        json.StartArray();
        json.StartArray();
        for (const TAVXIPLMCSATicket_var& ticket : tickets) {
            for (const KORUnicodeString& cadid : ticket->GetCadIdList()) {
                // A cadid without a record still gets an object, an empty one, so the array has as
                // many objects as the tickets have cadids.
                const TAVXPLMCSACommitRecord* record = records.Lookup(cadid);
                json.StartObject();
                if (record) {
                    const TAVXPLMCSACADObject* o = record->object;
                    const TAVXPLMCSACheckinServerObject* s = record->server;
                    // A missing server or object gives empty strings; the keys are written all the
                    // same, so only the values differ between records.
                    field("QVTYPE", s ? s->type.view() : "");
                    field("CVID", s ? s->phid.view() : "");
                    field("STORE", "STORE");
                    field("FILENAME", o ? o->GetStoredName() : "");
                    field("QVFILENAME", o ? o->GetStoredName() : "");
                    field("FILENAMEWITHPATH", o ? o->GetWirePath().view() : "");
                    field("HASHCODE", o ? o->GetHashCode() : "");
                    field("CADID", cadid.view());
                    field("CADTYPE", o ? o->GetType() : "");
                    // This key appears only when the flag is set. A false flag leaves the key out
                    // instead of writing another value.
                    if (record->saveWithoutVisu) {
                        field("SAVEWITHOUTVISU", "TRUE");
                    }
                }
                json.EndObject();
            }
        }
        json.EndArray();
        for (const TAVXIPLMCSATicket_var& ticket : tickets) {
            json.StartArray();
            const KORUnicodeString text = ticket->GetUploadText();
            std::string_view upload = text.view();
            // Drops the line ends in front of the upload text: "\r\n\n{" loses three characters.
            // For a text that is empty or all line ends the search gives npos, and the minimum
            // caps it at the size, since removing more than the view holds is undefined.
            upload.remove_prefix(std::min(upload.size(), upload.find_first_not_of("\r\n")));
            json.String(upload);
            json.String(location.view());
            json.StartObject();
            for (const auto& [cadid, value] : ticket->GetCadIdTextMap()) {
                field(cadid.view(), value.view());
            }
            json.EndObject();
            json.EndArray();
        }
        json.EndArray();
    }
    json.EndObject();
    json.EndObject();
    json.EndArray();
    json.EndObject();
    EXPECT_EQ(json.Finish(), S_OK);
    return body;
}

// Rewinds first, so one body can be read again and again with other piece sizes. On failure the
// bytes read so far are returned and failed is set.
std::string ReadInPieces(TAVXPLMCSACommitBody& body, std::size_t piece, bool& failed) {
    std::string out;
    std::string buffer(piece, '\0');
    failed = false;
    body.Rewind();
    for (;;) {
        const std::size_t n = body.Read(buffer.data(), piece);
        // Failed is a marker in the same type as the byte count, so it must be tested before n is
        // used as a length.
        if (n == KORHttpBodySource::Failed) {
            failed = true;
            return out;
        }
        if (n == 0) {
            return out;
        }
        out.append(buffer, 0, n);
    }
}

// One shape of a commit: tickets of locations, each with its cadids; the objects of the request.
struct Shape {
    // Becomes the last part of the test's name, so it must be unique and made of letters, digits
    // and underscores.
    const char* name;
    std::vector<std::pair<std::string, int>> tickets; // location, number of cadids
    bool recordEvery = true;                          // every cadid has a record
    bool oddTexts = false; // names and texts that need escapes or are not UTF-8
};

// Build makes the tickets, the request's objects, the server objects and the records for one
// shape. The records hold plain pointers to the objects and to what the server map's lookup
// returns, so neither may be changed or destroyed while the records are in use.
class CommitBodyTest : public ::testing::TestWithParam<Shape> {
protected:
    void Build(const Shape& shape) {
        info = TAVXPLMCSATicketInfo_var(new TAVXPLMCSATicketInfo());
        // Holds a quote, a backslash, a two-byte UTF-8 character, the byte FF, which is never
        // valid in UTF-8, and a tab.
        const std::string odd = shape.oddTexts ? "q\"u\\o\xC3\xA9\xFF\t" : "";
        std::string xml = "<request workingdirectory=\"/work/dir\"><cadobjectlist>";
        int n = 0;
        for (const auto& [location, count] : shape.tickets) {
            TAVXIPLMCSATicket_var ticket;
            ASSERT_EQ(S_OK, TAVPLMCSATicketFactory::CreateTicketObject("TAVXPLMCSATicket", ticket));
            KORStringList cadids;
            KORStringDictionary md5s;
            // n runs on over all tickets, so no cadid comes twice: counts of 3, 2 and 4 give C0 to
            // C2, C3 and C4, and C5 to C8.
            for (int i = 0; i < count; ++i, ++n) {
                const std::string cadid = "C" + std::to_string(n);
                cadids.Append(cadid);
                md5s.Insert(cadid, "d41d8cd98f00b204e9800998ecf8427" + std::to_string(n % 10));
                // Quote and ampersand are written as entities here because the name stands inside
                // an XML attribute. The invalid byte stays out of the request and comes in only
                // through the ticket and server texts.
                xml += "<cadobject cadid=\"" + cadid + "\" type=\"part\" filename=\"f" +
                       std::to_string(n) + (shape.oddTexts ? "&amp;&quot;\xC3\xA9" : "") +
                       ".prt\" dirname=\"/work/dir/sub\" hashcode=\"" + std::to_string(n * 7919) +
                       "\"/>";
            }
            // The suffix is the same for every ticket of the shape, so equal locations stay equal
            // and are still grouped.
            ticket->SetLocationName(location + odd);
            ticket->SetCadIdList(cadids);
            ticket->SetCadIdTextMap(md5s);
            // The leading line ends are there to be stripped, as WholeText does.
            ticket->SetUploadText("\r\n\n{\"__fcs__jobReceipt\":\"R-" + location + odd + "\"}");
            info->AddTicket(ticket);
        }
        xml += "</cadobjectlist></request>";
        KORIXMLDOMDocumentBuilder builder;
        ASSERT_EQ(S_OK, builder.Parse(xml, document));
        ASSERT_EQ(S_OK, objects.Read(document.GetDocumentElement()));
        servers = TAVXPLMCSAServerObjectMap();
        for (const TAVXPLMCSACADObject& object : objects) {
            servers.Insert(
                object.GetCadid(),
                {KORUnicodeString("PH-" + std::string(object.GetCadid()) + odd), "CAD Part"});
        }
        records = TAVXPLMCSARecordMap();
        int i = 0;
        for (const TAVXPLMCSACADObject& object : objects) {
            // The increment is reached only when recordEvery is false. Then objects 1, 4 and 7 get
            // no record, and the tests below see i already raised: object 3 (i = 4) has no object
            // pointer, object 5 (i = 6) no server. With recordEvery true i stays 0, so every
            // record gets its object and the visu flag.
            if (!shape.recordEvery && i++ % 3 == 1) {
                continue; // no record: an empty object
            }
            TAVXPLMCSACommitRecord record;
            record.object = i % 5 == 4 ? nullptr : &object;
            record.server = i % 7 == 6 ? nullptr : servers.Lookup(object.GetCadid());
            record.saveWithoutVisu = i % 2 == 0;
            records.Insert(object.GetCadid(), record);
        }
    }

    TAVXPLMCSATicketInfo_var info;
    KORIDOMDocument document;
    TAVXPLMCSACADObjectList objects;
    TAVXPLMCSAServerObjectMap servers;
    TAVXPLMCSARecordMap records;
};

// Prepare comes before size, text and reading. The size is checked before a byte is read, and a
// piece of one byte cuts through every key, escape and multi-byte character.
TEST_P(CommitBodyTest, IsTheWholeTextHoweverItIsRead) {
    Build(GetParam());
    const std::string whole = WholeText(info, records);
    TAVXPLMCSACommitBody body(info, records);
    ASSERT_EQ(S_OK, body.Prepare());
    EXPECT_EQ(body.GetSize(), static_cast<std::int64_t>(whole.size()));
    std::string text;
    ASSERT_EQ(S_OK, body.GetText(text));
    EXPECT_EQ(text, whole);
    for (const std::size_t piece : {1u, 13u, 4096u, 100000u, 4000000u}) {
        SCOPED_TRACE(piece);
        bool failed = false;
        // Compared inside EXPECT_TRUE so that a mismatch does not print both texts, which can
        // cover 7500 records.
        EXPECT_TRUE(ReadInPieces(body, piece, failed) == whole);
        EXPECT_FALSE(failed);
    }
    // Cut off part-way and sent again: made again from its first byte.
    char buffer[1000];
    ASSERT_NE(body.Read(buffer, sizeof buffer), KORHttpBodySource::Failed);
    bool failed = false;
    EXPECT_TRUE(ReadInPieces(body, 777, failed) == whole);
}

// The third value of a shape is recordEvery and the fourth oddTexts, so only
// TwoLocationsSharedByTickets and OddTexts have cadids without a record.
INSTANTIATE_TEST_SUITE_P(
    Shapes, CommitBodyTest,
    ::testing::Values(
        Shape{"NoTickets", {}}, Shape{"OneTicketOneFile", {{"SIMFCS", 1}}},
        Shape{"OneTicketNoFiles", {{"SIMFCS", 0}}},
        Shape{"TwoLocationsSharedByTickets", {{"SIMFCS", 3}, {"OTHER", 2}, {"SIMFCS", 4}}, false},
        Shape{"OddTexts", {{"SIMFCS", 5}, {"OTHER", 5}}, false, true},
        Shape{"ManyRecordsAcrossPieces", {{"SIMFCS", 2500}, {"OTHER", 2500}, {"SIMFCS", 2500}}}),
    [](const ::testing::TestParamInfo<Shape>& info) { return std::string(info.param.name); });

// Compares with a text written by hand, so a mistake made alike in WholeText and in the body would
// still show. The default record gives empty values and no SAVEWITHOUTVISU key.
TEST(CommitBodyText, IsTheCommitsJson) {
    TAVXPLMCSATicketInfo_var info(new TAVXPLMCSATicketInfo());
    TAVXIPLMCSATicket_var ticket;
    ASSERT_EQ(S_OK, TAVPLMCSATicketFactory::CreateTicketObject("TAVXPLMCSATicket", ticket));
    ticket->SetLocationName("SIMFCS");
    ticket->SetCadIdList(KORStringList({"C1"}));
    KORStringDictionary md5s;
    md5s.Insert("C1", "abc");
    ticket->SetCadIdTextMap(md5s);
    ticket->SetUploadText("\n{\"r\":1}");
    info->AddTicket(ticket);
    TAVXPLMCSARecordMap records;
    records.Insert("C1", TAVXPLMCSACommitRecord{});
    TAVXPLMCSACommitBody body(info, records);
    ASSERT_EQ(S_OK, body.Prepare());
    std::string text;
    ASSERT_EQ(S_OK, body.GetText(text));
    EXPECT_EQ(text, "{\"input\":[{\"KEY_LOCATIONTOOBJINFO\":{\"SIMFCS\":[[{\"QVTYPE\":\"\","
                    "\"CVID\":\"\",\"STORE\":\"STORE\",\"FILENAME\":\"\",\"QVFILENAME\":\"\","
                    "\"FILENAMEWITHPATH\":\"\",\"HASHCODE\":\"\",\"CADID\":\"C1\",\"CADTYPE\":"
                    "\"\"}],[\"{\\\"r\\\":1}\",\"SIMFCS\",{\"C1\":\"abc\"}]]}}]}");
}

} // namespace
