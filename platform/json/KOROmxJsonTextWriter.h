// Writes one JSON text as it goes, without building the value first: for large request bodies
// (a commit of many thousand records) whose value would cost several times the text.
//
//     std::string body;
//     KOROmxJsonTextWriter writer(body);
//     writer.StartObject();
//     writer.Key("input");
//     writer.String(text);
//     writer.EndObject();
//     writer.Finish();
//
// Contract:
// - The text is byte for byte what KOROmxJson::Serialize gives for the same value (compact,
//   strings as it escapes them, invalid UTF-8 replaced by U+FFFD).
// - Keys are written as given: unlike KOROmxJsonObject::Set, a key given twice in one object
//   is written twice, so callers give each key of an object once.
// - The first misuse (a value in an object without a key, a key outside an object, an end that
//   does not match, a second document) sticks: it is returned by that call, by every later
//   call and by Finish, and the text is then left incomplete.
// - Finish is S_OK once exactly one complete document has been written.
#pragma once

#include "core/KORResult.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class KOROmxJsonTextWriter {
public:
    // Appends to out, which must outlive the writer.
    explicit KOROmxJsonTextWriter(std::string& out) : m_out(out) {}

    HRESULT StartObject();
    HRESULT EndObject();
    HRESULT StartArray();
    HRESULT EndArray();
    // The name of the next member; only directly inside an object.
    HRESULT Key(std::string_view key);
    HRESULT String(std::string_view text);
    HRESULT Int64(std::int64_t number);

    // S_OK when one complete document was written; the first misuse otherwise.
    HRESULT Finish() const;

    // Appends text as a JSON string, quotes included, as KOROmxJson::Serialize writes it.
    static void AppendString(std::string& out, std::string_view text);

private:
    // Before a value: the comma, and the check that a value may come here.
    HRESULT BeforeValue();
    HRESULT Start(bool object);
    HRESULT Close(bool object);
    HRESULT Fail(HRESULT failure);

    struct Open {
        bool object;
        bool empty;
    };
    std::string& m_out;
    std::vector<Open> m_open;
    bool m_hasKey = false;
    bool m_done = false;
    HRESULT m_failure = S_OK;
};
