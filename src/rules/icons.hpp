// The icon catalogue: which of the 48 icons a cell shows, as a small value the
// rules compare for identity, and each icon's built-in 8 x 8 bit pattern.
// Standard library, glyphs.hpp and fatal.hpp only: drawing an icon is the
// shell's business, which resolves a handle to a picture of its pattern.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "rules/glyphs.hpp"

constexpr int ICON_SIZE = 8;
constexpr int ICON_COUNT = 48;

// One icon of the catalogue, by its slot (0 .. 47). Equal exactly when it names
// the same icon; pixels and colours never enter into it.
class IconHandle {
public:
    // A slot past the catalogue's end is a bug and stops the game.
    explicit IconHandle(std::size_t slot);

    std::size_t slot() const noexcept { return slot_; }

    friend bool operator==(IconHandle, IconHandle) noexcept = default;

private:
    std::uint8_t slot_;
};

namespace icon_slots {
constexpr std::size_t BLANK = 0, WALL = 1, CRAFT = 2, CRASH_SMALL = 3, CRASH_LARGE = 4;
constexpr std::size_t FIRST_FLOWER = 5;
constexpr std::size_t FIRST_BLOOM = FIRST_FLOWER + glyphs::FLOWERS.size();
constexpr std::size_t FIRST_LETTER = FIRST_BLOOM + glyphs::BLOOMS.size();
constexpr std::size_t FIRST_DIGIT = FIRST_LETTER + glyphs::LETTERS.size();
static_assert(FIRST_DIGIT + glyphs::DIGITS.size() == ICON_COUNT);
}  // namespace icon_slots

// Every icon's pattern by slot: the order the sheet is laid out in.
constexpr std::array<std::uint64_t, ICON_COUNT> ICON_PATTERNS = [] {
    std::array<std::uint64_t, ICON_COUNT> patterns{};
    patterns[icon_slots::BLANK] = glyphs::BLANK;
    patterns[icon_slots::WALL] = glyphs::WALL;
    patterns[icon_slots::CRAFT] = glyphs::CRAFT;
    patterns[icon_slots::CRASH_SMALL] = glyphs::CRASH_SMALL;
    patterns[icon_slots::CRASH_LARGE] = glyphs::CRASH_LARGE;
    const auto place = [&patterns](std::size_t first, const auto& group) {
        for (std::size_t i = 0; i < group.size(); ++i) {
            patterns[first + i] = group[i];
        }
    };
    place(icon_slots::FIRST_FLOWER, glyphs::FLOWERS);
    place(icon_slots::FIRST_BLOOM, glyphs::BLOOMS);
    place(icon_slots::FIRST_LETTER, glyphs::LETTERS);
    place(icon_slots::FIRST_DIGIT, glyphs::DIGITS);
    return patterns;
}();

// The named icons, as the rules reach them. Made by the shell once for the
// whole run and lent to the rules; it holds nothing but handles.
class Icons {
public:
    Icons();

    const IconHandle blank, wall, craft, crash_small, crash_large;
    const std::array<IconHandle, 3> flowers;
    const std::array<IconHandle, 4> blooms;
    const std::array<IconHandle, 26> letters;  // index i is 'A' + i
    const std::array<IconHandle, 10> digits;   // index i is '0' + i
};
