#include "desktop/game_display.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "desktop/allegro_ptr.hpp"
#include "pixels.hpp"
#include "rules/fatal.hpp"

namespace {

// An off-screen 640 x 480 target, first painted a colour the grid never uses
// so that any pixel the grid fails to cover shows up.
class DrawTest : public ::testing::Test {
protected:
    DrawTest() : screen_(al_create_bitmap(SCREEN_WIDTH, SCREEN_HEIGHT)) {
        al_set_target_bitmap(screen_.get());
        al_clear_to_color(al_map_rgb(10, 20, 30));
    }
    void TearDown() override { al_set_target_bitmap(nullptr); }

    // Draws the grid and checks every pixel of the frame against `expected`.
    void expect_frame(const GameDisplay& grid, const std::function<Rgba(int, int)>& expected) {
        expect_frame(grid, bitmaps_, expected);
    }
    void expect_frame(const GameDisplay& grid, const IconBitmaps& bitmaps,
                      const std::function<Rgba(int, int)>& expected) {
        draw(grid, bitmaps);
        al_lock_bitmap(screen_.get(), ALLEGRO_PIXEL_FORMAT_ANY, ALLEGRO_LOCK_READONLY);
        int wrong = 0;
        for (int y = 0; y < SCREEN_HEIGHT; ++y) {
            for (int x = 0; x < SCREEN_WIDTH; ++x) {
                const Rgba want = expected(x, y);
                const Rgba got = read_pixel(screen_.get(), x, y);
                if (got != want && ++wrong <= 5) {
                    ADD_FAILURE() << "pixel " << x << ", " << y << " is " << got << ", want "
                                  << want;
                }
            }
        }
        al_unlock_bitmap(screen_.get());
        EXPECT_EQ(wrong, 0);
    }

    Icons icons_;
    IconBitmaps bitmaps_;
    AllegroPtr<ALLEGRO_BITMAP> screen_;
};

TEST_F(DrawTest, NewGridDrawsAnAllBlackFrame) {
    const GameDisplay grid(icons_.blank);
    expect_frame(grid, [](int, int) { return OPAQUE_BLACK; });
}

TEST_F(DrawTest, ColourIndexTintsTheSetPixelsAndLeavesTheRestBlack) {
    struct Case {
        const char* name;
        std::uint8_t colour;
        Rgba set;
    };
    const Case cases[] = {
        {"0 black", 0, {0, 0, 0, 255}},
        {"1 red", 1, {255, 0, 0, 255}},
        {"2 green", 2, {0, 255, 0, 255}},
        {"3 yellow", 3, {255, 255, 0, 255}},
        {"4 blue", 4, {0, 0, 255, 255}},
        {"5 magenta", 5, {255, 0, 255, 255}},
        {"6 cyan", 6, {0, 255, 255, 255}},
        {"7 white", 7, {255, 255, 255, 255}},
        {"high bits ignored", 0xfb, {255, 255, 0, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameDisplay grid(icons_.blank);
        // Two cells with the same icon: the picked colour and white.
        grid.at(2, 1) = Cell{icons_.craft, c.colour};
        grid.at(5, 3) = Cell{icons_.craft, colour::WHITE};
        expect_frame(grid, [&](int x, int y) {
            const int column = x / CELL_PIXELS;
            const int row = y / CELL_PIXELS;
            const bool lit =
                glyphs::pixel(glyphs::CRAFT, (x % CELL_PIXELS) / 4, (y % CELL_PIXELS) / 4);
            if (column == 2 && row == 1 && lit) {
                return c.set;
            }
            if (column == 5 && row == 3 && lit) {
                return OPAQUE_WHITE;
            }
            return OPAQUE_BLACK;
        });
    }
}

TEST_F(DrawTest, BlankStaysBlackInEveryColour) {
    GameDisplay grid(icons_.blank);
    for (std::size_t x = 0; x < GRID_WIDTH; ++x) {
        grid.at(x, 0).colour = static_cast<std::uint8_t>(x % 8);
        grid.at(x, 14).colour = colour::WHITE;
    }
    expect_frame(grid, [](int, int) { return OPAQUE_BLACK; });
}

TEST_F(DrawTest, BottomRightCellCoversTheLastThirtyTwoPixelsEachWay) {
    // An all-set icon shows exactly the area a cell covers: a sheet whose
    // wall is solid.
    std::array<std::uint64_t, ICON_COUNT> patterns = ICON_PATTERNS;
    patterns[icons_.wall.slot()] = ~std::uint64_t{0};
    const IconBitmaps solid_wall(patterns);
    al_set_target_bitmap(screen_.get());
    GameDisplay grid(icons_.blank);
    grid.at(19, 14) = Cell{icons_.wall, colour::WHITE};
    expect_frame(grid, solid_wall, [](int x, int y) {
        return x >= 608 && x <= 639 && y >= 448 && y <= 479 ? OPAQUE_WHITE : OPAQUE_BLACK;
    });
}

TEST(GameDisplay, NewGridHoldsTheFillIconInColourZero) {
    const Icons icons;
    const GameDisplay grid(icons.wall);
    for (const auto& row : grid.cells) {
        for (const Cell& cell : row) {
            EXPECT_EQ(cell, (Cell{icons.wall, colour::BLACK}));
        }
    }
}

TEST(GameDisplay, AddressesByColumnAndRowAndRefusesPositionsOutsideTheGrid) {
    // Both accessors, on each side of each edge of the grid.
    struct Case {
        const char* name;
        std::size_t x;
        std::size_t y;
        bool inside;
    };
    const Case cases[] = {
        {"first column, first row", 0, 0, true},
        {"last column, last row", 19, 14, true},
        // Swapping column and row here still lands inside the grid, on
        // another cell.
        {"column 7, row 2", 7, 2, true},
        {"one column past the last", 20, 0, false},
        {"one row past the last", 0, 15, false},
        {"one past both", 20, 15, false},
        // Where a step left of column 0 or above row 0 wraps to.
        {"a column far outside", SIZE_MAX, 3, false},
        {"a row far outside", 3, SIZE_MAX, false},
    };
    const Icons icons;
    GameDisplay grid(icons.blank);
    const GameDisplay& read_only = grid;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.inside) {
            EXPECT_EQ(&grid.at(c.x, c.y), &grid.cells[c.y][c.x]);
            EXPECT_EQ(&read_only.at(c.x, c.y), &grid.cells[c.y][c.x]);
        } else {
            EXPECT_THROW(grid.at(c.x, c.y), FatalError);
            EXPECT_THROW(read_only.at(c.x, c.y), FatalError);
        }
    }
    // A write through the mutable accessor lands in that cell and no other.
    grid.at(19, 14).colour = colour::CYAN;
    EXPECT_EQ(grid.cells[14][19].colour, colour::CYAN);
    EXPECT_EQ(grid.cells[14][18].colour, colour::BLACK);
}

}  // namespace
