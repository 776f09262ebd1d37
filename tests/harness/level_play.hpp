// A level's scripts, written once for every screen it is played on (the
// window, the page): wait for what the screen should show, wait for the maze,
// fly to the goal, crash from the start, the next build under a banner. Each
// judges only the screen's pixels, through the screen reader and the ways
// through the maze (routes.hpp); compiled once, in level_play.cpp. Depends on
// played_screen.hpp, routes.hpp and screen_cells.hpp, nothing else of the game.
#pragma once

#include <X11/X.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "deadlines.hpp"
#include "played_screen.hpp"
#include "routes.hpp"
#include "screen_cells.hpp"

// Between two key presses: quick as a player, yet a tick or two apart, so the
// game sees each move on its own.
inline constexpr Milliseconds KEY_PAUSE{40};

// The whole banner written: `text` in the middle row, blank rows around it.
inline bool banner_reads(const Capture& capture, std::string_view text) {
    return text_at(capture, BANNER_TOP, BANNER_LEFT, BANNER_WIDTH, MAGENTA) ==
               std::string(BANNER_WIDTH, ' ') &&
           text_at(capture, BANNER_TEXT_ROW, BANNER_LEFT, BANNER_WIDTH, MAGENTA) == text &&
           text_at(capture, BANNER_TOP + 2, BANNER_LEFT, BANNER_WIDTH, MAGENTA) ==
               std::string(BANNER_WIDTH, ' ');
}

// As the fill paints it, before the carving changes anything: green pillars,
// magenta rooms (odd column and row) and cyan walls between them.
inline bool shows_fresh_fill(const SeenCell& cell, Spot spot) {
    if (is_pillar(spot)) {
        return is_wall(cell);
    }
    const bool room = spot.column % 2 == 1 && spot.row % 2 == 1;
    return cell.shows(glyphs::WALL, room ? MAGENTA : CYAN);
}

// How many playfield cells, counted row by row from the top left, show the
// fresh fill before the first that does not.
inline int fresh_fill_prefix(const Capture& capture) {
    int painted = 0;
    for (int row = 0; row < ROWS; ++row) {
        for (int column = 0; column < PLAYFIELD_COLUMNS; ++column) {
            if (!shows_fresh_fill(read_cell(capture, column, row), {column, row})) {
                return painted;
            }
            ++painted;
        }
    }
    return painted;
}

// Building colours on walls: only a build under way paints them, so on a
// screen left from the last level they mark cells the fill has reached.
inline bool shows_building_wall(const SeenCell& cell) {
    return cell.shows(glyphs::WALL, MAGENTA) || cell.shows(glyphs::WALL, CYAN);
}

// The first capture for which `holds` is true; otherwise, once the deadline
// passes or the screen gives up (its game ended), a failure naming `what`,
// with the last capture kept under that name.
std::optional<Capture> await(const PlayedScreen& screen, const std::string& what,
                             Milliseconds timeout,
                             const std::function<bool(const Capture&)>& holds);

// The maze as it stands when play begins, the craft on its start; the
// capture is kept as "maze" for a look afterwards.
std::optional<FinishedMaze> wait_for_maze(const PlayedScreen& screen,
                                          Milliseconds timeout = BUILD_TIMEOUT);

// One move, then a pause as a player's, so each move is a tick of its own.
void fly(const PlayedScreen& screen, const Move& move);

// The craft seen on `spot` and off `left`.
std::optional<Capture> await_craft(const PlayedScreen& screen, Spot spot, Spot left,
                                   const std::string& what, Milliseconds timeout = SHOW_TIMEOUT);

// The goal: the one flower set into the outer wall (the start, the only other
// opening there, is under the craft). Nothing, after a failure, if the maze
// read shows other than one.
std::optional<Spot> goal_flower(const PlayedScreen& screen, const FinishedMaze& maze);

// The fewest moves from the craft's start to the goal. Every maze has one of
// at least three cells: the start, the room inside it and the goal. Nothing,
// after a failure, if the maze read shows no such way.
std::optional<std::vector<Spot>> way_to_goal(const PlayedScreen& screen, const FinishedMaze& maze);

// The finished maze and the fewest moves from its start to its goal, for a
// test that flies part of the way; nothing, after a failure, if either never
// came.
struct ReadyLevel {
    FinishedMaze maze;
    std::vector<Spot> path;
};
std::optional<ReadyLevel> wait_for_level(const PlayedScreen& screen);

// A level flown the fewest moves from the start to the goal: the way, the
// flowers watered on it, and the first capture with WELL DONE up and the
// craft on the goal. A shortest way never comes back to a cell, so the
// lettered trail behind the craft never stands in its way. Nothing, after a
// failure, if that never came.
struct Flight {
    std::vector<Spot> path;
    int flowers = 0;
    Capture well_done;
};
std::optional<Flight> fly_to_goal(const PlayedScreen& screen, const FinishedMaze& maze);

// Flies from the start into the wall beside it (the start lies between two
// pillars of the outer wall; a move out of the playfield would do nothing)
// and waits out the crash to GAME OVER: the trail's first cell, lettered by
// then, shows `first_letter`, and the wreck stays while the banner is up.
void expect_crash_from_start(const PlayedScreen& screen, const FinishedMaze& maze,
                             char first_letter);

// With `banner` up, `key` starts the next maze: the fill repaints the
// playfield row by row from the top-left cell, nothing ahead of it, and
// passes over the banner.
void expect_next_build_after(const PlayedScreen& screen, KeySym key, std::string_view banner);

// Two moves along the fewest from the start to the goal, each seen on the
// screen: the craft on the next cell and off the one it left.
void expect_two_moves_towards_the_goal(const PlayedScreen& screen, const FinishedMaze& maze,
                                       Milliseconds timeout = SHOW_TIMEOUT);
