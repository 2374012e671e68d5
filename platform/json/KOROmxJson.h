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
#include <functional>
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

    // Reads the text once without building its document, and hands each value found under the
    // path to visit, as a document of its own, with its key (empty for an element of an array)
    // and its place: the position (from 1, as KOROmxJsonArray::Get counts) of the value each
    // step stepped into, among the elements or members of its container. For a large text of
    // which only a few values of each entry are read: the memory is that of one entry, not of
    // the whole tree. The path's steps lead from the root: a key steps into that member of an
    // object, "[]" into every element of an array, "*" into every member of an object; a value
    // of another type than its step walks is passed over. A key repeated in an object is
    // walked each time. A visit that fails stops the reading with its result.
    // S_OK; S_FALSE when the first step finds no value that the next step walks (the text does
    // not have the path's shape at its root); E_INVALIDARG, E_FAIL and E_OUTOFMEMORY as Parse,
    // found before or after values were visited.
    using Visit = std::function<HRESULT(std::string_view key, const KOROmxJsonValue& value,
                                        const std::vector<std::size_t>& place)>;
    static HRESULT ParseEach(const KORUnicodeString& text,
                             const std::vector<std::string_view>& path, const Visit& visit);

    // Writes the node and everything below it: compact, or indented by four blanks when pretty.
    // Members keep their insertion order; bytes that are no UTF-8 are written as U+FFFD.
    // S_OK; E_INVALIDARG when the value refers to nothing; E_OUTOFMEMORY.
    static HRESULT Serialize(const KOROmxJsonValue& value, KORUnicodeString& out,
                             bool pretty = false);
};
