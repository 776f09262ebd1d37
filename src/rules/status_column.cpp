#include "rules/status_column.hpp"

#include <array>
#include <cstddef>

namespace {

// What one status cell should show, worked out afresh every tick.
struct StatusTarget {
    IconHandle icon;
    std::uint8_t colour;
};

// Rows 0 .. 6 label and show the score, row 7 is a gap, rows 8 .. 14 the
// best; only the last five digits of each fit.
std::array<StatusTarget, GRID_HEIGHT> status_targets(const Icons& icons, const Progress& progress) {
    const auto letter = [&](char c) {
        return StatusTarget{icons.letters[static_cast<std::size_t>(c - 'A')], colour::YELLOW};
    };
    const auto digit = [&](std::uint64_t value, std::uint64_t divisor) {
        return StatusTarget{icons.digits[value / divisor % 10], colour::CYAN};
    };
    const std::uint64_t score = progress.score;
    const std::uint64_t best = progress.best;
    return {{
        letter('S'),
        letter('C'),
        digit(score, 10000),
        digit(score, 1000),
        digit(score, 100),
        digit(score, 10),
        digit(score, 1),
        StatusTarget{icons.blank, colour::BLACK},
        letter('H'),
        letter('I'),
        digit(best, 10000),
        digit(best, 1000),
        digit(best, 100),
        digit(best, 10),
        digit(best, 1),
    }};
}

}  // namespace

void update_status_column(GameDisplay& grid, const Icons& icons, const Progress& progress) {
    const std::array<StatusTarget, GRID_HEIGHT> targets = status_targets(icons, progress);
    for (std::size_t row = GRID_HEIGHT; row-- > 0;) {
        Cell& cell = grid.cells[row][STATUS_COLUMN];
        const StatusTarget& target = targets[row];
        if (cell.icon != target.icon) {
            cell = Cell{target.icon, colour::BLACK};
            return;
        }
        if (cell.colour < target.colour) {
            ++cell.colour;
            return;
        }
    }
}
