/*
 * Checks that a KORStringList behaves as a value even where copies share their items: a change to
 * one list must never show in another. The tests apply each kind of change to a copy and to its
 * original, compare lists with and without a common source, and read copies on several threads
 * while the original grows.
 */
#include "core/KORStringList.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// Each call builds its strings anew, so two results with the same count are equal without one
// being a copy of the other. The tests use that as their untouched yardstick.
KORStringList Numbers(int count) {
    KORStringList list;
    for (int i = 0; i < count; ++i) {
        list.Append(KORUnicodeString::FromInt64(i) + "-a-string-long-enough-for-the-heap");
    }
    return list;
}

TEST(KORStringListTest, ChangesReachOnlyTheListChanged) {
    // Each way of changing a list, on a copy and on the original: the other keeps its items.
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas in the table must not capture anything.
        void (*change)(KORStringList&);
    };
    const Case cases[] = {
        {"append", [](KORStringList& l) { l.Append("new"); }},
        {"append a moved string", [](KORStringList& l) { l.Append(KORUnicodeString("moved")); }},
        {"clear", [](KORStringList& l) { l.Clear(); }},
        {"reserve then append",
         [](KORStringList& l) {
             l.Reserve(100);
             l.Append("x");
         }},
        {"assign another", [](KORStringList& l) { l = KORStringList{"other"}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const KORStringList expected = Numbers(5);
        KORStringList original = Numbers(5);
        KORStringList copy = original;
        c.change(copy);
        EXPECT_EQ(original, expected);
        EXPECT_FALSE(copy == expected);

        // The original was just shown to be unchanged, so it can serve for the opposite direction:
        // now the source changes and the copy must stay.
        KORStringList second = original;
        c.change(original);
        EXPECT_EQ(second, expected);
        EXPECT_FALSE(original == expected);
    }
}

TEST(KORStringListTest, EmptyAndOutOfRange) {
    KORStringList empty;
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_EQ(empty.Size(), 0u);
    EXPECT_EQ(empty.Get(0), "");
    EXPECT_EQ(empty.begin(), empty.end());
    // Get(0) answers with an empty text here, but that is not an item, so Contains must not find
    // it.
    EXPECT_FALSE(empty.Contains(""));
    EXPECT_EQ(empty, KORStringList{});
    KORStringList list{"a", "b"};
    EXPECT_EQ(list.Get(1), "b");
    EXPECT_EQ(list.Get(2), "");
    EXPECT_TRUE(list.Contains("a"));
    EXPECT_FALSE(list.Contains("c"));
    list.Clear();
    EXPECT_EQ(list, empty);
}

TEST(KORStringListTest, EqualByItemsWhetherSharedOrNot) {
    const KORStringList a = Numbers(3);
    const KORStringList b = Numbers(3); // same items, not shared
    const KORStringList c = a;          // shared
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, c);
    // The first three items agree, so the comparison has to take the length into account.
    EXPECT_FALSE(a == Numbers(4));
}

// Copies read on other threads while the original and further copies change.
TEST(KORStringListTest, CopiesOnOtherThreadsKeepTheirItems) {
    KORStringList list = Numbers(100);
    std::vector<std::thread> readers;
    // Sized before the threads start, because each one holds a reference to its own element;
    // growing the vector would leave those references dangling.
    std::vector<int> good(4, 0);
    for (int t = 0; t < 4; ++t) {
        // The copy is made on this thread while the lambda is built, before the loop below appends
        // anything, so it holds the first 100 items.
        readers.emplace_back([copy = list, &ok = good[t]]() mutable {
            const KORStringList expected = Numbers(100);
            for (int round = 0; round < 200; ++round) {
                KORStringList mine = copy;
                mine.Append("more");
                // Counts the rounds in which the shared copy is intact and the private one has 100
                // + 1 items, so a faultless thread ends at 200.
                ok += copy == expected && mine.Size() == 101 ? 1 : 0;
            }
        });
    }
    for (int round = 0; round < 200; ++round) {
        list.Append("changed");
    }
    // The counters may be read only after the join, as the threads write them without a lock.
    for (auto& reader : readers) {
        reader.join();
    }
    for (int ok : good) {
        EXPECT_EQ(ok, 200);
    }
    EXPECT_EQ(list.Size(), 300u);
}

} // namespace
