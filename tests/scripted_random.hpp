// A Random whose draws the test decides: a fixed yes/no answer or a queue of
// them, and queues of indices and pairs. An exhausted queue falls back to the
// given default (index 0, pair (0, 1)), each draw clamped to the list drawn
// from so the game never sees an impossible value; unless clamp_indices or
// clamp_pairs is false, when the indices or the pairs go out as scripted, as a
// broken source could hand them, so that a test reaches the game's own checks
// on them.
#pragma once

#include <cstddef>
#include <deque>
#include <utility>

#include "rules/random.hpp"

class ScriptedRandom final : public Random {
public:
    explicit ScriptedRandom(bool yes = false) : default_yes_(yes) {}

    bool one_in_five() override {
        ++yes_no_draws;
        if (yes_no.empty()) {
            return default_yes_;
        }
        const bool answer = yes_no.front();
        yes_no.pop_front();
        return answer;
    }

    std::size_t index(std::size_t n) override {
        ++index_draws;
        std::size_t i = 0;
        if (!indices.empty()) {
            i = indices.front();
            indices.pop_front();
        }
        return !clamp_indices || i < n ? i : n - 1;
    }

    std::pair<std::size_t, std::size_t> distinct_pair(std::size_t n) override {
        ++pair_draws;
        std::pair<std::size_t, std::size_t> pair{0, 1};
        if (!pairs.empty()) {
            pair = pairs.front();
            pairs.pop_front();
        }
        return !clamp_pairs || (pair.first < n && pair.second < n && pair.first != pair.second)
                   ? pair
                   : std::pair<std::size_t, std::size_t>{0, 1};
    }

    std::deque<bool> yes_no;
    std::deque<std::size_t> indices;
    std::deque<std::pair<std::size_t, std::size_t>> pairs;
    bool clamp_indices = true;
    bool clamp_pairs = true;
    std::size_t yes_no_draws = 0;
    std::size_t index_draws = 0;
    std::size_t pair_draws = 0;

private:
    bool default_yes_;
};
