/*
 * Builds the grid from one repeated cell and guards access by position. The inner fill makes a row
 * of 20, the outer one copies that row 15 times.
 */
#include "rules/game_display.hpp"

#include <utility>

#include "rules/fatal.hpp"

namespace {

template <class T, std::size_t... I>
std::array<T, sizeof...(I)> filled(const T& value, std::index_sequence<I...>) {
    return {{(static_cast<void>(I), value)...}};
}

template <std::size_t N, class T>
std::array<T, N> filled(const T& value) {
    return filled(value, std::make_index_sequence<N>{});
}

}  // namespace

GameDisplay::GameDisplay(IconHandle fill)
    : cells(filled<GRID_HEIGHT>(filled<GRID_WIDTH>(Cell{fill, colour::BLACK}))) {}

Cell& GameDisplay::at(std::size_t x, std::size_t y) {
    // Tested before indexing, as the arrays' operator[] does no check of its own; x = 20 would
    // otherwise run past its row.
    check(x < GRID_WIDTH && y < GRID_HEIGHT, "grid position outside the 20 x 15 grid");
    return cells[y][x];
}

const Cell& GameDisplay::at(std::size_t x, std::size_t y) const {
    check(x < GRID_WIDTH && y < GRID_HEIGHT, "grid position outside the 20 x 15 grid");
    return cells[y][x];
}
