#include "random.hpp"

#include "fatal.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <vector>

namespace {

// Enough draws that a fair source misses a value or strays far from its mean
// only with negligible probability.
constexpr int DRAWS = 200000;

TEST(SystemRandom, DistinctPairCoversEveryOrderedPairAndNeverRepeatsAnIndex) {
    constexpr std::size_t N = 32;
    SystemRandom random;
    std::vector<int> seen(N * N, 0);
    for (int i = 0; i < DRAWS; ++i) {
        const auto [first, second] = random.distinct_pair(N);
        ASSERT_LT(first, N);
        ASSERT_LT(second, N);
        ASSERT_NE(first, second);
        ++seen[first * N + second];
    }
    const double expected = double(DRAWS) / (N * (N - 1));
    for (std::size_t first = 0; first < N; ++first) {
        for (std::size_t second = 0; second < N; ++second) {
            const int count = seen[first * N + second];
            if (first == second) {
                continue;
            }
            EXPECT_GT(count, expected * 0.5) << first << ", " << second;
            EXPECT_LT(count, expected * 1.5) << first << ", " << second;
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

TEST(Random, EmptyDrawsAreRefused) {
    SystemRandom random;
    EXPECT_THROW(random.index(0), FatalError);
    EXPECT_THROW(random.distinct_pair(1), FatalError);
}

}  // namespace
