// The icon catalogue: 48 monochrome 8 x 8 icons drawn at start-up from built-in
// bit patterns onto one sheet bitmap. Depends on Allegro's core and fatal.hpp.
// Everything else sees icons only as IconHandle values and compares them for
// identity; only the display resolves a handle to its bitmap.
#pragma once

#include <allegro5/allegro.h>

#include <array>
#include <cstdint>
#include <span>

#include "allegro_ptr.hpp"

constexpr int ICON_SIZE = 8;
constexpr int ICON_COUNT = 48;

// One icon: an 8 x 8 sub-bitmap of the sheet, owned here and destroyed before
// the sheet (it is a member declared after it wherever both live).
struct Icon {
    AllegroPtr<ALLEGRO_BITMAP> bitmap;
};

// A non-owning reference to one icon of an Icons record (or of a test's own
// sheet). Equal exactly when it refers to the same icon; pixels and colours
// never enter into it.
class IconHandle {
public:
    explicit IconHandle(const Icon& icon) noexcept : icon_(&icon) {}

    ALLEGRO_BITMAP* bitmap() const noexcept { return icon_->bitmap.get(); }

    friend bool operator==(IconHandle, IconHandle) noexcept = default;

private:
    const Icon* icon_;
};

// The sheet and the row where the next icon goes. make_icon leaves the calling
// thread with no target bitmap.
class IconSheet {
public:
    IconSheet();  // 8 x 384 pixels, room for exactly ICON_COUNT icons

    Icon make_icon(std::uint64_t pattern);

    int next_icon_y() const noexcept { return next_icon_y_; }
    ALLEGRO_BITMAP* bitmap() const noexcept { return sheet_.get(); }

private:
    AllegroPtr<ALLEGRO_BITMAP> sheet_;
    int next_icon_y_ = 0;
};

// The record of all icons, built once by the shell after the display exists
// (so the sheet is a video bitmap on the display's context). Handles point into
// it, so it can be neither copied nor moved.
class Icons {
public:
    Icons();
    Icons(const Icons&) = delete;
    Icons& operator=(const Icons&) = delete;

    // Declared first so it is destroyed last, after every icon cut from it.
    IconSheet sheet;

private:
    Icon blank_, wall_, craft_, crash_small_, crash_large_;
    std::array<Icon, 3> flower_icons_;
    std::array<Icon, 4> bloom_icons_;
    std::array<Icon, 26> letter_icons_;
    std::array<Icon, 10> digit_icons_;

public:
    const IconHandle blank, wall, craft, crash_small, crash_large;
    const std::array<IconHandle, 3> flowers;
    const std::array<IconHandle, 4> blooms;
    const std::array<IconHandle, 26> letters;  // index i is 'A' + i
    const std::array<IconHandle, 10> digits;   // index i is '0' + i
};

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
