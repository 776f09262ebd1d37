// The 20 x 15 grid of cells that is everything the player sees. Depends on
// icons.hpp and fatal.hpp only: the rules read and write cells, and each shell
// draws the grid its own way.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "rules/icons.hpp"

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

    // Checked access for writers that compute positions: a position outside
    // the grid is a bug and stops the game.
    Cell& at(std::size_t x, std::size_t y);
    const Cell& at(std::size_t x, std::size_t y) const;

    // Row first, then column.
    std::array<std::array<Cell, GRID_WIDTH>, GRID_HEIGHT> cells;
};
