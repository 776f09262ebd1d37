/*
 * Reads the icon bitmaps back pixel by pixel and compares them with the 64-bit glyph patterns they
 * are drawn from. The handles (Icons) and the bitmaps (IconBitmaps) are constructed separately, so
 * looking one up in the other also checks that both follow the same slot order. The catalogue
 * pairs handles with patterns for the tests that sweep the whole set, while picture turns one icon
 * into text so that a failure can be read as a drawing. Further tests cover the sheet's bit order
 * and capacity, the enlarged window icons and the margins of the lettering.
 */
#include "desktop/icons.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pixels.hpp"
#include "rules/fatal.hpp"

namespace {

// Every handle of the record in slot order, each paired with its pattern.
struct Entry {
    IconHandle handle;
    std::uint64_t pattern;
};

// The position in the result matters: the sheet test takes it as the slot number, so the first
// flower, entry 5, must lie at y = 40. An icon added to the record must be added here too, in the
// same place.
std::vector<Entry> catalogue(const Icons& icons) {
    std::vector<Entry> all = {{icons.blank, glyphs::BLANK},
                              {icons.wall, glyphs::WALL},
                              {icons.craft, glyphs::CRAFT},
                              {icons.crash_small, glyphs::CRASH_SMALL},
                              {icons.crash_large, glyphs::CRASH_LARGE}};
    for (std::size_t i = 0; i < icons.flowers.size(); ++i) {
        all.push_back({icons.flowers[i], glyphs::FLOWERS[i]});
    }
    for (std::size_t i = 0; i < icons.blooms.size(); ++i) {
        all.push_back({icons.blooms[i], glyphs::BLOOMS[i]});
    }
    for (std::size_t i = 0; i < icons.letters.size(); ++i) {
        all.push_back({icons.letters[i], glyphs::LETTERS[i]});
    }
    for (std::size_t i = 0; i < icons.digits.size(); ++i) {
        all.push_back({icons.digits[i], glyphs::DIGITS[i]});
    }
    return all;
}

// The icon's pixels as eight rows of '#' (white) and '.' (black); anything
// else shows as '?'.
std::vector<std::string> picture(const IconBitmaps& bitmaps, IconHandle icon) {
    std::vector<std::string> rows;
    for (int y = 0; y < ICON_SIZE; ++y) {
        std::string row;
        for (int x = 0; x < ICON_SIZE; ++x) {
            const Rgba c = read_pixel(bitmaps.bitmap(icon), x, y);
            row += c == OPAQUE_WHITE ? '#' : c == OPAQUE_BLACK ? '.' : '?';
        }
        rows.push_back(row);
    }
    return rows;
}

// The picture differs from top to bottom, so a reversed byte order fails here. It is the same from
// left to right, so mirrored bits would pass; the bit order test below catches those.
TEST(Icons, CraftIsDrawnNoseUpFromTheLeastSignificantByte) {
    const Icons icons;
    const IconBitmaps bitmaps;
    const std::vector<std::string> expected = {
        "...##...",  //
        "...##...",  //
        "..####..",  //
        ".######.",  //
        "########",  //
        "#..##..#",  //
        "...##...",  //
        "..####..",
    };
    EXPECT_EQ(picture(bitmaps, icons.craft), expected);
}

TEST(IconSheet, BitOrderPutsBit7OfTheLowByteTopLeft) {
    struct Case {
        const char* name;
        std::uint64_t pattern;
        int x, y;
    };
    // Pixel (x, y) is bit 8 * y + 7 - x; for column 2 of row 1 that is 8 + 7 - 2 = 13.
    const Case cases[] = {
        {"bit 7 is top-left", std::uint64_t{1} << 7, 0, 0},
        {"bit 0 is top-right", std::uint64_t{1} << 0, 7, 0},
        {"bit 63 is bottom-left", std::uint64_t{1} << 63, 0, 7},
        {"bit 56 is bottom-right", std::uint64_t{1} << 56, 7, 7},
        {"bit 13 is row 1, column 2", std::uint64_t{1} << 13, 2, 1},
    };
    IconSheet sheet;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Icon icon = sheet.make_icon(c.pattern);
        for (int y = 0; y < ICON_SIZE; ++y) {
            for (int x = 0; x < ICON_SIZE; ++x) {
                const bool lit = x == c.x && y == c.y;
                EXPECT_EQ(read_pixel(icon.bitmap.get(), x, y), lit ? OPAQUE_WHITE : OPAQUE_BLACK)
                    << "pixel " << x << ", " << y;
            }
        }
    }
}

TEST(Icons, EveryIconShowsItsPatternInOpaqueWhiteOnOpaqueBlack) {
    const Icons icons;
    const IconBitmaps bitmaps;
    for (const Entry& entry : catalogue(icons)) {
        for (int y = 0; y < ICON_SIZE; ++y) {
            for (int x = 0; x < ICON_SIZE; ++x) {
                // The shift is spelled out instead of calling glyphs::pixel, so a mistake in that
                // helper cannot hide one in the drawing. It runs from 0 to 63 and stays within the
                // pattern.
                const bool set = ((entry.pattern >> (8 * y + 7 - x)) & 1u) != 0;
                ASSERT_EQ(read_pixel(bitmaps.bitmap(entry.handle), x, y),
                          set ? OPAQUE_WHITE : OPAQUE_BLACK)
                    << std::hex << entry.pattern << std::dec << " pixel " << x << ", " << y;
            }
        }
    }
}

// The sweep above only compares the blank icon with its own pattern; this one requires that
// pattern to have no lit pixel.
TEST(Icons, BlankIsAllBlack) {
    const Icons icons;
    const IconBitmaps bitmaps;
    EXPECT_EQ(picture(bitmaps, icons.blank), std::vector<std::string>(8, "........"));
}

TEST(Icons, FillTheSheetExactlyInCatalogueOrder) {
    const Icons icons;
    const IconBitmaps bitmaps;
    // The next free position equals the sheet's height, so no row is left over.
    EXPECT_EQ(bitmaps.sheet.next_icon_y(), al_get_bitmap_height(bitmaps.sheet.bitmap()));
    EXPECT_EQ(al_get_bitmap_width(bitmaps.sheet.bitmap()), ICON_SIZE);
    const std::vector<Entry> all = catalogue(icons);
    // Stops the test if the hand-written catalogue and the icon count disagree.
    ASSERT_EQ(all.size(), std::size_t{ICON_COUNT});
    for (std::size_t slot = 0; slot < all.size(); ++slot) {
        ALLEGRO_BITMAP* bitmap = bitmaps.bitmap(all[slot].handle);
        EXPECT_EQ(al_get_parent_bitmap(bitmap), bitmaps.sheet.bitmap());
        EXPECT_EQ(al_get_bitmap_x(bitmap), 0);
        EXPECT_EQ(al_get_bitmap_y(bitmap), int(slot) * ICON_SIZE);
        EXPECT_EQ(al_get_bitmap_width(bitmap), ICON_SIZE);
        EXPECT_EQ(al_get_bitmap_height(bitmap), ICON_SIZE);
    }
}

TEST(Icons, EveryHandleIsDistinctAndEqualToItsCopies) {
    const Icons icons;
    const IconBitmaps bitmaps;
    const std::vector<Entry> all = catalogue(icons);
    for (std::size_t i = 0; i < all.size(); ++i) {
        const IconHandle copy = all[i].handle;
        EXPECT_EQ(copy, all[i].handle);
        for (std::size_t j = i + 1; j < all.size(); ++j) {
            EXPECT_NE(all[i].handle, all[j].handle) << "slots " << i << " and " << j;
        }
    }
    // Distinct handles do not prove distinct drawings, so the pair most easily confused is
    // compared by its pixels.
    EXPECT_NE(picture(bitmaps, icons.letters['O' - 'A']), picture(bitmaps, icons.digits[0]));
}

// Allegro keeps the target bitmap as per-thread state, so one left set here would receive later
// drawing meant for elsewhere.
TEST(Icons, ConstructionLeavesNoTargetBitmap) {
    const IconBitmaps bitmaps;
    EXPECT_EQ(al_get_target_bitmap(), nullptr);
}

TEST(IconSheet, RefusesTheFortyNinthIcon) {
    IconSheet sheet;
    // Declared after the sheet, so the icons are destroyed before it.
    std::vector<Icon> made;
    made.reserve(ICON_COUNT);
    for (int i = 0; i < ICON_COUNT; ++i) {
        made.push_back(sheet.make_icon(glyphs::WALL));
    }
    EXPECT_EQ(sheet.next_icon_y(), ICON_COUNT * ICON_SIZE);
    try {
        sheet.make_icon(glyphs::WALL);
        FAIL() << "a 49th icon was made";
    } catch (const FatalError& error) {
        // The text is matched exactly, so rewording the asserted condition means changing it here
        // as well.
        EXPECT_EQ(error.failure(), "assertion failed: next_icon_y < parent.get_height()");
    }
    // The refused call must not have moved the position on.
    EXPECT_EQ(sheet.next_icon_y(), ICON_COUNT * ICON_SIZE);
}

TEST(WindowIcons, EachSizeIsTheCraftInWholeBlocksAndLeavesNoTarget) {
    const WindowIcons window_icons = make_window_icons();
    EXPECT_EQ(al_get_target_bitmap(), nullptr);
    for (std::size_t i = 0; i < window_icons.size(); ++i) {
        const int size = WINDOW_ICON_SIZES[i];
        SCOPED_TRACE(size);
        ALLEGRO_BITMAP* bitmap = window_icons[i].get();
        ASSERT_NE(bitmap, nullptr);
        ASSERT_EQ(al_get_bitmap_width(bitmap), size);
        ASSERT_EQ(al_get_bitmap_height(bitmap), size);
        // Sizes must be multiples of ICON_SIZE for the division below to stay in the pattern. With
        // size 32 a block is 4 pixels and x = 13 falls in column 3; with size 20 a block would be
        // 2 and x = 19 would give column 9.
        const int block = size / ICON_SIZE;
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                const bool set = glyphs::pixel(glyphs::CRAFT, x / block, y / block);
                ASSERT_EQ(read_pixel(bitmap, x, y), set ? OPAQUE_WHITE : OPAQUE_BLACK)
                    << "pixel " << x << ", " << y;
            }
        }
    }
}

TEST(Glyphs, LettersAndDigitsKeepClearOfColumnZeroAndRowSeven) {
    std::vector<std::uint64_t> glyph_set(glyphs::LETTERS.begin(), glyphs::LETTERS.end());
    glyph_set.insert(glyph_set.end(), glyphs::DIGITS.begin(), glyphs::DIGITS.end());
    for (const std::uint64_t pattern : glyph_set) {
        // One index serves both edges: as the row down column 0 and as the column along row 7.
        // Keeping these dark leaves a gap between characters set side by side or one above the
        // other.
        for (int i = 0; i < ICON_SIZE; ++i) {
            EXPECT_FALSE(glyphs::pixel(pattern, 0, i)) << std::hex << pattern;
            EXPECT_FALSE(glyphs::pixel(pattern, i, 7)) << std::hex << pattern;
        }
    }
}

}  // namespace
