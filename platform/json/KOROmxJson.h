// The JSON reader and writer of the host: text to document and back.
//
// Including this header brings the whole JSON layer: KOROmxJsonValue, KOROmxJsonObject,
// KOROmxJsonArray and KOROmxJsonWriter.
#pragma once

#include "core/KORResult.h"
#include "core/KORUnicodeString.h"
#include "json/KOROmxJsonValue.h"
#include "json/KOROmxJsonWriter.h"

#include <cstddef>
#include <string_view>
#include <vector>

class KOROmxJson {
public:
    // Longest text Parse accepts, in bytes.
    static constexpr std::size_t MaxTextSize = std::size_t{64} << 20;
    // Deepest nesting of objects and arrays Parse accepts.
    static constexpr std::size_t MaxDepth = 512;

    // Parses UTF-8 JSON text (RFC 8259, no comments) into a new document and hands out its root.
    // S_OK; E_INVALIDARG when the text is longer than MaxTextSize or nests deeper than MaxDepth;
    // E_FAIL when it is no valid JSON; E_OUTOFMEMORY. On failure `out` is left as it was.
    static HRESULT Parse(const KORUnicodeString& text, KOROmxJsonValue& out);
    // The same, except that an array that is the value of one of the counted keys (in any
    // object) keeps only its length: its elements are null. For a large answer whose lists
    // under some keys are only counted.
    static HRESULT Parse(const KORUnicodeString& text,
                         const std::vector<std::string_view>& countedKeys, KOROmxJsonValue& out);

    // Writes the node and everything below it: compact, or indented by four blanks when pretty.
    // Members keep their insertion order; bytes that are no UTF-8 are written as U+FFFD.
    // S_OK; E_INVALIDARG when the value refers to nothing; E_OUTOFMEMORY.
    static HRESULT Serialize(const KOROmxJsonValue& value, KORUnicodeString& out,
                             bool pretty = false);
};
