/*
 * Exercises a process-wide cache of reference-counted objects, reached through static functions by
 * string key, first from one thread and then from eight. The value classes share one counter of
 * live objects, raised in their constructors and lowered in their destructors, so a test learns
 * from a single number whether the cache still holds something. The fixture demands a count of
 * zero before a test body runs and empties the cache after it, which keeps the tests independent
 * although they all use the same cache.
 */
#include "core/TAVPLMCSACache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// Atomic because the concurrent test creates and destroys values on several threads at once.
std::atomic<int> g_alive{0};

// A cached value that counts the live objects of its kind.
class CachedValue : public virtual KORBaseUnknown {
public:
    explicit CachedValue(int value) : m_value(value) { ++g_alive; }
    ~CachedValue() override { --g_alive; }
    int Value() const { return m_value; }

private:
    const int m_value;
};

// A cached value whose destructor uses the cache itself, as a cached conversation that drops
// its companion entry would.
class SelfCleaningValue : public virtual KORBaseUnknown {
public:
    explicit SelfCleaningValue(std::string companion) : m_companion(std::move(companion)) {
        ++g_alive;
    }
    // Runs inside the cache call that dropped the last reference, so the cache is entered again
    // before that call has returned. A cache that released values while holding a non-recursive
    // lock would block here forever.
    ~SelfCleaningValue() override {
        TAVPLMCSACache::RemoveCache(m_companion);
        --g_alive;
    }

private:
    std::string m_companion;
};

// Gives -1 when the cast yields nothing. The tests store only values of zero or more, so a
// negative result cannot be mistaken for a stored one.
int ValueOf(const KORBaseUnknown_var& object) {
    const auto value = KORVar<CachedValue>::Cast(object);
    return value ? value->Value() : -1;
}

class TAVPLMCSACacheTest : public testing::Test {
protected:
    // A fatal assertion in SetUp keeps the test body from running, so a value leaked earlier is
    // not blamed on this test.
    void SetUp() override { ASSERT_EQ(g_alive, 0); }
    void TearDown() override {
        // Must come before the two checks: the count can reach zero only once the cache has given
        // up its references.
        TAVPLMCSACache::Clear();
        EXPECT_EQ(TAVPLMCSACache::Size(), 0u);
        EXPECT_EQ(g_alive, 0) << "every cached value is released";
    }
};

TEST_F(TAVPLMCSACacheTest, AddGetReplaceRemove) {
    KORBaseUnknown_var first(new CachedValue(1));
    EXPECT_EQ(TAVPLMCSACache::AddCache("conversation.table", first), S_OK);
    EXPECT_EQ(first->ReferenceCount(), 2) << "the cache holds its own reference";
    EXPECT_TRUE(TAVPLMCSACache::IsKeyPresentInCache("conversation.table"));
    EXPECT_FALSE(TAVPLMCSACache::IsKeyPresentInCache("Conversation.Table")) << "keys are exact";
    EXPECT_EQ(TAVPLMCSACache::GetCache("conversation.table"), first);
    EXPECT_FALSE(TAVPLMCSACache::GetCache("absent"));

    // Replacing releases the old value.
    EXPECT_EQ(
        TAVPLMCSACache::AddCache("conversation.table", KORBaseUnknown_var(new CachedValue(2))),
        S_OK);
    // Only the local handle is left, so resetting it destroys object 1 and the live count drops
    // from 2 to 1, the replacement.
    EXPECT_EQ(first->ReferenceCount(), 1);
    first.Reset();
    EXPECT_EQ(g_alive, 1);
    EXPECT_EQ(ValueOf(TAVPLMCSACache::GetCache("conversation.table")), 2);

    // A handle taken from the cache outlives the entry.
    KORBaseUnknown_var held = TAVPLMCSACache::GetCache("conversation.table");
    EXPECT_EQ(TAVPLMCSACache::RemoveCache("conversation.table"), S_OK);
    EXPECT_FALSE(TAVPLMCSACache::IsKeyPresentInCache("conversation.table"));
    EXPECT_EQ(ValueOf(held), 2);
    EXPECT_EQ(held->ReferenceCount(), 1);
    held.Reset();
    EXPECT_EQ(g_alive, 0);

    // Any non-negative HRESULT is a success, so the test leaves open which success code reports a
    // key that is already gone.
    EXPECT_GE(TAVPLMCSACache::RemoveCache("conversation.table"), 0) << "removing twice is fine";
    // The temporary handle dies at the end of this statement. The count is zero afterwards only if
    // the refused call kept no reference.
    EXPECT_EQ(TAVPLMCSACache::AddCache("", KORBaseUnknown_var(new CachedValue(3))), E_INVALIDARG);
    EXPECT_EQ(g_alive, 0) << "a refused value is not kept";
}

TEST_F(TAVPLMCSACacheTest, RemoveKeysLeavesOtherEntries) {
    for (const char* key : {"CO.expand", "CO.size", "FCS_CHECKIN_ERROR"}) {
        TAVPLMCSACache::AddCache(key, KORBaseUnknown_var(new CachedValue(0)));
    }
    // "CO.never" was not added; a key without an entry must not stop the others from being
    // removed.
    TAVPLMCSACache::RemoveKeys({"CO.expand", "CO.size", "CO.never"});
    EXPECT_FALSE(TAVPLMCSACache::IsKeyPresentInCache("CO.expand"));
    EXPECT_TRUE(TAVPLMCSACache::IsKeyPresentInCache("FCS_CHECKIN_ERROR"));
    // Also covers "CO.size", which is not looked up by key: one live object means both listed
    // entries are gone.
    EXPECT_EQ(g_alive, 1);
}

TEST_F(TAVPLMCSACacheTest, ValueWhoseDestructorUsesTheCacheDoesNotDeadlock) {
    // Replace, remove and clear each release a value that calls back into the cache.
    TAVPLMCSACache::AddCache("companion", KORBaseUnknown_var(new CachedValue(0)));
    TAVPLMCSACache::AddCache("owner", KORBaseUnknown_var(new SelfCleaningValue("companion")));
    // Replacing the owner destroys the SelfCleaningValue, whose destructor then removes
    // "companion" while this AddCache is still running.
    TAVPLMCSACache::AddCache("owner", KORBaseUnknown_var(new CachedValue(1)));
    EXPECT_FALSE(TAVPLMCSACache::IsKeyPresentInCache("companion"));

    TAVPLMCSACache::AddCache("companion", KORBaseUnknown_var(new CachedValue(0)));
    TAVPLMCSACache::AddCache("owner", KORBaseUnknown_var(new SelfCleaningValue("companion")));
    TAVPLMCSACache::RemoveCache("owner");
    EXPECT_FALSE(TAVPLMCSACache::IsKeyPresentInCache("companion"));

    // The companion was already removed with the previous owner, so here the destructor asks for
    // an absent key in the middle of Clear.
    TAVPLMCSACache::AddCache("owner", KORBaseUnknown_var(new SelfCleaningValue("companion")));
    TAVPLMCSACache::Clear();
    EXPECT_EQ(g_alive, 0);
}

TEST_F(TAVPLMCSACacheTest, ConcurrentUseOfSharedAndOwnKeys) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 2000;
    const std::vector<std::string> shared = {"shared.0", "shared.1", "shared.2"};
    std::atomic<int> ownMismatches{0};
    std::atomic<int> badShared{0};

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // A fixed seed for each thread repeats the same sequence of keys and actions in every
            // run; only the interleaving of the threads varies.
            std::mt19937 random(static_cast<unsigned>(t) * 7919u + 1u);
            const std::string own = "own." + std::to_string(t);
            for (int round = 0; round < kRounds; ++round) {
                const std::string& key = shared[random() % shared.size()];
                switch (random() % 5) {
                case 0:
                    TAVPLMCSACache::AddCache(key, KORBaseUnknown_var(new CachedValue(round)));
                    break;
                case 1: {
                    const KORBaseUnknown_var value = TAVPLMCSACache::GetCache(key);
                    // An empty handle is legitimate, since another thread may just have removed
                    // the key. A negative value is not: the rounds stored under shared keys run
                    // from 0 to 1999.
                    if (value && ValueOf(value) < 0) {
                        ++badShared;
                    }
                    break;
                }
                case 2:
                    TAVPLMCSACache::RemoveCache(key);
                    break;
                case 3:
                    TAVPLMCSACache::IsKeyPresentInCache(key);
                    break;
                default: {
                    // Nobody else touches this key: what was added is what comes back.
                    const int mark = t * kRounds + round;
                    // The mark differs for each thread and round, for example 3 * 2000 + 5 = 6005,
                    // so a value from another thread or an earlier round shows up as a mismatch.
                    TAVPLMCSACache::AddCache(own, KORBaseUnknown_var(new CachedValue(mark)));
                    if (ValueOf(TAVPLMCSACache::GetCache(own)) != mark) {
                        ++ownMismatches;
                    }
                    // Removing only now and then lets the next AddCache meet both a missing and an
                    // existing entry.
                    if (round % 3 == 0) {
                        TAVPLMCSACache::RemoveCache(own);
                    }
                    break;
                }
                }
            }
        });
    }
    for (auto& thread : threads) {
        // The threads use the counters and the key list by reference, so they must end before
        // those are read or go out of scope.
        thread.join();
    }
    EXPECT_EQ(ownMismatches, 0);
    EXPECT_EQ(badShared, 0);
    // At most one live value per key can remain: 3 shared and 8 own keys make 11.
    EXPECT_LE(g_alive, static_cast<int>(shared.size()) + kThreads)
        << "replaced and removed values are released at once";
    std::vector<KORUnicodeString> keys(shared.begin(), shared.end());
    for (int t = 0; t < kThreads; ++t) {
        keys.emplace_back("own." + std::to_string(t));
    }
    TAVPLMCSACache::RemoveKeys(keys);
    EXPECT_EQ(g_alive, 0);
}

} // namespace
