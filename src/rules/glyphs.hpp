// The icons' bit patterns, as plain data: the game draws its icon sheet from
// them and the build draws the desktop icon from the craft's. Depends on the
// standard library only, so build tools can use it without Allegro.
#pragma once

#include <array>
#include <cstdint>

// The patterns, in slot order. Row r is byte r from the least significant end;
// in a row, column x is bit 7 - x.
namespace glyphs {
constexpr std::uint64_t BLANK = 0x0000000000000000;
constexpr std::uint64_t WALL = 0x49d63344da846b96;
constexpr std::uint64_t CRAFT = 0x3c1899ff7e3c1818;
constexpr std::uint64_t CRASH_SMALL = 0x0000241818240000;
constexpr std::uint64_t CRASH_LARGE = 0x243cff7e7eff3c24;
constexpr std::array<std::uint64_t, 3> FLOWERS = {0x1038541018181800, 0x103c50100c0c0000,
                                                  0x083c0a0810606000};
constexpr std::array<std::uint64_t, 4> BLOOMS = {0x006070371f363830, 0x00042e7c361f3a10,
                                                 0x0008220855082208, 0x000c6c3b7f6e1b18};
constexpr std::array<std::uint64_t, 26> LETTERS = {
    0x0063633e36361c1c, 0x007c66667c66667c, 0x003c66606060663c, 0x00786c6666666c78,
    0x007e60607c60607e, 0x006060607c60607e, 0x003e66666f60663c, 0x006666667e666666,
    0x003c18181818183c, 0x00386c0c0c0c0c1e, 0x00666c7870786c66, 0x007e606060606060,
    0x00636b6b7f3e3636, 0x0066666e7e766666, 0x003c66666666663c, 0x006060607c66667c,
    0x00366c666666663c, 0x0066666c7c66667c, 0x003c66063c60663c, 0x001818181818187e,
    0x003c666666666666, 0x001c1c3636366363, 0x0036363e7f6b6b63, 0x006336361c363663,
    0x00181818183c6666, 0x007e6030180c067e};
constexpr std::array<std::uint64_t, 10> DIGITS = {
    0x003c66767e6e663c, 0x003c181818183818, 0x007e60301c06663c, 0x003c66061c0c067e,
    0x000c0c7e6c3c1c0c, 0x003c6606067c303e, 0x003c66667c30180c, 0x001818180c0c067e,
    0x003c66663c66663c, 0x0030180c3e66663c};

// Whether pixel (x, y) of a pattern is set.
constexpr bool pixel(std::uint64_t pattern, int x, int y) {
    return ((pattern >> (8 * y + 7 - x)) & 1u) != 0;
}
}  // namespace glyphs
