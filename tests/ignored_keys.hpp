// Codes of keys the game ignores, numbered as Allegro numbers its keys, so that
// the rules' tests can type them without Allegro; main_test.cpp holds them to
// Allegro's own header.
#pragma once

#include <cstdint>

namespace ignored_keys {
constexpr std::uint32_t A = 1, PAD_4 = 41, ESCAPE = 59, TAB = 64, PAD_ENTER = 91;
// No key has this code or any above it.
constexpr std::uint32_t MAX = 227;
}  // namespace ignored_keys
