// Builds one JSON text step by step, for request bodies such as {"input":[{...}]}:
//
//     KOROmxJsonWriter writer;
//     writer.StartObject();
//     writer.Key("input");
//     writer.StartArray();
//     writer.StartObject();
//     writer.Key("cadid");
//     writer.String(cadId);
//     writer.EndObject();
//     writer.EndArray();
//     writer.EndObject();
//     writer.GetText(body);
//
// Value() writes a whole node (a deep copy), so wrapping an existing value is Value(v) alone.
// The first misuse (a value in an object without a key, a key outside an object, an end that
// does not match, a second document) sticks: it is returned by that call, by every later call
// and by GetText, so a caller may check only the last result.
#pragma once

#include "core/KORResult.h"
#include "core/KORUnicodeString.h"
#include "json/KOROmxJsonValue.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class KOROmxJsonWriter {
public:
    KOROmxJsonWriter() = default;

    HRESULT StartObject();
    HRESULT EndObject();
    HRESULT StartArray();
    HRESULT EndArray();
    // The name of the next member; only directly inside an object.
    HRESULT Key(std::string_view key);
    HRESULT String(const KORUnicodeString& text);
    HRESULT Int64(std::int64_t number);
    HRESULT Bool(bool flag);
    HRESULT Null();
    // A deep copy of the value; E_INVALIDARG when it refers to nothing.
    HRESULT Value(const KOROmxJsonValue& value);

    // True once one complete document has been written.
    bool IsComplete() const;
    // The text of the complete document (KOROmxJson::Serialize); E_FAIL while it is incomplete,
    // or the first misuse.
    HRESULT GetText(KORUnicodeString& out, bool pretty = false) const;
    // The complete document; a handle to nothing while it is incomplete.
    KOROmxJsonValue GetValue() const;
    // Starts over with nothing written.
    void Reset();

private:
    HRESULT Put(nlohmann::ordered_json&& value, bool opens);
    HRESULT Close(bool object);
    HRESULT Fail(HRESULT failure);

    std::shared_ptr<KOROmxJsonDocument> m_document;
    // The open containers, outermost first. Only the innermost one ever grows, so the pointers
    // to it and to its ancestors stay valid.
    std::vector<nlohmann::ordered_json*> m_open;
    std::string m_key;
    bool m_hasKey = false;
    HRESULT m_failure = S_OK;
};
