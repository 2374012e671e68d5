#include "json/KOROmxJson.h"
#include "json/KOROmxJsonWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

std::string CompactText(const KOROmxJsonValue& value) {
    KORUnicodeString out;
    EXPECT_EQ(KOROmxJson::Serialize(value, out), S_OK);
    return out.str();
}

KOROmxJsonValue Parsed(const char* text) {
    KOROmxJsonValue value;
    EXPECT_EQ(KOROmxJson::Parse(KORUnicodeString(text), value), S_OK);
    return value;
}

TEST(KOROmxJsonMove, MovesASoleRootAndLeavesAHandleToNothing) {
    KOROmxJsonValue array = KOROmxJsonValue::NewArray();
    KOROmxJsonValue record = Parsed(R"({"a":1,"b":[true]})");
    const KOROmxJsonValue* before = &record;
    ASSERT_EQ(array.ToArray().Append(std::move(record)), S_OK);
    EXPECT_FALSE(before->IsValid());
    EXPECT_EQ(CompactText(array), R"([{"a":1,"b":[true]}])");

    KOROmxJsonValue object = KOROmxJsonValue::NewObject();
    KOROmxJsonValue member = Parsed(R"(["x"])");
    ASSERT_EQ(object.ToObject().Set("m", std::move(member)), S_OK);
    EXPECT_FALSE(member.IsValid()); // NOLINT(bugprone-use-after-move): documented
    EXPECT_EQ(CompactText(object), R"({"m":["x"]})");
}

TEST(KOROmxJsonMove, CopiesWhenTheDocumentIsSharedOrTheValueIsNoRoot) {
    KOROmxJsonValue shared = Parsed(R"({"a":{"b":2}})");
    const KOROmxJsonValue other = shared; // a second handle of the same document
    KOROmxJsonValue array = KOROmxJsonValue::NewArray();
    ASSERT_EQ(array.ToArray().Append(std::move(shared)), S_OK);
    EXPECT_TRUE(shared.IsValid()); // NOLINT(bugprone-use-after-move): copied, kept
    EXPECT_EQ(CompactText(other), R"({"a":{"b":2}})");

    KOROmxJsonValue inner = other.ToObject().Get("a"); // a node inside, not the root
    ASSERT_EQ(array.ToArray().Append(std::move(inner)), S_OK);
    EXPECT_TRUE(inner.IsValid()); // NOLINT(bugprone-use-after-move): copied, kept
    EXPECT_EQ(CompactText(array), R"([{"a":{"b":2}},{"b":2}])");
    EXPECT_EQ(CompactText(other), R"({"a":{"b":2}})");

    // A handle to nothing is refused either way and a handle to nothing as target too.
    EXPECT_EQ(array.ToArray().Append(KOROmxJsonValue()), E_INVALIDARG);
    KOROmxJsonValue fresh = KOROmxJsonValue::NewObject();
    EXPECT_EQ(KOROmxJsonObject().Set("k", std::move(fresh)), E_INVALIDARG);
    EXPECT_TRUE(fresh.IsValid()); // NOLINT(bugprone-use-after-move): refused, kept
}

TEST(KOROmxJsonKeyIndex, LargeObjectFindsEveryKeyAfterReplaceAndRemoveInOrder) {
    KOROmxJsonValue value = KOROmxJsonValue::NewObject();
    KOROmxJsonObject object = value.ToObject();
    constexpr int kKeys = 500;
    for (int i = 0; i < kKeys; ++i) {
        ASSERT_EQ(object.Set("k" + std::to_string(i), i), S_OK);
    }
    // Replacing keeps the place and the size.
    ASSERT_EQ(object.Set("k7", "seven"), S_OK);
    EXPECT_EQ(object.Size(), static_cast<std::size_t>(kKeys));
    EXPECT_EQ(object.GetString("k7"), KORUnicodeString("seven"));
    // Removing shifts the later members; every key is still found at its value.
    ASSERT_EQ(object.Remove("k3"), S_OK);
    EXPECT_EQ(object.Remove("k3"), S_FALSE);
    EXPECT_FALSE(object.Has("k3"));
    ASSERT_EQ(object.Set("k3", "back"), S_OK); // to the end
    for (int i = 0; i < kKeys; ++i) {
        if (i != 3 && i != 7) {
            EXPECT_EQ(object.Get("k" + std::to_string(i)).GetInt64(-1), i) << i;
        }
    }
    EXPECT_EQ(object.GetString("k3"), KORUnicodeString("back"));
    EXPECT_FALSE(object.Has("absent"));
    const KORStringList keys = object.Keys();
    ASSERT_EQ(keys.Size(), static_cast<std::size_t>(kKeys));
    std::size_t position = 0;
    for (const auto& member : object) {
        const std::string expected =
            position < 3 ? "k" + std::to_string(position)
                         : (position + 1 < kKeys ? "k" + std::to_string(position + 1) : "k3");
        EXPECT_EQ(std::string(member.key), expected) << position;
        ++position;
    }
}

TEST(KOROmxJsonKeyIndex, IndexesFollowNodesThatAreReplacedOrMovedIn) {
    // A large object built in its own document and moved into another keeps working there.
    KOROmxJsonValue big = KOROmxJsonValue::NewObject();
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(big.ToObject().Set("c" + std::to_string(i), i), S_OK);
    }
    KOROmxJsonValue root = KOROmxJsonValue::NewObject();
    ASSERT_EQ(root.ToObject().Set("texts", std::move(big)), S_OK);
    KOROmxJsonObject texts = root.ToObject().Get("texts").ToObject();
    EXPECT_EQ(texts.Get("c42").GetInt64(-1), 42);
    ASSERT_EQ(texts.Set("c42", "changed"), S_OK);
    ASSERT_EQ(texts.Set("new", true), S_OK);
    EXPECT_EQ(texts.Size(), 101u);
    EXPECT_EQ(texts.GetString("c42"), KORUnicodeString("changed"));

    // Replacing the large object by another one of other keys: only the new keys are found.
    KOROmxJsonValue other = KOROmxJsonValue::NewObject();
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(other.ToObject().Set("d" + std::to_string(i), i), S_OK);
    }
    ASSERT_EQ(root.ToObject().Set("texts", other), S_OK); // a copy
    texts = root.ToObject().Get("texts").ToObject();
    EXPECT_FALSE(texts.Has("c1"));
    EXPECT_EQ(texts.Get("d99").GetInt64(-1), 99);
    ASSERT_EQ(texts.Set("d5", 500), S_OK);
    EXPECT_EQ(texts.Size(), 100u);
    EXPECT_EQ(other.ToObject().Get("d5").GetInt64(-1), 5); // the source is untouched

    // The same through the writer, with a key given twice.
    KOROmxJsonWriter writer;
    ASSERT_EQ(writer.StartObject(), S_OK);
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(writer.Key("w" + std::to_string(i)), S_OK);
        ASSERT_EQ(writer.Int64(i), S_OK);
    }
    ASSERT_EQ(writer.Key("w10"), S_OK);
    ASSERT_EQ(writer.String(KORUnicodeString("ten")), S_OK);
    ASSERT_EQ(writer.EndObject(), S_OK);
    const KOROmxJsonObject written = writer.GetValue().ToObject();
    EXPECT_EQ(written.Size(), 100u);
    EXPECT_EQ(written.GetString("w10"), KORUnicodeString("ten"));
    EXPECT_EQ(written.Get("w99").GetInt64(-1), 99);
}

} // namespace
