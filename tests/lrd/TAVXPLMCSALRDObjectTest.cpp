// The LRD object holds only the texts it was given, and its folder shared with the objects
// made before it on the same thread: every text still reads back as it was set.
#include "lrd/TAVXPLMCSALRDObject.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// One text of the object with its setter and getter, so that the tests can run over all of them
// alike. The name also goes into the test values, so it must be different for each entry:
// otherwise two texts that were mixed up would look right.
struct Text {
    const char* name;
    std::function<void(TAVXIPLMCSALRDObject&, const KORUnicodeString&)> set;
    std::function<KORUnicodeString(const TAVXIPLMCSALRDObject&)> get;
};

// The tests pick texts by their index here, so moving an entry changes which ones are set, changed
// or emptied. The hash code has no entry, as it does not read back as set: it is lower-cased.
std::vector<Text> Texts() {
    return {
        {"change stamp", [](auto& o, const auto& v) { o.SetObjectChangeStamp(v); },
         [](const auto& o) { return o.GetObjectChangeStamp(); }},
        {"file size", [](auto& o, const auto& v) { o.SetFileSize(v); },
         [](const auto& o) { return o.GetFileSize(); }},
        {"flag", [](auto& o, const auto& v) { o.SetFlag(v); },
         [](const auto& o) { return o.GetFlag(); }},
        {"cadid", [](auto& o, const auto& v) { o.SetCadid(v); },
         [](const auto& o) { return o.GetCadid(); }},
        {"record path", [](auto& o, const auto& v) { o.SetLRDFilePath(v); },
         [](const auto& o) { return o.GetLRDFilePath(); }},
        {"phid", [](auto& o, const auto& v) { o.SetPhid(v); },
         [](const auto& o) { return o.GetPhid(); }},
        {"type", [](auto& o, const auto& v) { o.SetType(v); },
         [](const auto& o) { return o.GetType(); }},
        {"file name", [](auto& o, const auto& v) { o.SetFileName(v); },
         [](const auto& o) { return o.GetFileName(); }},
        {"folder", [](auto& o, const auto& v) { o.SetFolder(v); },
         [](const auto& o) { return o.GetFolder(); }},
        {"revision", [](auto& o, const auto& v) { o.SetRevision(v); },
         [](const auto& o) { return o.GetRevision(); }},
        {"locked by", [](auto& o, const auto& v) { o.SetLockedBy(v); },
         [](const auto& o) { return o.GetLockedBy(); }},
        {"integration", [](auto& o, const auto& v) { o.SetIntegration(v); },
         [](const auto& o) { return o.GetIntegration(); }},
        {"status", [](auto& o, const auto& v) { o.SetStatus(v); },
         [](const auto& o) { return o.GetStatus(); }},
    };
}

// The round keeps a text's second value different from its first, so a change that did not take
// effect is noticed.
KORUnicodeString ValueOf(const Text& text, int round) {
    return KORUnicodeString(std::string(text.name) + " value, long enough for the heap, " +
                            std::to_string(round));
}

TEST(TAVXPLMCSALRDObjectTest, EveryTextReadsBackAsSetInAnyOrder) {
    const std::vector<Text> texts = Texts();
    // Set in order, in reverse order and every other one; then changed and emptied.
    for (int order = 0; order < 3; ++order) {
        SCOPED_TRACE(order);
        const TAVXIPLMCSALRDObject_var object = TAVXPLMCSALRDObject::Create();
        std::vector<std::size_t> chosen;
        for (std::size_t i = 0; i < texts.size(); ++i) {
            // Order 0 sets the texts from 0 to 12, order 1 from 12 down to 0, and order 2 only the
            // seven with an even index, which leaves gaps between the texts that are held.
            if (order != 2 || i % 2 == 0) {
                chosen.push_back(order == 1 ? texts.size() - 1 - i : i);
            }
        }
        for (const std::size_t i : chosen) {
            texts[i].set(*object, ValueOf(texts[i], 1));
        }
        for (std::size_t i = 0; i < texts.size(); ++i) {
            const bool set = std::find(chosen.begin(), chosen.end(), i) != chosen.end();
            // A text that was not set reads as empty, not as a neighbour's value.
            EXPECT_EQ(texts[i].get(*object), set ? ValueOf(texts[i], 1) : "") << texts[i].name;
        }
        // The texts 0, 3, 6 and so on get a new value, and 1, 4, 7 and so on are emptied. In order
        // 2 this also sets text 3 for the first time and empties text 1, which never had a value.
        for (std::size_t i = 0; i < texts.size(); i += 3) {
            texts[i].set(*object, ValueOf(texts[i], 2));
        }
        for (std::size_t i = 1; i < texts.size(); i += 3) {
            texts[i].set(*object, "");
        }
        for (std::size_t i = 0; i < texts.size(); ++i) {
            const bool set = std::find(chosen.begin(), chosen.end(), i) != chosen.end();
            // The remainder by 3 is asked first because the second step overrides the first. Only
            // the texts 2, 5, 8 and 11 still depend on the first: in order 2, 2 and 8 keep their
            // value, while 5 and 11 were never set.
            const KORUnicodeString expected = i % 3 == 0   ? ValueOf(texts[i], 2)
                                              : i % 3 == 1 ? KORUnicodeString()
                                              : set        ? ValueOf(texts[i], 1)
                                                           : KORUnicodeString();
            EXPECT_EQ(texts[i].get(*object), expected) << texts[i].name;
        }
    }
}

TEST(TAVXPLMCSALRDObjectTest, HashCodesAreLowerCasedAndFlagsAndPathsFollowTheTexts) {
    const TAVXIPLMCSALRDObject_var object = TAVXPLMCSALRDObject::Create();
    object->SetHashCode("ABCdef01");
    EXPECT_EQ(object->GetHashCode(), "abcdef01");
    EXPECT_FALSE(object->IsFlagSet());
    object->SetFlag("TRUE");
    EXPECT_TRUE(object->IsFlagSet());
    // The path needs both parts: with neither, or with the folder alone, it is empty, and emptying
    // the folder takes it away again although the name is still there.
    EXPECT_EQ(object->GetCADFilePath(), "");
    object->SetFolder("/w");
    EXPECT_EQ(object->GetCADFilePath(), "");
    object->SetFileName("a.prt");
    EXPECT_EQ(object->GetCADFilePath(), "/w/a.prt");
    object->SetFolder("");
    EXPECT_EQ(object->GetFolder(), "");
    EXPECT_EQ(object->GetCADFilePath(), "");
}

// Objects made on several threads, of a few folders in turn: each reads its own folder.
TEST(TAVXPLMCSALRDObjectTest, FoldersSharedOnEachThreadStayEachObjectsOwn) {
    const char* const folders[] = {"/a/long/folder/name/one", "/a/long/folder/name/two", ""};
    // Sized before the threads start, since each thread holds a reference to its own inner list,
    // and growing the outer vector would move those. No lock is needed, as no two threads write to
    // the same list.
    std::vector<std::vector<TAVXIPLMCSALRDObject_var>> made(4);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < made.size(); ++t) {
        // The reference is bound to the list when the lambda is made; capturing t by reference
        // instead would read an index that the loop is still changing.
        threads.emplace_back([&folders, &list = made[t]] {
            for (int i = 0; i < 300; ++i) {
                const TAVXIPLMCSALRDObject_var object = TAVXPLMCSALRDObject::Create();
                // The folder changes after every seven objects: 0 to 6 get the first, 7 to 13 the
                // second, 14 to 20 the empty one, and 21 starts again with the first. So equal
                // folders come both in a row and after others in between.
                object->SetFolder(folders[(i / 7) % 3]);
                list.push_back(object);
            }
        });
    }
    // The lists may be read only after the join. The objects are then used on another thread than
    // the one that made them, after that one has ended.
    for (auto& thread : threads) {
        thread.join();
    }
    for (const auto& list : made) {
        for (int i = 0; i < 300; ++i) {
            EXPECT_EQ(list[static_cast<std::size_t>(i)]->GetFolder(), folders[(i / 7) % 3]);
        }
    }
}

// The texts share one buffer: texts of every length (none, short, one that needs more than a
// byte or two to say how long it is, one with NULs and bytes above 0x7f) set, replaced by
// shorter and longer ones and emptied in turn, read back as set and leave the others alone.
TEST(TAVXPLMCSALRDObjectTest, TextsOfAnyLengthReadBackWhateverTheirNeighboursHold) {
    const std::vector<Text> texts = Texts();
    // The text with a NUL needs its length of 6 given, or it would end after the "n". The two
    // record paths share their name but not their folder, and "/", "a/" and "/b" have nothing on
    // one or both sides of the separator, so a path that is split has to be joined again exactly.
    const std::string values[] = {"", "a", std::string(15, 'b'), std::string(16, 'c'),
                                  std::string(300, 'd'), std::string(70000, 'e'),
                                  std::string("n\0ul\xc3\xa9", 6),
                                  // record paths are held as folder and name where they can
                                  "/w/.lrd/a b.prt.lrd", "/x/.lrd/a b.prt.lrd", "/", "a/", "/b"};
    const TAVXIPLMCSALRDObject_var object = TAVXPLMCSALRDObject::Create();
    std::vector<std::string> expected(texts.size());
    // Three passes through the twelve values for each text, 36 rounds in all, so that every value
    // is also written after the buffer has grown and shrunk.
    for (std::size_t round = 0; round < 3 * std::size(values); ++round) {
        for (std::size_t i = 0; i < texts.size(); ++i) {
            // The factor 5 shares no divisor with 12, so the first twelve texts of a round get
            // twelve different values, and the thirteenth gets the same as the first.
            const std::string& value = values[(round + 5 * i) % std::size(values)];
            texts[i].set(*object, KORUnicodeString(value));
            expected[i] = value;
            for (std::size_t j = 0; j < texts.size(); ++j) {
                // Compared as std::string, which counts the bytes after a NUL as well.
                ASSERT_EQ(texts[j].get(*object).str(), expected[j])
                    << texts[j].name << " after " << texts[i].name << " in round " << round;
            }
        }
    }
}

} // namespace
