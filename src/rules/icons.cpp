/*
 * Makes the handles the rules compare, each group of icons as a run of consecutive slots from its
 * first.
 */
#include "rules/icons.hpp"

#include <utility>

#include "rules/fatal.hpp"

namespace {

template <std::size_t N, std::size_t... I>
std::array<IconHandle, N> slots_from(std::size_t first, std::index_sequence<I...>) {
    // IconHandle has no default constructor, so the array is built whole: first 5 with N = 3 gives
    // slots 5, 6, 7.
    return {{IconHandle(first + I)...}};
}

template <std::size_t N>
std::array<IconHandle, N> slots_from(std::size_t first) {
    return slots_from<N>(first, std::make_index_sequence<N>{});
}

}  // namespace

IconHandle::IconHandle(std::size_t slot) : slot_(static_cast<std::uint8_t>(slot)) {
    // Tests the argument, not slot_, where 256 would be stored as 0 and pass.
    check(slot < ICON_COUNT, "icon slot outside the 48 icons of the catalogue");
}

Icons::Icons()
    : blank(icon_slots::BLANK),
      wall(icon_slots::WALL),
      craft(icon_slots::CRAFT),
      crash_small(icon_slots::CRASH_SMALL),
      crash_large(icon_slots::CRASH_LARGE),
      flowers(slots_from<3>(icon_slots::FIRST_FLOWER)),
      blooms(slots_from<4>(icon_slots::FIRST_BLOOM)),
      letters(slots_from<26>(icon_slots::FIRST_LETTER)),
      digits(slots_from<10>(icon_slots::FIRST_DIGIT)) {}
