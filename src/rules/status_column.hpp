// The status column (column 19): the score and the best score, written in
// at most one cell per tick so the figures fade in. Depends on the grid, the
// icon catalogue and the run's progress record only.
#pragma once

#include "rules/game_display.hpp"
#include "rules/game_logic.hpp"
#include "rules/icons.hpp"

// Writes at most one cell of the status column (column 19) per tick, from
// the bottom up: SC over the score's last five digits, a gap, HI over the
// best's. A new glyph is placed black and climbs one colour index per tick.
void update_status_column(GameDisplay& grid, const Icons& icons, const Progress& progress);
