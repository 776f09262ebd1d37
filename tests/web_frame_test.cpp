#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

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
        EXPECT_EQ(pixel(frame, Frame::CELL_PIXELS - 1, Frame::CELL_PIXELS - 1), c.rgba);
    }
}

// Every pattern pixel is one pixel of the frame, which the page shows as a
// block: lit in the cell's colour where the pattern has it, black
// elsewhere; nothing outside the cell changes.
TEST(WebFrame, EachPatternPixelIsOnePixelOfItsCell) {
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
                const bool set = inside && glyphs::pixel(c.pattern, x - left, y - top);
                const Rgba shown = pixel(frame, x, y);
                lit_pixels += set ? 1 : 0;
                if (shown != (set ? c.lit : BLACK)) {
                    ADD_FAILURE() << "pixel " << x << ", " << y << " is wrong";
                    return;
                }
            }
        }
        // The pattern is not empty, so the comparison above saw lit pixels.
        EXPECT_GT(lit_pixels, 0);
    }
}

TEST(WebFrame, ACellDrawnAgainShowsOnlyItsNewPattern) {
    Frame frame;
    frame.draw_cell(4, 9, glyphs::CRASH_LARGE, 1);
    frame.draw_cell(4, 9, glyphs::BLANK, 0);
    constexpr int C = Frame::CELL_PIXELS;
    for (int y = 9 * C; y < 10 * C; ++y) {
        for (int x = 4 * C; x < 5 * C; ++x) {
            ASSERT_EQ(pixel(frame, x, y), BLACK) << x << ", " << y;
        }
    }
}

// What the changes were taken from: one cell's pattern and colour.
struct Drawn {
    std::uint64_t pattern;
    std::uint8_t colour;
};
using Grid = std::array<Drawn, Frame::COLUMNS * Frame::ROWS>;

void draw_grid(Frame& frame, const Grid& grid) {
    for (std::size_t i = 0; i < grid.size(); ++i) {
        frame.draw_cell(i % Frame::COLUMNS, i / Frame::COLUMNS, grid[i].pattern, grid[i].colour);
    }
}

// Every cell different from its neighbours, so that any cell given the
// craft changes.
Grid lettered_grid() {
    Grid grid{};
    for (std::size_t i = 0; i < grid.size(); ++i) {
        grid[i] = {glyphs::LETTERS[i % glyphs::LETTERS.size()], static_cast<std::uint8_t>(i % 8)};
    }
    return grid;
}

// How many of the rectangles cover each cell; fails on a rectangle that is
// not on the cell grid or not inside the frame.
std::vector<int> coverage(const std::vector<FrameRect>& rectangles) {
    std::vector<int> covered(Frame::COLUMNS * Frame::ROWS, 0);
    for (const FrameRect& r : rectangles) {
        EXPECT_TRUE(r.x % Frame::CELL_PIXELS == 0 && r.y % Frame::CELL_PIXELS == 0 &&
                    r.width % Frame::CELL_PIXELS == 0 && r.height % Frame::CELL_PIXELS == 0 &&
                    r.width > 0 && r.height > 0 && r.x >= 0 && r.y >= 0 &&
                    r.x + r.width <= Frame::WIDTH && r.y + r.height <= Frame::HEIGHT)
            << r.x << ", " << r.y << " " << r.width << " x " << r.height;
        const int cell = Frame::CELL_PIXELS;
        const int columns = static_cast<int>(Frame::COLUMNS);
        const int rows = static_cast<int>(Frame::ROWS);
        for (int row = std::max(r.y / cell, 0); row < std::min((r.y + r.height) / cell, rows);
             ++row) {
            for (int column = std::max(r.x / cell, 0);
                 column < std::min((r.x + r.width) / cell, columns); ++column) {
                ++covered[(static_cast<std::size_t>(row) * Frame::COLUMNS) +
                          static_cast<std::size_t>(column)];
            }
        }
    }
    return covered;
}

TEST(WebFrameChanges, ANewFrameIsTakenWholeOnceAndThenNothingUntilACellChanges) {
    Frame frame;
    const std::vector<FrameRect> first = frame.take_changes();
    EXPECT_EQ(first, (std::vector<FrameRect>{{0, 0, Frame::WIDTH, Frame::HEIGHT}}));
    EXPECT_TRUE(frame.take_changes().empty());
    // Cells drawn black, as the new frame shows them, change nothing.
    frame.draw_cell(3, 4, glyphs::BLANK, 0);
    frame.draw_cell(5, 6, 0, 0);
    EXPECT_TRUE(frame.take_changes().empty());
}

// The rectangles after a lettered grid was taken and some of its cells were
// then given the craft; they cover exactly those cells, each once.
TEST(WebFrameChanges, RectanglesCoverExactlyTheCellsDrawnAnew) {
    struct Case {
        const char* name;
        std::vector<std::array<std::size_t, 2>> cells;  // column, row
        std::vector<FrameRect> rectangles;
    };
    constexpr int C = Frame::CELL_PIXELS;
    std::vector<std::array<std::size_t, 2>> every_cell;
    for (std::size_t row = 0; row < Frame::ROWS; ++row) {
        for (std::size_t column = 0; column < Frame::COLUMNS; ++column) {
            every_cell.push_back({column, row});
        }
    }
    const Case cases[] = {
        {"no cell", {}, {}},
        {"one cell", {{7, 5}}, {{7 * C, 5 * C, C, C}}},
        {"the bottom right cell", {{19, 14}}, {{19 * C, 14 * C, C, C}}},
        {"three neighbours in a row", {{2, 3}, {3, 3}, {4, 3}}, {{2 * C, 3 * C, 3 * C, C}}},
        {"a playfield cell and the status column's in one row",
         {{3, 9}, {19, 9}},
         {{3 * C, 9 * C, C, C}, {19 * C, 9 * C, C, C}}},
        {"a playfield cell and the status column's top",
         {{3, 14}, {19, 0}},
         {{19 * C, 0, C, C}, {3 * C, 14 * C, C, C}}},
        {"a block of two by three",
         {{5, 1}, {6, 1}, {5, 2}, {6, 2}, {5, 3}, {6, 3}},
         {{5 * C, C, 2 * C, 3 * C}}},
        {"an L: the rows' runs differ",
         {{2, 3}, {3, 3}, {2, 4}},
         {{2 * C, 3 * C, 2 * C, C}, {2 * C, 4 * C, C, C}}},
        {"two columns side by side in two rows",
         {{1, 0}, {3, 0}, {1, 1}, {3, 1}},
         {{C, 0, C, 2 * C}, {3 * C, 0, C, 2 * C}}},
        {"a run under a longer one, and one under that",
         {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {0, 2}, {1, 2}},
         {{0, 0, 3 * C, C}, {0, C, 2 * C, 2 * C}}},
        {"every cell", every_cell, {{0, 0, Frame::WIDTH, Frame::HEIGHT}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Frame frame;
        draw_grid(frame, lettered_grid());
        (void)frame.take_changes();
        std::vector<int> expected(Frame::COLUMNS * Frame::ROWS, 0);
        for (const auto& [column, row] : c.cells) {
            frame.draw_cell(column, row, glyphs::CRAFT, 7);
            expected[(row * Frame::COLUMNS) + column] = 1;
        }
        const std::vector<FrameRect> taken = frame.take_changes();
        EXPECT_EQ(taken, c.rectangles);
        EXPECT_EQ(coverage(taken), expected);
        EXPECT_TRUE(frame.take_changes().empty());
    }
}

// A canvas that has only ever been given the rectangles taken shows what a
// frame composed afresh from the same grid shows, however the grid changes:
// a cell skipped as unchanged or a rectangle too small would leave a stale
// pixel behind.
TEST(WebFrameChanges, PuttingOnlyTheRectanglesTakenKeepsACanvasExact) {
    // Few patterns and colours, so that cells are often drawn again as they
    // are, or changed in the pattern or the colour alone.
    const std::uint64_t patterns[] = {glyphs::BLANK, glyphs::WALL, glyphs::CRAFT,
                                      glyphs::LETTERS[0]};
    std::mt19937 random(20240611);
    std::uniform_int_distribution<std::size_t> cell_of(0, Frame::COLUMNS * Frame::ROWS - 1);
    std::uniform_int_distribution<std::size_t> pattern_of(0, std::size(patterns) - 1);
    std::uniform_int_distribution<int> colour_of(0, 7);
    std::uniform_int_distribution<int> count_of(0, 40);

    Frame frame;
    std::vector<std::uint8_t> canvas(Frame::BYTE_COUNT, 0);
    Grid grid{};
    for (int step = 0; step < 300; ++step) {
        SCOPED_TRACE(step);
        // Mostly a few cells a step, as the game changes them; now and then
        // the whole grid anew, or every cell drawn as it is.
        const int count = step % 50 == 25 ? 300 : count_of(random) < 30 ? count_of(random) % 3 : 40;
        for (int i = 0; i < count; ++i) {
            const std::size_t cell = count == 300 ? static_cast<std::size_t>(i) : cell_of(random);
            grid[cell] = {patterns[pattern_of(random)],
                          static_cast<std::uint8_t>(colour_of(random))};
        }
        draw_grid(frame, grid);
        const std::vector<FrameRect> taken = frame.take_changes();
        const std::vector<int> covered = coverage(taken);
        ASSERT_TRUE(std::all_of(covered.begin(), covered.end(), [](int n) { return n <= 1; }))
            << "rectangles overlap";
        for (const FrameRect& r : taken) {
            for (int y = r.y; y < r.y + r.height; ++y) {
                const std::size_t at =
                    ((static_cast<std::size_t>(y) * Frame::WIDTH) + static_cast<std::size_t>(r.x)) *
                    4;
                std::memcpy(canvas.data() + at, frame.bytes() + at,
                            static_cast<std::size_t>(r.width) * 4);
            }
        }
        Frame fresh;
        draw_grid(fresh, grid);
        ASSERT_EQ(std::memcmp(canvas.data(), fresh.bytes(), Frame::BYTE_COUNT), 0);
    }
}

// Forgotten, every cell is composed and taken again at its next draw, with
// the same pixels.
TEST(WebFrameChanges, ForgottenCellsAreComposedAndTakenWholeAgain) {
    Frame frame;
    draw_grid(frame, lettered_grid());
    (void)frame.take_changes();
    const std::vector<std::uint8_t> before(frame.bytes(), frame.bytes() + Frame::BYTE_COUNT);
    frame.forget_cells();
    EXPECT_TRUE(frame.take_changes().empty()) << "forgetting alone composes nothing";
    draw_grid(frame, lettered_grid());
    EXPECT_EQ(frame.take_changes(), (std::vector<FrameRect>{{0, 0, Frame::WIDTH, Frame::HEIGHT}}));
    EXPECT_EQ(std::memcmp(before.data(), frame.bytes(), Frame::BYTE_COUNT), 0);
    draw_grid(frame, lettered_grid());
    EXPECT_TRUE(frame.take_changes().empty()) << "remembered again once composed";
}

}  // namespace
