// Ways through a finished maze as read off the screen: the four moves, the
// fewest moves from one cell to another, the walls beside a cell and a way
// that ends in a crash where the wreck stays in sight. Every rule here must
// find its way on every maze the builder can make, the shortest included;
// routes_test.cpp holds them to that for every start and goal pair. Depends
// on screen_cells.hpp only.
#pragma once

#include <X11/X.h>
#include <X11/keysym.h>

#include <array>
#include <cstddef>
#include <optional>
#include <queue>
#include <stdexcept>
#include <vector>

#include "screen_cells.hpp"

// The banner's 3 x 11 cells: text in the middle row, blank rows around it.
inline constexpr int BANNER_TOP = 6;
inline constexpr int BANNER_ROWS = 3;
inline constexpr int BANNER_LEFT = 4;
inline constexpr int BANNER_WIDTH = 11;
inline constexpr int BANNER_TEXT_ROW = BANNER_TOP + 1;

inline bool in_banner(Spot spot) {
    return spot.row >= BANNER_TOP && spot.row < BANNER_TOP + BANNER_ROWS &&
           spot.column >= BANNER_LEFT && spot.column < BANNER_LEFT + BANNER_WIDTH;
}

struct Move {
    int columns;
    int rows;
    KeySym key;
    const char* name;
};

inline constexpr std::array<Move, 4> MOVES = {{
    {-1, 0, XK_Left, "left"},
    {1, 0, XK_Right, "right"},
    {0, -1, XK_Up, "up"},
    {0, 1, XK_Down, "down"},
}};

inline Spot after(Spot from, const Move& move) {
    return {from.column + move.columns, from.row + move.rows};
}

// The move from one cell to the next one beside it.
inline const Move& move_between(Spot from, Spot to) {
    for (const Move& move : MOVES) {
        if (after(from, move) == to) {
            return move;
        }
    }
    throw std::invalid_argument("two cells that are not side by side");
}

// A move from `from` straight into a wall of the maze, if one stands beside it
// where the wreck stays in sight: not under the banner, which covers it. A
// move out of the playfield would do nothing, so it never counts. Beside the
// start there is always one: it lies between two pillars of the outer wall.
inline const Move* move_into_wall(const SeenPlayfield& field, Spot from) {
    for (const Move& move : MOVES) {
        const Spot next = after(from, move);
        if (in_playfield(next) && !in_banner(next) && is_wall(field.at(next))) {
            return &move;
        }
    }
    return nullptr;
}

// The flowers set into the outer wall: on a finished maze, the goal alone.
inline std::vector<Spot> border_flowers(const SeenPlayfield& field) {
    std::vector<Spot> found;
    for (int row = 0; row < ROWS; ++row) {
        for (int column = 0; column < PLAYFIELD_COLUMNS; ++column) {
            const Spot spot{column, row};
            if (on_border(spot) && is_flower(field.at(spot))) {
                found.push_back(spot);
            }
        }
    }
    return found;
}

// Every cell the craft can reach from `from` over open cells, with the
// fewest moves that take it there, going round the cells in `avoid`.
class Reach {
public:
    Reach(const SeenPlayfield& field, Spot from, const std::vector<Spot>& avoid = {})
        : moves_(PLAYFIELD_CELLS, -1), previous_(PLAYFIELD_CELLS, from) {
        std::vector<bool> avoided(PLAYFIELD_CELLS, false);
        for (const Spot spot : avoid) {
            avoided[playfield_index(spot)] = true;
        }
        moves_[playfield_index(from)] = 0;
        std::queue<Spot> todo;
        todo.push(from);
        while (!todo.empty()) {
            const Spot here = todo.front();
            todo.pop();
            for (const Move& move : MOVES) {
                const Spot next = after(here, move);
                if (in_playfield(next) && moves_[playfield_index(next)] < 0 &&
                    !avoided[playfield_index(next)] && is_open(field.at(next))) {
                    moves_[playfield_index(next)] = moves_[playfield_index(here)] + 1;
                    previous_[playfield_index(next)] = here;
                    todo.push(next);
                }
            }
        }
    }

    // -1 where the craft cannot get.
    int moves_to(Spot to) const { return moves_[playfield_index(to)]; }

    // The cells of the fewest moves to `to`, both ends included; empty when
    // `to` cannot be reached. Such a way never comes back to a cell, so the
    // lettered trail behind the craft never stands in it.
    std::vector<Spot> way_to(Spot to) const {
        std::vector<Spot> way;
        if (moves_to(to) < 0) {
            return way;
        }
        way.resize(static_cast<std::size_t>(moves_to(to)) + 1);
        Spot at = to;
        for (std::size_t i = way.size(); i-- > 0;) {
            way[i] = at;
            at = previous_[playfield_index(at)];
        }
        return way;
    }

private:
    std::vector<int> moves_;
    std::vector<Spot> previous_;
};

// The fewest moves from `from` to `to` over open cells, as the cells visited,
// both ends included; empty when `to` cannot be reached.
inline std::vector<Spot> shortest_path(const SeenPlayfield& field, Spot from, Spot to) {
    return Reach(field, from).way_to(to);
}

// A flight that ends in a crash into a wall of the maze with the wreck in
// sight: the cells flown, the start first, then the move from the last of
// them into the wall.
struct CrashRoute {
    std::vector<Spot> cells;
    Move into_wall;
    Spot wall;
};

// The fewest moves from `start` to a cell with a wall beside it outside the
// banner, at least `fewest_moves` of them where the maze has such a cell that
// far (else the farthest there is), then into that wall. It never flies onto
// the goal, which would end the level instead, nor back over its own trail.
// Not only the way to the goal: that may be three cells long with no wall
// beside it at all, as when the start and the goal share a corner room.
// Nothing only when no cell the craft can reach has such a wall, which no
// finished maze allows (the start has its pillars).
inline std::optional<CrashRoute> crash_route(const SeenPlayfield& field, Spot start, Spot goal,
                                             int fewest_moves) {
    const Reach reach(field, start, {goal});
    std::optional<Spot> best;
    for (int row = 0; row < ROWS; ++row) {
        for (int column = 0; column < PLAYFIELD_COLUMNS; ++column) {
            const Spot spot{column, row};
            const int moves = reach.moves_to(spot);
            if (moves < 0 || move_into_wall(field, spot) == nullptr) {
                continue;
            }
            // Far enough and nearest, or else the farthest short of that.
            const auto better = [&](int than) {
                if (moves >= fewest_moves) {
                    return than < fewest_moves || moves < than;
                }
                return than < fewest_moves && moves > than;
            };
            if (!best || better(reach.moves_to(*best))) {
                best = spot;
            }
        }
    }
    if (!best) {
        return std::nullopt;
    }
    const Move& into_wall = *move_into_wall(field, *best);
    return CrashRoute{reach.way_to(*best), into_wall, after(*best, into_wall)};
}
