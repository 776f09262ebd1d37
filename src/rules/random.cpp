#include "rules/random.hpp"

#include <array>

#include "rules/fatal.hpp"

namespace {

std::mt19937_64 seeded_engine() {
    std::random_device entropy;
    std::array<std::random_device::result_type, 8> words{};
    for (auto& word : words) {
        word = entropy();
    }
    std::seed_seq seed(words.begin(), words.end());
    return std::mt19937_64(seed);
}

}  // namespace

SystemRandom::SystemRandom() : engine_(seeded_engine()) {}

bool SystemRandom::one_in_five() {
    return index(5) == 0;
}

std::size_t SystemRandom::index(std::size_t n) {
    check(n >= 1, "random index drawn from an empty list");
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(engine_);
}

std::pair<std::size_t, std::size_t> SystemRandom::distinct_pair(std::size_t n) {
    check(n >= 2, "distinct pair drawn from fewer than two entries");
    // Draw the second from the n - 1 values left and skip over the first:
    // every ordered pair comes out with probability 1 / (n (n - 1)).
    const std::size_t first = index(n);
    std::size_t second = index(n - 1);
    if (second >= first) {
        ++second;
    }
    return {first, second};
}
