#include "core/KORPackedTexts.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

// Lengths on both sides of the one-byte length, NULs and bytes above 0x7f.
const std::vector<std::string>& Values() {
    static const std::vector<std::string> values = {"",
                                                    "a",
                                                    std::string(15, 'b'),
                                                    std::string(254, 'c'),
                                                    std::string(255, 'd'),
                                                    std::string(256, 'e'),
                                                    std::string(70000, 'f'),
                                                    std::string("n\0ul\xc3\xa9\xff", 7)};
    return values;
}

// Random sets, assigns, copies and moves, each followed by a read of every name against a
// plain table of what was given.
TEST(KORPackedTextsTest, EveryTextReadsBackAsLastGivenWhateverItsNeighboursHold) {
    constexpr std::size_t kNames = 12;
    std::mt19937 random(7);
    KORPackedTexts texts;
    std::vector<std::string> expected(kNames);
    const auto check = [&](const KORPackedTexts& held, int step) {
        std::size_t bytes = 0;
        for (std::size_t name = 0; name < kNames; ++name) {
            ASSERT_EQ(held.Get(static_cast<std::uint8_t>(name)), expected[name])
                << "name " << name << " at step " << step;
            bytes += expected[name].empty() ? 0 : expected[name].size() + 2;
            bytes += expected[name].size() >= 255 ? 4 : 0;
        }
        EXPECT_EQ(held.ByteSize(), bytes); // no spare room
        EXPECT_EQ(held.Get(200), "");
    };
    for (int step = 0; step < 2000; ++step) {
        const std::size_t name = random() % kNames;
        const std::string& value = Values()[random() % Values().size()];
        switch (random() % 8) {
        case 0: { // everything at once
            std::vector<std::string_view> all(kNames);
            for (std::size_t i = 0; i < kNames; ++i) {
                expected[i] = Values()[random() % Values().size()];
                all[i] = expected[i];
            }
            texts.Assign(all.data(), all.size());
            break;
        }
        case 1: { // a text of its own, shortened
            const std::string_view own = texts.Get(static_cast<std::uint8_t>(name));
            expected[(name + 1) % kNames] = std::string(own.substr(own.size() / 2));
            texts.Set(static_cast<std::uint8_t>((name + 1) % kNames), own.substr(own.size() / 2));
            break;
        }
        case 2: {
            KORPackedTexts copy = texts;
            texts = KORPackedTexts(); // the copy owns its bytes
            check(copy, step);
            texts = std::move(copy);
            EXPECT_EQ(copy.ByteSize(), 0u); // a moved-from one is empty
            break;
        }
        default:
            texts.Set(static_cast<std::uint8_t>(name), value);
            expected[name] = value;
        }
        check(texts, step);
    }
}

} // namespace
