/*
 * Checks that KOROmxJsonTextWriter, which appends JSON straight to a caller's string, agrees with
 * KOROmxJsonWriter, which builds a value first. A document is described as a list of steps, and
 * Apply plays each step on either writer, so both get the same calls and their texts can be
 * compared byte for byte. Further tests cover text already in the string, calls in a wrong order
 * and documents that are still open. Finish must be called after the last step, as its result
 * tells whether the document is complete.
 */
#include "json/KOROmxJson.h"
#include "json/KOROmxJsonTextWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One step of a document, given to both writers.
struct Step {
    // The text belongs to Key and String and the number to Int64; Apply ignores them for the other
    // kinds.
    enum Kind { StartObject, EndObject, StartArray, EndArray, Key, String, Int64 } kind;
    std::string text;
    std::int64_t number = 0;
};

// A template, so that one list of steps can drive both writer classes through their method names,
// without a common base class.
template <class Writer> HRESULT Apply(Writer& writer, const Step& step) {
    switch (step.kind) {
    case Step::StartObject:
        return writer.StartObject();
    case Step::EndObject:
        return writer.EndObject();
    case Step::StartArray:
        return writer.StartArray();
    case Step::EndArray:
        return writer.EndArray();
    case Step::Key:
        return writer.Key(step.text);
    case Step::String:
        return writer.String(step.text);
    case Step::Int64:
        return writer.Int64(step.number);
    }
    return E_FAIL;
}

// Texts that need every kind of escape, and UTF-8 that is not valid.
const std::vector<std::string> kTexts = {
    "",
    "plain text with / and spaces",
    "quote \" and backslash \\",
    std::string("control \x01 \x1f and nul ") + std::string(1, '\0') + " end",
    "line\nbreak\ttab\bback\fform\rreturn",
    "delete \x7f",
    "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
    "invalid \xff byte",
    "truncated \xc3",
    "overlong \xc0\xaf",
    "surrogate \xed\xa0\x80",
    "C:\\work\\assembly\\part1.prt",
};

} // namespace

TEST(KOROmxJsonTextWriter, WritesWhatSerializeWritesForEveryText) {
    for (const std::string& text : kTexts) {
        // The text under test is used as a key, as a member value and as an array element. The
        // number, the empty object and the empty array that follow it check the commas between
        // siblings, also after a container has been closed.
        const std::vector<Step> steps = {
            {Step::StartObject, ""}, {Step::Key, text},          {Step::String, text},
            {Step::Key, "list"},     {Step::StartArray, ""},     {Step::String, text},
            {Step::Int64, "", -42},  {Step::StartObject, ""},    {Step::EndObject, ""},
            {Step::StartArray, ""},  {Step::EndArray, ""},       {Step::EndArray, ""},
            {Step::Key, "n"},        {Step::Int64, "", 1 << 30}, {Step::EndObject, ""},
        };
        KOROmxJsonWriter value;
        std::string streamed;
        KOROmxJsonTextWriter writer(streamed);
        for (const Step& step : steps) {
            // Both writers move in step, so a refused call stops the test at the step where it
            // happened.
            ASSERT_EQ(Apply(value, step), S_OK);
            ASSERT_EQ(Apply(writer, step), S_OK);
        }
        KORUnicodeString expected;
        ASSERT_EQ(value.GetText(expected), S_OK);
        EXPECT_EQ(writer.Finish(), S_OK);
        EXPECT_EQ(streamed, expected.str()) << text;
    }
}

TEST(KOROmxJsonTextWriter, ADocumentOfOneValueAndAppendingToText) {
    // The text already in the string must survive, because the writer appends and does not clear
    // its target.
    std::string out = "prefix:";
    KOROmxJsonTextWriter writer(out);
    EXPECT_EQ(writer.Finish(), E_FAIL); // nothing written yet
    // The early Finish does not stick: the writer still accepts its first value afterwards.
    EXPECT_EQ(writer.String("alone"), S_OK);
    EXPECT_EQ(writer.Finish(), S_OK);
    EXPECT_EQ(out, "prefix:\"alone\"");
}

TEST(KOROmxJsonTextWriter, TheFirstMisuseSticks) {
    using Steps = std::vector<Step>;
    const std::vector<Steps> misuses = {
        {{Step::Key, "k"}},                                            // a key outside an object
        {{Step::StartObject, ""}, {Step::String, "no key"}},           // a value without a key
        {{Step::StartArray, ""}, {Step::EndObject, ""}},               // an end that does not match
        {{Step::StartArray, ""}, {Step::Key, "k"}},                    // a key in an array
        {{Step::StartObject, ""}, {Step::Key, "a"}, {Step::Key, "b"}}, // two keys
        {{Step::StartObject, ""}, {Step::Key, "a"}, {Step::EndObject, ""}}, // a key, no value
        {{Step::EndArray, ""}},                                             // an end of nothing
        {{Step::String, "one"}, {Step::String, "two"}},                     // a second document
    };
    for (const Steps& steps : misuses) {
        std::string out;
        KOROmxJsonTextWriter writer(out);
        HRESULT last = S_OK;
        for (const Step& step : steps) {
            // Overwritten on each round, so the last step decides, and that is the misuse in each
            // list.
            last = Apply(writer, step);
        }
        EXPECT_EQ(last, E_FAIL);
        // Every later call and Finish answer the same failure.
        EXPECT_EQ(writer.StartArray(), E_FAIL);
        EXPECT_EQ(writer.Finish(), E_FAIL);
    }
}

TEST(KOROmxJsonTextWriter, AnOpenDocumentIsNotFinished) {
    std::string out;
    KOROmxJsonTextWriter writer(out);
    EXPECT_EQ(writer.StartObject(), S_OK);
    EXPECT_EQ(writer.Key("k"), S_OK);
    EXPECT_EQ(writer.StartArray(), S_OK);
    // Two containers are open here. The failure leaves the writer usable, so closing them in
    // reverse order completes the document.
    EXPECT_EQ(writer.Finish(), E_FAIL);
    EXPECT_EQ(writer.EndArray(), S_OK);
    EXPECT_EQ(writer.EndObject(), S_OK);
    EXPECT_EQ(writer.Finish(), S_OK);
    EXPECT_EQ(out, R"({"k":[]})");
}
