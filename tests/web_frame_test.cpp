/*
 * Checks how a frame turns an 8 x 8 cell pattern and a colour index into RGBA bytes. The tests
 * draw into a new Frame through draw_cell, then read the result back through pixel() and compare
 * whole four-byte values, so alpha is checked along with the colour. Between them they cover the
 * palette, the placing and scaling of patterns, and redrawing a cell.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "rules/glyphs.hpp"
#include "web/frame.hpp"

namespace {

using Rgba = std::array<std::uint8_t, 4>;

Rgba pixel(const Frame& frame, int x, int y) {
    // Rows are stored top to bottom without padding, four bytes a pixel. Nothing checks the range,
    // so x and y must lie inside the frame.
    const std::uint8_t* at =
        frame.bytes() +
        (static_cast<std::size_t>(y) * Frame::WIDTH + static_cast<std::size_t>(x)) * 4;
    return {at[0], at[1], at[2], at[3]};
}

constexpr Rgba BLACK = {0, 0, 0, 255};

TEST(WebFrame, ColourIndicesAreFullIntensityRgbInBytesRgba) {
    struct Case {
        std::uint8_t colour;
        Rgba rgba;
    };
    // Bit 0 of the index is red, bit 1 green and bit 2 blue: 5 = 1 + 4 gives red and blue.
    const Case cases[] = {
        {0, {0, 0, 0, 255}},     {1, {255, 0, 0, 255}},     {2, {0, 255, 0, 255}},
        {3, {255, 255, 0, 255}}, {4, {0, 0, 255, 255}},     {5, {255, 0, 255, 255}},
        {6, {0, 255, 255, 255}}, {7, {255, 255, 255, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.colour));
        Frame frame;
        // A pattern with every pixel set shows the colour over the whole cell.
        frame.draw_cell(0, 0, ~std::uint64_t{0}, c.colour);
        EXPECT_EQ(pixel(frame, 0, 0), c.rgba);
        EXPECT_EQ(pixel(frame, 31, 31), c.rgba);
    }
}

// Every pattern pixel is a 4 x 4 block: lit in the cell's colour where the
// pattern has it, black elsewhere; nothing outside the cell changes.
TEST(WebFrame, EachPatternPixelIsAFourByFourBlockOfItsCell) {
    struct Case {
        const char* name;
        std::size_t column;
        std::size_t row;
        std::uint64_t pattern;
        std::uint8_t colour;
        Rgba lit;
    };
    const Case cases[] = {
        {"the craft, yellow, top left", 0, 0, glyphs::CRAFT, 3, {255, 255, 0, 255}},
        {"a wall, white, bottom right", 19, 14, glyphs::WALL, 7, {255, 255, 255, 255}},
        {"an A, cyan, inside", 7, 5, glyphs::LETTERS[0], 6, {0, 255, 255, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Frame frame;
        frame.draw_cell(c.column, c.row, c.pattern, c.colour);
        const int left = static_cast<int>(c.column) * Frame::CELL_PIXELS;
        const int top = static_cast<int>(c.row) * Frame::CELL_PIXELS;
        int lit_pixels = 0;
        for (int y = 0; y < Frame::HEIGHT; ++y) {
            for (int x = 0; x < Frame::WIDTH; ++x) {
                const bool inside = x >= left && x < left + Frame::CELL_PIXELS && y >= top &&
                                    y < top + Frame::CELL_PIXELS;
                // Testing inside first keeps negative or too large coordinates from glyphs::pixel.
                // For column 7, left is 224, so x = 230 reads pattern column 6 / 4 = 1.
                const bool set = inside && glyphs::pixel(c.pattern, (x - left) / 4, (y - top) / 4);
                const Rgba shown = pixel(frame, x, y);
                lit_pixels += set ? 1 : 0;
                if (shown != (set ? c.lit : BLACK)) {
                    ADD_FAILURE() << "pixel " << x << ", " << y << " is wrong";
                    // Stops at the first wrong pixel, which also skips the remaining cases, rather
                    // than reporting thousands.
                    return;
                }
            }
        }
        // The pattern is not empty, so the comparison above saw lit blocks.
        EXPECT_GT(lit_pixels, 0);
        EXPECT_EQ(lit_pixels % 16, 0);
    }
}

TEST(WebFrame, ACellDrawnAgainShowsOnlyItsNewPattern) {
    Frame frame;
    frame.draw_cell(4, 9, glyphs::CRASH_LARGE, 1);
    // Drawing must write black for unset pixels too, or the red of the first pattern would remain.
    frame.draw_cell(4, 9, glyphs::BLANK, 0);
    for (int y = 9 * 32; y < 10 * 32; ++y) {
        for (int x = 4 * 32; x < 5 * 32; ++x) {
            ASSERT_EQ(pixel(frame, x, y), BLACK) << x << ", " << y;
        }
    }
}

}  // namespace
