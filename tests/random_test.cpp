#include "rules/random.hpp"

#include "rules/fatal.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <limits>
#include <span>
#include <vector>

#include "scripted_random.hpp"

namespace {

// Enough draws that a fair source misses a value or strays far from its mean
// only with negligible probability.
constexpr int DRAWS = 200000;

TEST(SystemRandom, DistinctPairCoversEveryOrderedPairAndNeverRepeatsAnIndex) {
    struct Case {
        const char* name;
        std::size_t n;
    };
    const Case cases[] = {
        // The fewest entries a pair can be drawn from: only (0, 1) and (1, 0).
        {"two entries", 2},
        {"the border's walls", 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t n = c.n;
        // Seeded, so a miss repeats; how often each pair comes out depends
        // on the library's distribution, so only the spread is judged.
        SystemRandom random(0x5eed);
        std::vector<int> seen(n * n, 0);
        for (int i = 0; i < DRAWS; ++i) {
            const auto [first, second] = random.distinct_pair(n);
            ASSERT_LT(first, n);
            ASSERT_LT(second, n);
            ASSERT_NE(first, second);
            ++seen[first * n + second];
        }
        const double expected = double(DRAWS) / double(n * (n - 1));
        for (std::size_t first = 0; first < n; ++first) {
            for (std::size_t second = 0; second < n; ++second) {
                const int count = seen[first * n + second];
                if (first == second) {
                    continue;
                }
                EXPECT_GT(count, expected * 0.5) << first << ", " << second;
                EXPECT_LT(count, expected * 1.5) << first << ", " << second;
            }
        }
    }
}

TEST(SystemRandom, IndexStaysInRangeAndIsUniform) {
    constexpr std::size_t N = 5;
    SystemRandom random;
    std::array<int, N> seen{};
    for (int i = 0; i < DRAWS; ++i) {
        const std::size_t index = random.index(N);
        ASSERT_LT(index, N);
        ++seen[index];
    }
    for (const int count : seen) {
        EXPECT_NEAR(count, DRAWS / double(N), DRAWS * 0.01);
    }
    EXPECT_EQ(random.index(1), 0u);
}

TEST(SystemRandom, OneInFiveIsYesAFifthOfTheTime) {
    SystemRandom random;
    int yes = 0;
    for (int i = 0; i < DRAWS; ++i) {
        yes += random.one_in_five() ? 1 : 0;
    }
    EXPECT_NEAR(yes / double(DRAWS), 0.2, 0.01);
}

TEST(SystemRandom, TwoSourcesAreSeededApart) {
    SystemRandom a;
    SystemRandom b;
    int same = 0;
    for (int i = 0; i < 64; ++i) {
        same += a.index(1u << 30) == b.index(1u << 30) ? 1 : 0;
    }
    EXPECT_LT(same, 4);
}

// Each refusal names its own draw: a pair from one entry would otherwise
// still stop, but only later, as an empty index draw.
TEST(Random, EmptyDrawsAreRefused) {
    SystemRandom random;
    EXPECT_THROW(random.index(0), FatalError);
    try {
        random.distinct_pair(1);
        FAIL() << "a pair was drawn from one entry";
    } catch (const FatalError& error) {
        EXPECT_EQ(error.failure(), "distinct pair drawn from fewer than two entries");
    }
}

// A source that hands back an index outside the list stops the game at the
// pick, before anything is read past the list's end.
TEST(Random, APickStaysInsideItsList) {
    const std::array<int, 3> choices{10, 20, 30};
    struct Case {
        std::size_t drawn;
        const int* picked;  // nullptr: the pick must stop the game
    };
    const Case cases[] = {
        {0, &choices[0]},
        {2, &choices[2]},
        {3, nullptr},
        {std::numeric_limits<std::size_t>::max(), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.drawn);
        ScriptedRandom random;
        random.indices = {c.drawn};
        random.clamp_indices = false;
        if (c.picked != nullptr) {
            EXPECT_EQ(&random.pick(std::span<const int>(choices)), c.picked);
            continue;
        }
        try {
            (void)random.pick(std::span<const int>(choices));
            ADD_FAILURE() << "picked index " << c.drawn << " of " << choices.size();
        } catch (const FatalError& error) {
            EXPECT_EQ(error.failure(), "random pick outside its list");
        }
    }
}

}  // namespace
