#include "desktop/game_display.hpp"

#include <allegro5/allegro.h>

#include <cstddef>
#include <cstdint>

namespace {

ALLEGRO_COLOR tint(std::uint8_t index) {
    const auto channel = [index](unsigned bit) -> unsigned char {
        return ((static_cast<unsigned>(index) >> bit) & 1u) != 0 ? 255 : 0;
    };
    return al_map_rgb(channel(0), channel(1), channel(2));
}

}  // namespace

void draw(const GameDisplay& grid, const IconBitmaps& bitmaps) {
    // Every icon is a sub-bitmap of one sheet and the tint is per vertex, so
    // the whole frame goes out as a single batch.
    al_hold_bitmap_drawing(true);
    for (std::size_t row = 0; row < GRID_HEIGHT; ++row) {
        for (std::size_t column = 0; column < GRID_WIDTH; ++column) {
            const Cell& cell = grid.cells[row][column];
            ALLEGRO_BITMAP* icon = bitmaps.bitmap(cell.icon);
            al_draw_tinted_scaled_bitmap(
                icon, tint(cell.colour), 0.0f, 0.0f, static_cast<float>(al_get_bitmap_width(icon)),
                static_cast<float>(al_get_bitmap_height(icon)),
                static_cast<float>(column * CELL_PIXELS), static_cast<float>(row * CELL_PIXELS),
                static_cast<float>(CELL_PIXELS), static_cast<float>(CELL_PIXELS), 0);
        }
    }
    al_hold_bitmap_drawing(false);
}
