/*
 * Fills the grid with one starting cell, gives bounds-checked access to it and paints it through
 * Allegro. Drawing walks the cells row by row, turning each colour index into a tint and each
 * array position into a pixel position. It changes no cell.
 */
#include "game_display.hpp"

#include <utility>

#include "fatal.hpp"

namespace {

// Cell has no default constructor, so the array cannot be made first and assigned later; the pack
// expansion repeats value once per index.
template <class T, std::size_t... I>
std::array<T, sizeof...(I)> filled(const T& value, std::index_sequence<I...>) {
    return {{(static_cast<void>(I), value)...}};
}

template <std::size_t N, class T>
std::array<T, N> filled(const T& value) {
    return filled(value, std::make_index_sequence<N>{});
}

// Each of the low three bits switches one channel fully on or off: index 3 gives 255, 255, 0,
// yellow.
ALLEGRO_COLOR tint(std::uint8_t index) {
    const auto channel = [index](unsigned bit) -> unsigned char {
        return ((static_cast<unsigned>(index) >> bit) & 1u) != 0 ? 255 : 0;
    };
    return al_map_rgb(channel(0), channel(1), channel(2));
}

}  // namespace

GameDisplay::GameDisplay(IconHandle fill)
    : cells(filled<GRID_HEIGHT>(filled<GRID_WIDTH>(Cell{fill, colour::BLACK}))) {}

void GameDisplay::draw() const {
    // Every icon is a sub-bitmap of one sheet and the tint is per vertex, so
    // the whole frame goes out as a single batch.
    al_hold_bitmap_drawing(true);
    for (std::size_t row = 0; row < GRID_HEIGHT; ++row) {
        for (std::size_t column = 0; column < GRID_WIDTH; ++column) {
            const Cell& cell = cells[row][column];
            ALLEGRO_BITMAP* icon = cell.icon.bitmap();
            al_draw_tinted_scaled_bitmap(
                icon, tint(cell.colour), 0.0f, 0.0f, static_cast<float>(al_get_bitmap_width(icon)),
                static_cast<float>(al_get_bitmap_height(icon)),
                static_cast<float>(column * CELL_PIXELS), static_cast<float>(row * CELL_PIXELS),
                static_cast<float>(CELL_PIXELS), static_cast<float>(CELL_PIXELS), 0);
        }
    }
    // Ending the hold is what submits the deferred drawing.
    al_hold_bitmap_drawing(false);
}

Cell& GameDisplay::at(std::size_t x, std::size_t y) {
    // The coordinates are unsigned, so 0 - 1 wraps to a huge value and fails here too.
    check(x < GRID_WIDTH && y < GRID_HEIGHT, "grid position outside the 20 x 15 grid");
    return cells[y][x];
}

const Cell& GameDisplay::at(std::size_t x, std::size_t y) const {
    check(x < GRID_WIDTH && y < GRID_HEIGHT, "grid position outside the 20 x 15 grid");
    return cells[y][x];
}
