// Parses arbitrary bytes; every accepted document is walked through each view and accessor,
// written compact and indented, and read back: both texts must parse, and writing the re-read
// document must give the same compact text again. The reader must agree with nlohmann's own
// document reader: the same texts accepted and the same documents built. Reading along a path
// (ParseEach) accepts the same texts and visits the values the document holds there.
#include "json/KOROmxJson.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

void Check(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

std::size_t Walk(const KOROmxJsonValue& value) {
    std::size_t nodes = 1;
    (void)value.GetString();
    (void)value.GetInt64();
    (void)value.GetBool();
    const int kinds = value.IsNull() + value.IsObject() + value.IsArray() + value.IsString() +
                      value.IsNumber() + value.IsBool();
    Check(kinds == 1);
    if (const KOROmxJsonObject object = value.ToObject(); object.IsValid()) {
        const KORStringList keys = object.Keys();
        Check(keys.Size() == object.Size());
        std::size_t index = 0;
        for (const auto& member : object) {
            Check(member.key == keys.Get(index).view());
            Check(object.Has(member.key));
            Check(object.Get(member.key).IsSameNode(member.value));
            nodes += Walk(member.value);
            ++index;
        }
        Check(index == object.Size());
        Check(!object.Get(std::string_view("\xFF", 1)).IsValid());
    }
    if (const KOROmxJsonArray array = value.ToArray(); array.IsValid()) {
        Check(!array.Get(0).IsValid());
        Check(!array.Get(array.Size() + 1).IsValid());
        std::size_t position = 1;
        for (const auto& element : array) {
            Check(array.Get(position).IsSameNode(element));
            nodes += Walk(element);
            ++position;
        }
        Check(position == array.Size() + 1);
    }
    return nodes;
}

// The document with each array under the key "a" or "b" replaced by as many nulls: what a
// parse with those keys counted must read.
void CountArrays(nlohmann::ordered_json& value) {
    if (value.is_object()) {
        for (auto& [key, member] : value.items()) {
            if ((key == "a" || key == "b") && member.is_array()) {
                nlohmann::ordered_json nulls = nlohmann::ordered_json::array();
                for (std::size_t i = 0; i < member.size(); ++i) {
                    nulls.push_back(nullptr);
                }
                member = std::move(nulls);
            } else {
                CountArrays(member);
            }
        }
    } else if (value.is_array()) {
        for (auto& element : value) {
            CountArrays(element);
        }
    }
}

std::string TextOf(const KOROmxJsonValue& value) {
    KORUnicodeString out;
    Check(KOROmxJson::Serialize(value, out) == S_OK);
    return out.str();
}

// The elements of a root array, or the members of a root object (a repeated key visited each
// time, the document keeping its last value), as the document has them.
void CheckParseEach(const KORUnicodeString& text, const KOROmxJsonValue& root) {
    std::vector<std::string> elements;
    Check(SUCCEEDED(KOROmxJson::ParseEach(
        text, {"[]"},
        [&](std::string_view key, const KOROmxJsonValue& value, const std::vector<std::size_t>&) {
            Check(key.empty());
            elements.push_back(TextOf(value));
            return S_OK;
        })));
    const KOROmxJsonArray array = root.ToArray();
    Check(elements.size() == (array.IsValid() ? array.Size() : 0));
    for (std::size_t i = 0; i < elements.size(); ++i) {
        Check(elements[i] == TextOf(array.Get(i + 1)));
    }
    std::map<std::string, std::string> members;
    std::size_t visits = 0;
    const HRESULT hr = KOROmxJson::ParseEach(
        text, {"*"},
        [&](std::string_view key, const KOROmxJsonValue& value, const std::vector<std::size_t>&) {
            members[std::string(key)] = TextOf(value);
            ++visits;
            return S_OK;
        });
    Check(hr == (visits > 0 ? S_OK : S_FALSE));
    const KOROmxJsonObject object = root.ToObject();
    Check(members.size() == (object.IsValid() ? object.Size() : 0));
    for (const auto& member : object) {
        Check(members[std::string(member.key)] == TextOf(member.value));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const KORUnicodeString text(reinterpret_cast<const char*>(data), size);
    KOROmxJsonValue root;
    const HRESULT parsed = KOROmxJson::Parse(text, root);
    const std::string_view view = text.view();
    const nlohmann::ordered_json reference =
        nlohmann::ordered_json::parse(view.begin(), view.end(), nullptr, false);
    if (FAILED(parsed)) {
        Check(!root.IsValid());
        // Texts it refuses for their size, depth or a NUL byte aside, what it cannot read
        // nlohmann cannot either.
        Check(parsed != E_FAIL || view.find('\0') != std::string_view::npos ||
              reference.is_discarded());
        Check(KOROmxJson::ParseEach(text, {"[]"},
                                    [](std::string_view, const KOROmxJsonValue&,
                                       const std::vector<std::size_t>&) { return S_OK; }) ==
              parsed);
        return 0;
    }
    Walk(root);
    CheckParseEach(text, root);

    // With counted keys the same texts are read, and the counted arrays keep their lengths only.
    KOROmxJsonValue counted;
    Check(KOROmxJson::Parse(text, {"a", "b"}, counted) == S_OK);
    KORUnicodeString countedText;
    Check(KOROmxJson::Serialize(counted, countedText) == S_OK);
    nlohmann::ordered_json expected = reference;
    CountArrays(expected);
    Check(expected.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) ==
          countedText.view());

    KORUnicodeString compact;
    KORUnicodeString pretty;
    Check(KOROmxJson::Serialize(root, compact) == S_OK);
    Check(!reference.is_discarded() &&
          reference.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) ==
              compact.view());
    Check(KOROmxJson::Serialize(root, pretty, true) == S_OK);

    KOROmxJsonValue again;
    Check(KOROmxJson::Parse(compact, again) == S_OK);
    KORUnicodeString compactAgain;
    Check(KOROmxJson::Serialize(again, compactAgain) == S_OK);
    Check(compactAgain == compact);

    KOROmxJsonValue fromPretty;
    const HRESULT hr = KOROmxJson::Parse(pretty, fromPretty);
    Check(hr == S_OK || (hr == E_INVALIDARG && pretty.Length() > KOROmxJson::MaxTextSize));
    if (hr == S_OK) {
        KORUnicodeString fromPrettyText;
        Check(KOROmxJson::Serialize(fromPretty, fromPrettyText) == S_OK);
        Check(fromPrettyText == compact);
    }

    // A copy into another document writes the same text, and the child handles outlive the root.
    KOROmxJsonWriter writer;
    Check(writer.Value(root) == S_OK);
    KORUnicodeString written;
    Check(writer.GetText(written) == S_OK);
    Check(written == compact);
    const KOROmxJsonValue first = root.ToArray().Get(1);
    root = KOROmxJsonValue();
    if (first.IsValid()) {
        Walk(first);
    }
    return 0;
}
