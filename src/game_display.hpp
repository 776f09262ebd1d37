// The 20 x 15 grid of cells that is everything the player sees, and its
// drawing. Depends on Allegro's core (for drawing only) and icons.hpp.
// The game rules read and write cells; only draw() touches Allegro.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "icons.hpp"

constexpr std::size_t GRID_WIDTH = 20;
constexpr std::size_t GRID_HEIGHT = 15;
// Columns 0 .. 18 are the playfield; column 19 shows the score.
constexpr std::size_t PLAYFIELD_WIDTH = 19;
constexpr std::size_t STATUS_COLUMN = 19;
// Each 8 x 8 icon is shown four times larger.
constexpr int CELL_PIXELS = 32;
constexpr int SCREEN_WIDTH = static_cast<int>(GRID_WIDTH) * CELL_PIXELS;
constexpr int SCREEN_HEIGHT = static_cast<int>(GRID_HEIGHT) * CELL_PIXELS;

// Colour indices: bit 0 red, bit 1 green, bit 2 blue.
namespace colour {
constexpr std::uint8_t BLACK = 0, RED = 1, GREEN = 2, YELLOW = 3, BLUE = 4, MAGENTA = 5, CYAN = 6,
                       WHITE = 7;
}

// A grid position: x the column (0 .. 19), y the row (0 .. 14).
struct CellPos {
    std::size_t x;
    std::size_t y;

    friend bool operator==(const CellPos&, const CellPos&) = default;
};

struct Cell {
    IconHandle icon;
    std::uint8_t colour;

    friend bool operator==(const Cell&, const Cell&) = default;
};

class GameDisplay {
public:
    // Every cell shows `fill` in colour 0, i.e. black.
    explicit GameDisplay(IconHandle fill);

    // Onto the current target bitmap, all 300 cells in one held batch.
    void draw() const;

    // Checked access for writers that compute positions: a position outside
    // the grid is a bug and stops the game.
    Cell& at(std::size_t x, std::size_t y);
    const Cell& at(std::size_t x, std::size_t y) const;

    // Row first, then column.
    std::array<std::array<Cell, GRID_WIDTH>, GRID_HEIGHT> cells;
};
