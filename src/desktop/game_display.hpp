// Drawing the grid onto the window: each cell's icon from the sheet, tinted
// with its colour and magnified to 32 x 32 pixels. Depends on Allegro's core,
// the desktop's icons.hpp and the rules' game_display.hpp.
#pragma once

#include "desktop/icons.hpp"
#include "rules/game_display.hpp"

// Onto the current target bitmap, all 300 cells in one held batch.
void draw(const GameDisplay& grid, const IconBitmaps& bitmaps);
