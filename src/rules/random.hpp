// The game's source of chance: the few draws the maze builder and the game
// rules make, behind an interface so tests can script them. Standard library
// and the fatal check only. Each thread that plays makes its own
// SystemRandom; nothing is shared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <span>
#include <utility>

#include "rules/fatal.hpp"

class Random {
public:
    virtual ~Random() = default;

    // Yes with probability 0.2.
    virtual bool one_in_five() = 0;
    // Uniform in 0 .. n - 1; n must be at least 1.
    virtual std::size_t index(std::size_t n) = 0;
    // Two distinct indices below n, every ordered pair equally likely; n >= 2.
    virtual std::pair<std::size_t, std::size_t> distinct_pair(std::size_t n) = 0;

    // One element of a fixed list, uniformly (a flower, a bloom, a colour).
    // The index is checked like every other draw the rules use: a broken
    // source must stop the game, not read past the list.
    template <class T>
    const T& pick(std::span<const T> choices) {
        const std::size_t i = index(choices.size());
        check(i < choices.size(), "random pick outside its list");
        return choices[i];
    }
};

// The real thing: a Mersenne Twister seeded from the operating system's
// entropy source when it is made, or from a given seed where a whole run must
// repeat (a soak that failed is rerun from its seed).
class SystemRandom final : public Random {
public:
    SystemRandom();
    explicit SystemRandom(std::uint64_t seed) : engine_(seed) {}

    bool one_in_five() override;
    std::size_t index(std::size_t n) override;
    std::pair<std::size_t, std::size_t> distinct_pair(std::size_t n) override;

private:
    std::mt19937_64 engine_;
};
