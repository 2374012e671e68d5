/*
 * Checks KORDictionary mainly by comparison: the same random inserts, replacements and erases go
 * to the dictionary and to a plain vector searched from the front, and both must end with the same
 * entries in the same order. The remaining tests cover what the comparison leaves out, namely
 * where a replaced value is stored, copies, and use after Clear.
 */
#include "core/KORDictionary.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

// The same operations on a plain list of entries: what the dictionary must answer.
class Reference {
public:
    // A known key keeps its place and only its value changes; a new key goes to the end. This
    // defines the order the dictionary has to keep.
    void Insert(const std::string& key, int value) {
        for (auto& entry : m_entries) {
            if (entry.first == key) {
                entry.second = value;
                return;
            }
        }
        m_entries.emplace_back(key, value);
    }
    // Erasing from the vector moves each later entry down by one, so the positions expected from
    // PositionOf fall by one too.
    bool Erase(const std::string& key) {
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (it->first == key) {
                m_entries.erase(it);
                return true;
            }
        }
        return false;
    }
    const std::vector<std::pair<std::string, int>>& Entries() const { return m_entries; }

private:
    std::vector<std::pair<std::string, int>> m_entries;
};

void ExpectSame(const KORDictionary<int>& dictionary, const Reference& reference) {
    // Must stop here on a difference, because the loop below uses its own counter to index the
    // reference entries.
    ASSERT_EQ(dictionary.Size(), reference.Entries().size());
    std::size_t i = 0;
    for (const auto& [key, value] : dictionary) {
        EXPECT_EQ(key.str(), reference.Entries()[i].first) << "entry " << i;
        EXPECT_EQ(value, reference.Entries()[i].second) << key.str();
        ++i;
    }
    // The loop above reads the entries in stored order; this one asks for each by key, so it
    // catches a search that leads to a wrong or outdated position.
    for (std::size_t at = 0; at < reference.Entries().size(); ++at) {
        const auto& [key, value] = reference.Entries()[at];
        ASSERT_TRUE(dictionary.Contains(key)) << key;
        EXPECT_EQ(dictionary.Find(key), value);
        EXPECT_EQ(dictionary.PositionOf(key), at) << key;
    }
}

} // namespace

TEST(KORDictionary, AgreesWithAPlainListThroughInsertsReplacesAndErases) {
    // Sizes on both sides of the few entries searched one by one, and large enough for the
    // index to grow several times; keys short and long (held inside and outside the string).
    for (const std::size_t keys : {1u, 5u, 8u, 9u, 40u, 3000u}) {
        // Seeded with the number of keys, so a failing run repeats exactly.
        std::mt19937 random(static_cast<unsigned>(keys));
        KORDictionary<int> dictionary;
        Reference reference;
        for (std::size_t step = 0; step < keys * 6; ++step) {
            const std::size_t n = random() % keys;
            // Even numbers give short keys and odd ones long keys: 4 becomes "k4", 5 becomes
            // "a-long-key-beyond-the-small-string-5".
            const std::string key =
                (n % 2 ? "a-long-key-beyond-the-small-string-" : "k") + std::to_string(n);
            const int value = static_cast<int>(random() % 1000);
            // About one step in five erases. With six steps for each possible key, many keys are
            // replaced, erased and inserted again.
            if (random() % 5 == 0) {
                EXPECT_EQ(dictionary.Erase(key), reference.Erase(key)) << key;
            } else {
                dictionary.Insert(key, value);
                reference.Insert(key, value);
            }
        }
        ExpectSame(dictionary, reference);
        EXPECT_FALSE(dictionary.Contains("missing"));
        // The position of a missing key is the size, one past the last entry. Find gives 0, which
        // may also be a stored value, so only Contains or Lookup shows that a key is absent.
        EXPECT_EQ(dictionary.PositionOf("missing"), dictionary.Size());
        EXPECT_EQ(dictionary.Find("missing"), 0);
        EXPECT_EQ(dictionary.Lookup("missing"), nullptr);
        EXPECT_FALSE(dictionary.Erase("missing"));
    }
}

TEST(KORDictionary, AnInsertOfAKnownKeyReplacesTheValueInItsPlace) {
    for (const int count : {3, 300}) {
        KORDictionary<KORUnicodeString> dictionary;
        for (int i = 0; i < count; ++i) {
            dictionary.Insert(KORUnicodeString::FromInt64(i), "first");
        }
        // Taken before the replacement, so that the addresses can be compared afterwards.
        const KORUnicodeString* value = dictionary.Lookup("1");
        dictionary.Insert("1", "second");
        // The value changed where it was: same place in the order, same storage.
        EXPECT_EQ(dictionary.Lookup("1"), value);
        EXPECT_EQ(dictionary.Find("1"), "second");
        EXPECT_EQ(dictionary.Size(), static_cast<std::size_t>(count));
        // Key "1" was the second one inserted and must still be second after its value was
        // replaced.
        EXPECT_EQ(std::next(dictionary.begin())->first, "1");
    }
}

TEST(KORDictionary, ReserveClearAndCopiesKeepItRight) {
    KORDictionary<int> dictionary(53);
    dictionary.Reserve(1000);
    for (int i = 0; i < 1000; ++i) {
        dictionary.Insert("key" + std::to_string(i), i);
    }
    const KORDictionary<int> copy = dictionary;
    dictionary.Insert("key7", -7);
    EXPECT_EQ(copy.Find("key7"), 7); // a copy is independent
    EXPECT_EQ(copy.Find("key999"), 999);
    dictionary.Clear();
    EXPECT_TRUE(dictionary.IsEmpty());
    EXPECT_FALSE(dictionary.Contains("key7"));
    // Filling again after Clear shows that no search data of the old 1000 keys is left to mislead
    // the new ones.
    for (int i = 0; i < 20; ++i) {
        dictionary.Insert("again" + std::to_string(i), i);
    }
    EXPECT_EQ(dictionary.Find("again19"), 19);
    EXPECT_EQ(dictionary.Size(), 20u);
    // An empty key is a key like any other.
    dictionary.Insert("", 5);
    EXPECT_TRUE(dictionary.Contains(""));
    EXPECT_EQ(dictionary.Find(""), 5);
}
