/*
 * Checks reading, navigating, editing and writing JSON through KOROmxJson. Most tests run a table
 * of cases: a text goes through Parse or ParseEach, and the HRESULT and the document, turned back
 * into compact text, are compared with the expected ones. The others follow the handles that Parse
 * returns into members and elements, change documents through them, or drive KOROmxJsonWriter step
 * by step. The tests share no state, as each builds its own documents, so they can run in any
 * order.
 */
#include "json/KOROmxJson.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace {

// A failed parse is reported together with its text but does not end the test, because a function
// that returns a value cannot use the ASSERT macros. The caller then goes on with whatever handle
// it got.
KOROmxJsonValue MustParse(const KORUnicodeString& text) {
    KOROmxJsonValue value;
    EXPECT_EQ(KOROmxJson::Parse(text, value), S_OK) << text.str();
    return value;
}

// Comparing the compact text covers types, nesting and member order in one string comparison. That
// is why the expected texts in the tables are written without blanks between tokens.
std::string Text(const KOROmxJsonValue& value, bool pretty = false) {
    KORUnicodeString out;
    EXPECT_EQ(KOROmxJson::Serialize(value, out, pretty), S_OK);
    return out.str();
}

// An array under a counted key keeps its length only, wherever the key is; everything else is
// read as without counted keys, and a text that is no JSON still fails.
TEST(KOROmxJson, ArraysOfCountedKeysKeepOnlyTheirLength) {
    // The views point at string literals, so they stay valid for all Parse calls that get this
    // list.
    const std::vector<std::string_view> counted = {"a", "files"};
    struct Case {
        std::string text;
        std::string read; // empty: the parse fails
    };
    // In the second case the array under a holds an object, a nested array, a string and an empty
    // object, so four nulls remain; commas inside the elements add nothing to the count. A counted
    // key whose value is no array, as in "a":"text", keeps its value. The string "files" as an
    // array element is no key, so its array is read in full.
    const Case cases[] = {
        {R"({"a":[1,2,3],"b":["x"]})", R"({"a":[null,null,null],"b":["x"]})"},
        {R"({"a":[{"k":[1,2]},[3,[4]],"s",{}],"z":1})", R"({"a":[null,null,null,null],"z":1})"},
        {R"({"o":{"files":["p","q"],"r":["p"]}})", R"({"o":{"files":[null,null],"r":["p"]}})"},
        {R"({"a":"text","b":{"a":5}})", R"({"a":"text","b":{"a":5}})"},
        {R"({"a":[{"a":[1]}],"after":[{"files":[]},{"b":[1]}]})",
         R"({"a":[null],"after":[{"files":[]},{"b":[1]}]})"},
        {R"([{"a":[true]},"a",["files"]])", R"([{"a":[null]},"a",["files"]])"},
        {R"({"a":[1,}})", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        KOROmxJsonValue value;
        const HRESULT hr = KOROmxJson::Parse(c.text, counted, value);
        // An empty expected text stands for a refusal. The broken case has its syntax error inside
        // an array whose elements are dropped, so E_FAIL shows that dropped elements are still
        // checked.
        if (c.read.empty()) {
            EXPECT_EQ(hr, E_FAIL);
            continue;
        }
        ASSERT_EQ(hr, S_OK);
        EXPECT_EQ(Text(value), c.read);
        // Without counted keys the text reads as it is.
        EXPECT_EQ(Text(MustParse(c.text)), c.text);
    }
}

// Each value under the path comes with its key and place, as its own document; values off the
// path or of another type than their step walks are passed over; the root must have the path's
// shape.
TEST(KOROmxJson, ParseEachVisitsTheValuesUnderThePath) {
    // One step per level: a name enters that member of an object, "[]" enters the elements of an
    // array, and "*" enters the members of an object whatever their keys. A value is visited when
    // all five steps have matched.
    const std::vector<std::string_view> nodes = {"response", "[]", "CADNODEINFO", "[]", "*"};
    struct Case {
        std::vector<std::string_view> path;
        std::string text;
        // S_FALSE is for a well-formed text whose root lacks the path's shape. A fitting root with
        // nothing to visit, such as an empty response array, still gives S_OK.
        HRESULT result;
        std::string visits; // key@place=value text, one per visit, ";" after each
    };
    // A place has one number per step, counted from one among all siblings, those passed over
    // included. In the first case c4 has 1.2.2.3.1: response is the first member, its element is
    // the second, CADNODEINFO comes second after other, the object comes third after the c3 object
    // and "s", and c4 is its first key. Array elements come with an empty key, and an empty path
    // visits the root itself.
    const Case cases[] = {
        {nodes,
         R"({"response":[{"CADNODEINFO":[{"c1":{"PHID":"p1","TYPE":"t"},"c2":{"PHID":"p2"}}]},)"
         R"({"other":1,"CADNODEINFO":[{"c3":{"PHID":"p3","x":[1,{"y":2}]}},"s",{"c4":"v"}]}],)"
         R"("after":{"CADNODEINFO":[{"c9":{}}]}})",
         S_OK,
         R"(c1@1.1.1.1.1={"PHID":"p1","TYPE":"t"};c2@1.1.1.1.2={"PHID":"p2"};)"
         R"(c3@1.2.2.1.1={"PHID":"p3","x":[1,{"y":2}]};c4@1.2.2.3.1="v";)"},
        // Off the path: another key, another type than the step walks, deeper than the path.
        {nodes,
         R"({"response":[{"CADNODEINFO":{"c1":{}}},{"NODES":[{"c2":{}}]},3,)"
         R"([{"CADNODEINFO":[{"c3":{}}]}],{"x":{"CADNODEINFO":[{"c4":{}}]}}]})",
         S_OK, ""},
        {nodes, R"({"response":[]})", S_OK, ""},
        // A repeated key is walked each time; so is a repeated member inside an entry read whole.
        {nodes,
         R"({"response":[{"CADNODEINFO":[{"c1":{"PHID":"a","PHID":"b"},"c1":{"PHID":"c"}}]}]})",
         S_OK, R"(c1@1.1.1.1.1={"PHID":"b"};c1@1.1.1.1.2={"PHID":"c"};)"},
        // The root without the path's shape.
        {nodes, R"({"response":{"CADNODEINFO":[]}})", S_FALSE, ""},
        {nodes, R"({"answer":[]})", S_FALSE, ""},
        {nodes, R"([{"response":[]}])", S_FALSE, ""},
        {nodes, R"("response")", S_FALSE, ""},
        // No JSON, found after some values were visited.
        {nodes, R"({"response":[{"CADNODEINFO":[{"c1":{}}]},})", E_FAIL, "c1@1.1.1.1.1={};"},
        {nodes, std::string("{\"response\":[]}\0x", 17), E_FAIL, ""},
        // Other paths: the elements of the root array, keys and scalars at the end.
        {{"[]"},
         R"([1,"two",[3],{"four":4},null])",
         S_OK,
         R"(@1=1;@2="two";@3=[3];@4={"four":4};@5=null;)"},
        {{"a", "b"}, R"({"a":{"b":true,"c":1,"b":2.5}})", S_OK, "b@1.1=true;b@1.3=2.5;"},
        {{"a", "*"}, R"({"a":{}})", S_OK, ""},
        {{"a"}, R"({"a":7})", S_OK, "a@1=7;"},
        {{}, R"({"a":7})", S_OK, R"(@={"a":7};)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string visits;
        // Values are handed over while the text is still being read. The case with a syntax error
        // near its end therefore has one visit before E_FAIL, and a caller must be ready to
        // discard what it has collected when the result is a failure.
        const HRESULT hr =
            KOROmxJson::ParseEach(c.text, c.path,
                                  [&visits](std::string_view key, const KOROmxJsonValue& value,
                                            const std::vector<std::size_t>& place) {
                                      visits += std::string(key) + "@";
                                      for (std::size_t i = 0; i < place.size(); ++i) {
                                          // Joins the numbers with dots, with none before the
                                          // first. The empty path gives an empty place, so its
                                          // visit reads "@=" followed by the value.
                                          visits += (i > 0 ? "." : "") + std::to_string(place[i]);
                                      }
                                      visits += "=" + Text(value) + ";";
                                      return S_OK;
                                  });
        EXPECT_EQ(hr, c.result);
        EXPECT_EQ(visits, c.visits);
    }
}

// A visit that fails ends the reading with its result; the texts Parse refuses are refused.
TEST(KOROmxJson, ParseEachStopsAtAFailedVisitAndRefusesWhatParseRefuses) {
    int visits = 0;
    EXPECT_EQ(KOROmxJson::ParseEach(R"([1,2,3])", {"[]"},
                                    [&visits](std::string_view, const KOROmxJsonValue&,
                                              const std::vector<std::size_t>&) {
                                        // The counter is raised before it is compared, so the
                                        // second of three elements fails. A count that stays at 2
                                        // then proves that the third was not offered.
                                        return ++visits == 2 ? E_OUTOFMEMORY : S_OK;
                                    }),
              E_OUTOFMEMORY);
    EXPECT_EQ(visits, 2);
    // This visitor accepts whatever it gets, so the failures below come from the reader's own
    // limits.
    const auto none = [](std::string_view, const KOROmxJsonValue&,
                         const std::vector<std::size_t>&) { return S_OK; };
    // The brackets balance, so the text is well-formed and merely one level too deep. E_INVALIDARG
    // sets a broken limit apart from broken syntax, which gives E_FAIL.
    EXPECT_EQ(KOROmxJson::ParseEach(std::string(KOROmxJson::MaxDepth + 1, '[') +
                                        std::string(KOROmxJson::MaxDepth + 1, ']'),
                                    {"[]"}, none),
              E_INVALIDARG);
    // A short blank text is a syntax failure for Parse. Here the size decides the result before
    // the content can.
    EXPECT_EQ(KOROmxJson::ParseEach(std::string(KOROmxJson::MaxTextSize + 1, ' '), {"[]"}, none),
              E_INVALIDARG);
}

TEST(KOROmxJson, RoundTripKeepsTextAndKeyOrder) {
    // Compact texts come back byte for byte: member order is insertion order, not sorted.
    const std::vector<std::string> texts = {
        R"({"zeta":"1","alpha":"2","mid":{"y":1,"b":[true,false,null],"a":-7}})",
        R"({"response":[{"sessionTimeout":"3600","TicketInfo":[{"x":{"storeName":"S"}}]}]})",
        R"([1,2.5,-3,"t",{},[],null])",
        R"("just a string")",
        R"(42)",
        R"(null)",
        R"({"big":18446744073709551615,"neg":-9223372036854775808})",
    };
    // The texts include the largest unsigned and the smallest signed 64-bit integer. A detour
    // through double would round the first one, so it would not come back unchanged.
    for (const auto& text : texts) {
        EXPECT_EQ(Text(MustParse(text)), text);
    }
    const auto keys = MustParse(texts[0]).ToObject().Keys();
    EXPECT_EQ(keys, (KORStringList{"zeta", "alpha", "mid"}));
    std::vector<std::string> iterated;
    // Before C++23 the loop keeps just the last handle of this chain alive; the temporaries before
    // it are gone when the body runs. That handle must therefore hold the document by itself.
    for (const auto& member : MustParse(texts[0]).ToObject().Get("mid").ToObject()) {
        iterated.emplace_back(member.key);
    }
    EXPECT_EQ(iterated, (std::vector<std::string>{"y", "b", "a"}));
    // Pretty text indents each level by four blanks, puts one element or member on a line, and
    // ends without a line break.
    EXPECT_EQ(
        Text(MustParse(R"({"a":[1,{"b":"c"}]})"), true),
        "{\n    \"a\": [\n        1,\n        {\n            \"b\": \"c\"\n        }\n    ]\n}");
}

// Large objects are read with a key index; the documents must be those nlohmann's own reader
// builds: member order, a repeated key in its first place with its last value, nesting.
TEST(KOROmxJson, LargeObjectsReadLikeTheReference) {
    // Builds an object of count members in which each repeatEvery-th one takes the key i / 2. With
    // 7, member 6 is written as k3 and repeats it. Member 13 is written as k6, which is new,
    // because member 6 did not use that name. Zero means no repeats, and the test for it also
    // keeps the modulo from dividing by zero.
    auto members = [](int count, int repeatEvery) {
        std::string text = "{";
        for (int i = 0; i < count; ++i) {
            const int key = repeatEvery > 0 && i % repeatEvery == repeatEvery - 1 ? i / 2 : i;
            // The value is the running number i, so the text read back shows which of several
            // members with the same key has won.
            text += (i ? "," : "") + std::string("\"k") + std::to_string(key) +
                    "\":" + std::to_string(i);
        }
        return text + "}";
    };
    struct Case {
        const char* name;
        std::string text;
    };
    // The counts 31, 32 and 33 lie just below, at and above the size that the case names call the
    // index. The repeats are placed so that they occur in small objects, in large ones and in
    // objects that grow past that size.
    const std::vector<Case> cases = {
        {"below the index", members(31, 0)},
        {"at the index", members(32, 0)},
        {"above the index", members(33, 0)},
        {"many", members(5000, 0)},
        {"repeats before the index", members(20, 7)},
        {"repeats across the index", members(40, 3)},
        {"repeats in a large object", members(3000, 11)},
        {"large objects nested in arrays",
         "[" + members(100, 9) + ",{\"a\":" + members(50, 0) + ",\"a\":[" + members(40, 5) + "]}]"},
        {"a repeated key replacing an object", R"({"a":{"x":1},"b":2,"a":[3]})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // ordered_json keeps the insertion order, where plain nlohmann::json would sort the keys
        // and make the comparison useless. In the last case both readers must give
        // {"a":[3],"b":2}.
        const std::string expected = nlohmann::ordered_json::parse(c.text).dump();
        EXPECT_EQ(Text(MustParse(c.text)), expected);
    }
    const KOROmxJsonObject object = MustParse(members(3000, 11)).ToObject();
    EXPECT_EQ(object.Get("k5").GetInt64(), 10); // the 11th member repeats k5
    // Keys counts from zero, unlike the positions of a JSON array here. k5 stays at index 5,
    // behind k0 to k4, although its value comes from the later member.
    EXPECT_EQ(object.Keys().Get(5), "k5");
}

// Two kinds of refusal are told apart: E_FAIL for text that is no JSON, and E_INVALIDARG for text
// beyond the depth or size limit. The limit wins where both apply, as with a million unclosed
// brackets.
TEST(KOROmxJson, BadInputFailsCleanly) {
    struct Case {
        std::string name;
        std::string text;
        HRESULT expected;
    };
    // Exactly MaxDepth nested arrays are still accepted; the "too deep" case has one more.
    const std::string deepOk =
        std::string(KOROmxJson::MaxDepth, '[') + std::string(KOROmxJson::MaxDepth, ']');
    // Strings with an embedded nul are given with their length, since the constructor would
    // otherwise stop at the nul and leave a different text to test. The last case holds 5000
    // brackets and an escaped quote inside a string: none of them opens a level, and the quote
    // does not end the string.
    const std::vector<Case> cases = {
        {"empty", "", E_FAIL},
        {"blank", "  \n\t", E_FAIL},
        {"unclosed object", R"({"a":1)", E_FAIL},
        {"trailing comma", R"([1,2,])", E_FAIL},
        {"single quotes", R"({'a':1})", E_FAIL},
        {"comment", "{} // x", E_FAIL},
        {"trailing garbage", "{} {}", E_FAIL},
        {"bare word", "True", E_FAIL},
        {"raw control char", std::string("[\"a\x01b\"]"), E_FAIL},
        {"bad utf8", std::string("[\"\xC3\x28\"]"), E_FAIL},
        {"lone surrogate", R"(["\ud800"])", E_FAIL},
        {"embedded nul", std::string("[1]\0", 4), E_FAIL},
        {"nul in string", std::string("[\"a\0\"]", 6), E_FAIL},
        {"too deep",
         std::string(KOROmxJson::MaxDepth + 1, '[') + std::string(KOROmxJson::MaxDepth + 1, ']'),
         E_INVALIDARG},
        {"very deep unclosed", std::string(1000000, '['), E_INVALIDARG},
        {"deep objects", std::string(100000, '{'), E_INVALIDARG},
        {"too long", "[" + std::string(KOROmxJson::MaxTextSize, ' ') + "]", E_INVALIDARG},
        {"deep at the limit", deepOk, S_OK},
        {"brackets in strings", "[\"" + std::string(5000, '[') + "\\\"{{\"]", S_OK},
    };
    for (const auto& c : cases) {
        // The output starts with a known value so that a failed Parse can be shown to leave it
        // alone. A caller may therefore keep its old document when a new text is refused.
        KOROmxJsonValue out = KOROmxJsonValue::NewString("untouched");
        EXPECT_EQ(KOROmxJson::Parse(c.text, out), c.expected) << c.name;
        if (FAILED(c.expected)) {
            EXPECT_EQ(out.GetString(), "untouched") << c.name;
        }
    }
    KORUnicodeString text;
    // A handle without a value is not the same as JSON null: null serializes as null, while the
    // empty handle is refused.
    EXPECT_EQ(KOROmxJson::Serialize(KOROmxJsonValue(), text), E_INVALIDARG);
}

TEST(KOROmxJson, ArraysCountFromOne) {
    const auto array = MustParse(R"(["first","second",3,true,null,{"k":"v"}])").ToArray();
    ASSERT_TRUE(array.IsValid());
    ASSERT_EQ(array.Size(), 6u);
    struct Case {
        std::size_t position;
        bool valid;
        std::string text;
    };
    // Validity and text are separate answers. Position 5 holds a JSON null, so it is valid
    // although its text is empty, while 0 and 7 are outside the array. The largest std::size_t
    // checks that turning a position into an index does not wrap around.
    const std::vector<Case> cases = {
        {0, false, ""},
        {1, true, "first"},
        {2, true, "second"},
        {3, true, "3"},
        {4, true, "true"},
        {5, true, ""},
        {6, true, R"({"k":"v"})"},
        {7, false, ""},
        {static_cast<std::size_t>(-1), false, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(array.Get(c.position).IsValid(), c.valid) << c.position;
        EXPECT_EQ(array.GetString(c.position).str(), c.text) << c.position;
    }
    EXPECT_EQ(array.Get(6).ToObject().GetString("k"), "v");
    std::vector<std::string> iterated;
    // Iteration visits the elements in array order, and GetString turns each one into text by the
    // same rules as the access by position above.
    for (const auto& element : array) {
        iterated.push_back(element.GetString().str());
    }
    EXPECT_EQ(iterated,
              (std::vector<std::string>{"first", "second", "3", "true", "", R"({"k":"v"})"}));

    // Putting at a position replaces inside the array and pads with nulls past its end.
    auto built = KOROmxJsonValue::NewArray().ToArray();
    // The accepted calls give ["a"], then ["a",null,3], then [false,null,3]. The refused ones
    // leave no trace, so the null used as padding at position 2 survives the attempt to store an
    // empty handle there.
    EXPECT_EQ(built.Set(1, KOROmxJsonValue::NewString("a")), S_OK);
    EXPECT_EQ(built.Set(3, KOROmxJsonValue::NewInt64(3)), S_OK);
    EXPECT_EQ(built.Set(1, KOROmxJsonValue::NewBool(false)), S_OK);
    EXPECT_EQ(built.Set(0, KOROmxJsonValue::NewNull()), E_INVALIDARG);
    // The upper bound matters because of the padding: without it, one call with a huge position
    // would fill the array with nulls up to there.
    EXPECT_EQ(built.Set(KOROmxJsonArray::MaxPosition + 1, KOROmxJsonValue::NewNull()),
              E_INVALIDARG);
    EXPECT_EQ(built.Set(2, KOROmxJsonValue()), E_INVALIDARG);
    EXPECT_EQ(Text(built.AsValue()), "[false,null,3]");
}

TEST(KOROmxJson, WrongTypesAndMissingKeysGiveEmptyValues) {
    const auto root = MustParse(R"({"s":"12","n":7,"f":-2.9,"b":true,"t":"TRUE","o":{},"a":[]})");
    const auto object = root.ToObject();
    ASSERT_TRUE(object.IsValid());
    EXPECT_FALSE(object.Get("missing").IsValid());
    // IsNull is true for a missing key as well, so it cannot tell whether the key is there.
    // IsValid and Has can.
    EXPECT_TRUE(object.Get("missing").IsNull());
    EXPECT_EQ(object.GetString("missing"), "");
    EXPECT_FALSE(object.Has("missing"));
    // Each step of a failed lookup returns an empty handle that can be asked again, so a long
    // chain needs one check at its end.
    EXPECT_FALSE(object.Get("missing").ToObject().Get("deeper").ToArray().Get(1).IsValid());
    // The getters convert where they can: the string "12" gives 12, -2.9 is cut towards zero to
    // -2, "TRUE" and 7 count as true. Where they cannot, as with a bool read as an integer or an
    // object read as a bool, the caller's default comes back.
    EXPECT_EQ(object.Get("s").GetInt64(), 12);
    EXPECT_EQ(object.Get("n").GetInt64(), 7);
    EXPECT_EQ(object.Get("f").GetInt64(), -2);
    EXPECT_EQ(object.Get("b").GetInt64(-1), -1);
    EXPECT_EQ(object.Get("t").GetBool(), true);
    EXPECT_EQ(object.Get("n").GetBool(), true);
    EXPECT_EQ(object.Get("o").GetBool(true), true);
    EXPECT_EQ(object.GetString("n"), "7");
    EXPECT_EQ(object.GetString("f"), "-2.9");
    EXPECT_FALSE(object.Get("s").ToObject().IsValid());
    EXPECT_FALSE(object.Get("o").ToArray().IsValid());
    // Reading through a view of the wrong type gives empty results, but writing through it must
    // fail, or the change would be lost unnoticed.
    EXPECT_EQ(object.Get("s").ToObject().Set("x", "y"), E_INVALIDARG);
    EXPECT_EQ(object.Get("o").ToArray().Append("y"), E_INVALIDARG);
    EXPECT_EQ(root.ToArray().Size(), 0u);
    EXPECT_EQ(KOROmxJsonObject().Size(), 0u);
    EXPECT_EQ(KOROmxJsonObject().Remove("x"), E_INVALIDARG);
    EXPECT_TRUE(KOROmxJsonObject().Keys().IsEmpty());
    // Equal iterators make a loop over an empty handle run zero times, so callers need no check
    // before it.
    EXPECT_TRUE(KOROmxJsonArray().begin() == KOROmxJsonArray().end());
}

TEST(KOROmxJson, HandleKeepsItsDocumentAlive) {
    KOROmxJsonValue inner;
    KOROmxJsonArray list;
    {
        // The root handle ends with this block, so inner and list are then the sole handles left
        // on the document.
        KOROmxJsonValue root = MustParse(R"({"info":{"list":["x","y"],"name":"kept"}})");
        inner = root.ToObject().Get("info");
        list = inner.ToObject().Get("list").ToArray();
    }
    EXPECT_EQ(inner.ToObject().GetString("name"), "kept");
    EXPECT_EQ(list.GetString(2), "y");
    KOROmxJsonValue copy = inner;
    // Clearing one handle lets go of its own hold and leaves the value alone, which copy still
    // reaches.
    inner = KOROmxJsonValue();
    EXPECT_EQ(Text(copy), R"({"list":["x","y"],"name":"kept"})");
    // Turning a value into an object view and back leads to the same node, not to a copy of it.
    EXPECT_TRUE(copy.IsSameNode(copy.ToObject().AsValue()));
}

TEST(KOROmxJson, SetCopiesValuesOfOtherDocuments) {
    KOROmxJsonValue source = MustParse(R"({"a":{"b":[1,2]}})");
    auto target = KOROmxJsonValue::NewObject().ToObject();
    ASSERT_EQ(target.Set("copy", source.ToObject().Get("a")), S_OK);
    // Handles share their document, so this append through a chain of temporaries changes source
    // itself. The array stored in target must stay [1,2].
    ASSERT_EQ(source.ToObject().Get("a").ToObject().Get("b").ToArray().Append(3), S_OK);
    EXPECT_EQ(Text(source), R"({"a":{"b":[1,2,3]}})");
    EXPECT_EQ(Text(target.AsValue()), R"({"copy":{"b":[1,2]}})");
    source = KOROmxJsonValue();
    EXPECT_EQ(Text(target.AsValue()), R"({"copy":{"b":[1,2]}})");

    // A value of the same document, even the object itself, is copied before it is stored.
    ASSERT_EQ(target.Set("self", target.AsValue()), S_OK);
    // The copy is taken before the key self exists, so it holds copy alone. Storing the object by
    // reference would make it contain itself, and serializing it would not end.
    EXPECT_EQ(Text(target.AsValue()), R"({"copy":{"b":[1,2]},"self":{"copy":{"b":[1,2]}}})");
    auto array = target.Get("copy").ToObject().Get("b").ToArray();
    ASSERT_EQ(array.Append(array.AsValue()), S_OK);
    // GetString on an array or object gives its compact JSON text.
    EXPECT_EQ(target.Get("copy").ToObject().GetString("b"), "[1,2,[1,2]]");

    // Setting an existing key replaces in place; Remove reports an absent key.
    auto object = MustParse(R"({"k1":"a","k2":"b","k3":"c"})").ToObject();
    EXPECT_EQ(object.Set("k1", std::int64_t{5}), S_OK);
    EXPECT_EQ(object.Set("k4", true), S_OK);
    EXPECT_EQ(object.Set("k5", KORUnicodeString("text")), S_OK);
    EXPECT_EQ(object.Set("k6", 7), S_OK);
    EXPECT_EQ(object.Set("k7", KOROmxJsonValue()), E_INVALIDARG);
    EXPECT_EQ(object.Remove("k2"), S_OK);
    // S_FALSE is a success code, so SUCCEEDED holds for it; a caller who needs to know whether the
    // key was there must compare with S_OK.
    EXPECT_EQ(object.Remove("k2"), S_FALSE);
    EXPECT_EQ(object.Size(), 5u);
    // k1 keeps the first place with its new value, new keys go to the end, and the refused k7 is
    // absent, which leaves five members.
    EXPECT_EQ(Text(object.AsValue()), R"({"k1":5,"k3":"c","k4":true,"k5":"text","k6":7})");
}

TEST(KOROmxJson, StringsKeepUtf8AndEscapeControlCharacters) {
    struct Case {
        std::string value;
        std::string json;
    };
    const std::vector<Case> cases = {
        {"plain", R"("plain")"},
        {"quote \" and \\ backslash", R"("quote \" and \\ backslash")"},
        {"tab\tnew\nline\rcr", R"("tab\tnew\nline\rcr")"},
        {std::string("nul\0one\x01\x1f", 9), R"("nul\u0000one\u0001\u001f")"},
        {"Grüße, Ωμέγα, Привет, 日本語, 🙂",
         R"("Grüße, Ωμέγα, Привет, 日本語, 🙂")"},
        {"C:\\CAD\\part.prt", R"("C:\\CAD\\part.prt")"},
        {"</script>", R"("</script>")"},
    };
    for (const auto& c : cases) {
        auto object = KOROmxJsonValue::NewObject().ToObject();
        // The same string serves as key and as value, so both ways through the escaping are
        // checked, and the expected text is the one JSON form used twice.
        ASSERT_EQ(object.Set(c.value, KORUnicodeString(c.value)), S_OK);
        const std::string text = Text(object.AsValue());
        EXPECT_EQ(text, "{" + c.json + ":" + c.json + "}");
        const auto back = MustParse(text).ToObject();
        EXPECT_EQ(back.GetString(c.value).str(), c.value);
        EXPECT_EQ(back.Keys().Get(0).str(), c.value);
    }
    // Escapes in the input are decoded, surrogate pairs included.
    EXPECT_EQ(MustParse(R"("\u00fc\ud83d\ude42\/")").GetString(), "ü🙂/");
    // Bytes that are no UTF-8 can only come from our own callers; they are replaced on output.
    EXPECT_EQ(Text(KOROmxJsonValue::NewString(std::string("a\xFF"
                                                          "b"))),
              "\"a\xEF\xBF\xBD"
              "b\"");
}

TEST(KOROmxJson, WriterBuildsRequestBodies) {
    KOROmxJsonWriter writer;
    EXPECT_EQ(writer.StartObject(), S_OK);
    EXPECT_EQ(writer.Key("input"), S_OK);
    EXPECT_EQ(writer.StartArray(), S_OK);
    // The results are not checked inside the loop, because a failed step sticks and would show up
    // in the checked calls further down.
    for (const char* cadId : {"c1", "c2"}) {
        writer.StartObject();
        writer.Key("cadid");
        writer.String(cadId);
        writer.Key("count");
        writer.String("1");
        writer.EndObject();
    }
    writer.StartObject();
    writer.Key("n");
    writer.Int64(-4);
    writer.Key("b");
    writer.Bool(false);
    writer.Key("z");
    writer.Null();
    writer.Key("v");
    writer.Value(MustParse(R"({"deep":[1]})"));
    writer.EndObject();
    EXPECT_FALSE(writer.IsComplete());
    KORUnicodeString text;
    // Asking too early fails but does not count as misuse: the array and the root object can still
    // be closed afterwards, and the text is then complete.
    EXPECT_EQ(writer.GetText(text), E_FAIL);
    writer.EndArray();
    EXPECT_EQ(writer.EndObject(), S_OK);
    ASSERT_TRUE(writer.IsComplete());
    ASSERT_EQ(writer.GetText(text), S_OK);
    EXPECT_EQ(text, R"({"input":[{"cadid":"c1","count":"1"},{"cadid":"c2","count":"1"},)"
                    R"({"n":-4,"b":false,"z":null,"v":{"deep":[1]}}]})");
    const KOROmxJsonValue built = writer.GetValue();
    writer.Reset();
    // The value was taken before Reset and must not be emptied by it. Position 2 is the second
    // element, as arrays count from one.
    EXPECT_EQ(built.ToObject().Get("input").ToArray().Get(2).ToObject().GetString("cadid"), "c2");

    // Wrapping a value is a single call.
    ASSERT_EQ(writer.Value(MustParse(R"([{"a":"b"}])")), S_OK);
    ASSERT_EQ(writer.GetText(text), S_OK);
    EXPECT_EQ(text, R"([{"a":"b"}])");

    // Misuse sticks until Reset.
    using Step = HRESULT (*)(KOROmxJsonWriter&);
    // Each list ends with the step that must fail; the steps before it are valid and set up the
    // state. Lambdas without captures convert to the plain function pointer type.
    const std::vector<std::vector<Step>> misuses = {
        {[](KOROmxJsonWriter& w) { return w.Key("k"); }},
        {[](KOROmxJsonWriter& w) { return w.StartObject(); },
         [](KOROmxJsonWriter& w) { return w.String("no key"); }},
        {[](KOROmxJsonWriter& w) { return w.StartArray(); },
         [](KOROmxJsonWriter& w) { return w.EndObject(); }},
        {[](KOROmxJsonWriter& w) { return w.StartArray(); },
         [](KOROmxJsonWriter& w) { return w.Key("k"); }},
        {[](KOROmxJsonWriter& w) { return w.StartObject(); },
         [](KOROmxJsonWriter& w) { return w.Key("k"); },
         [](KOROmxJsonWriter& w) { return w.EndObject(); }},
        {[](KOROmxJsonWriter& w) { return w.Null(); },
         [](KOROmxJsonWriter& w) { return w.Null(); }},
        {[](KOROmxJsonWriter& w) { return w.EndArray(); }},
        {[](KOROmxJsonWriter& w) { return w.Value(KOROmxJsonValue()); }},
    };
    for (std::size_t i = 0; i < misuses.size(); ++i) {
        // Clears the failure left by the previous list, which would otherwise answer for this one.
        writer.Reset();
        HRESULT last = S_OK;
        for (const Step step : misuses[i]) {
            last = step(writer);
        }
        EXPECT_TRUE(FAILED(last)) << i;
        // StartArray is valid on a fresh writer, so getting the earlier failure here shows that
        // the first error is kept.
        EXPECT_EQ(writer.StartArray(), last) << i;
        EXPECT_EQ(writer.GetText(text), last) << i;
        EXPECT_FALSE(writer.GetValue().IsValid()) << i;
    }
}

} // namespace
