// Ways through a finished maze as read off the screen: the four moves, the
// fewest moves from one cell to another, the walls beside a cell and a way
// that ends in a crash where the wreck stays in sight. Every rule here must
// find its way on every maze the builder can make, the shortest included;
// routes_test.cpp holds them to that for every start and goal pair. Depends
// on screen_cells.hpp only.
#pragma once

#include <X11/X.h>
#include <X11/keysym.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <queue>
#include <stdexcept>
#include <unordered_map>
#include <utility>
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
// the goal, which would end the level instead, nor back over its own trail,
// nor onto the cells in `avoid` (an earlier flight's lettered trail).
// Not only the way to the goal: that may be three cells long with no wall
// beside it at all, as when the start and the goal share a corner room.
// Nothing only when no cell the craft can reach has such a wall, which no
// finished maze allows (the start has its pillars).
inline std::optional<CrashRoute> crash_route(const SeenPlayfield& field, Spot start, Spot goal,
                                             int fewest_moves, std::vector<Spot> avoid = {}) {
    avoid.push_back(goal);
    const Reach reach(field, start, avoid);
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

// How often the icon tests' flight leaves its flower, where the maze allows:
// each time a bloom in one of five colours, so that a screen showing them all
// in one colour shows it by chance once in 5^11 flights.
inline constexpr int BLOOM_DEPARTURES = 12;

// A flight that waters a flower and then comes back to it, lap after lap:
// each time the craft leaves it, the flower or bloom blooms afresh in a
// colour drawn anew, so one flower shows many blooms. The flight is made
// move by move, each once the cell ahead shows open: the lettering pass
// then running goes on while the craft waits, and blanks every trail cell
// older than the message's `trail_cells` in time. Only those newest cells
// of the trail stay lettered however long it waits, and the flight never
// enters one of them; nor the goal, which would end the level. It ends with
// a way into a wall from where the laps end, over cells that open no later
// than those the laps waited for (see leave_for_a_wall).
struct BloomLaps {
    Spot flower;
    std::vector<Spot> cells;     // from the start; the last just off the flower
    int departures = 0;          // how often the flight leaves the flower
    std::vector<Spot> lettered;  // the trail's cells still lettered at the end
    CrashRoute crash;            // from there into a wall, round them
};

namespace bloom_laps_detail {

// The craft's cell and the trail's newest cells, newest first, -1 past the
// trail's end; each a playfield index.
inline constexpr std::size_t MOST_TRAIL_CELLS = 6;
struct Flown {
    int at;
    std::array<int, MOST_TRAIL_CELLS> trail;
};

inline Spot spot_at(int index) {
    return {index % PLAYFIELD_COLUMNS, index / PLAYFIELD_COLUMNS};
}

// Nine bits a cell: the craft's and each trail cell's, one more than the
// index so that an empty place is 0.
inline std::uint64_t key_of(const Flown& flown) {
    std::uint64_t key = static_cast<std::uint64_t>(flown.at);
    for (const int cell : flown.trail) {
        key = (key << 9) | static_cast<std::uint64_t>(cell + 1);
    }
    return key;
}

// The moves the craft can make from `from`, with what they leave.
template <class Visit>
void moves_from(const SeenPlayfield& field, Spot goal, std::size_t trail_cells, const Flown& from,
                const Visit& visit) {
    const Spot here = spot_at(from.at);
    for (const Move& move : MOVES) {
        const Spot next = after(here, move);
        if (!in_playfield(next) || next == goal || !is_open(field.at(next))) {
            continue;
        }
        const int index = static_cast<int>(playfield_index(next));
        const auto lettered = from.trail.begin() + static_cast<std::ptrdiff_t>(trail_cells);
        if (std::find(from.trail.begin(), lettered, index) != lettered) {
            continue;
        }
        Flown to{index, from.trail};
        // A flower or bloom left behind blooms; any other cell joins the trail.
        if (!is_flower(field.at(here))) {
            std::copy_backward(to.trail.begin(), to.trail.end() - 1, to.trail.end());
            to.trail.front() = from.at;
            std::fill(to.trail.begin() + static_cast<std::ptrdiff_t>(trail_cells), to.trail.end(),
                      -1);
        }
        visit(to);
    }
}

// Whether the craft can move on at all from `from`.
inline bool can_leave(const SeenPlayfield& field, Spot goal, std::size_t trail_cells,
                      const Flown& from) {
    bool any = false;
    moves_from(field, goal, trail_cells, from, [&](const Flown&) { any = true; });
    return any;
}

// The fewest moves from `from` onto `target`, ending where the craft can
// move on again, as the states flown through after `from`; empty if there
// is no way.
inline std::vector<Flown> way_back(const SeenPlayfield& field, Spot goal, std::size_t trail_cells,
                                   const Flown& from, int target) {
    std::unordered_map<std::uint64_t, std::uint64_t> came_from;
    std::unordered_map<std::uint64_t, Flown> states;
    std::queue<Flown> todo;
    todo.push(from);
    states.emplace(key_of(from), from);
    while (!todo.empty()) {
        const Flown here = todo.front();
        todo.pop();
        std::optional<Flown> reached;
        moves_from(field, goal, trail_cells, here, [&](const Flown& next) {
            const std::uint64_t key = key_of(next);
            if (reached || states.contains(key)) {
                return;
            }
            if (next.at == target && !can_leave(field, goal, trail_cells, next)) {
                return;
            }
            states.emplace(key, next);
            came_from.emplace(key, key_of(here));
            if (next.at == target) {
                reached = next;
            } else {
                todo.push(next);
            }
        });
        if (reached) {
            std::vector<Flown> way;
            for (std::uint64_t key = key_of(*reached); key != key_of(from); key = came_from[key]) {
                way.push_back(states.at(key));
            }
            std::reverse(way.begin(), way.end());
            return way;
        }
    }
    return {};
}

// The flight of `laps`, which stands on its flower as `flown`, finished:
// off the flower once more, then a way into a wall, round the lettered
// trail. A cell of the trail opens when a pass blanks it, and a pass starts
// with the newest cell each time the craft leaves one that is no flower: a
// wait for a cell lasts about as many ticks as the trail has taken in since
// the craft last left it, its age. Moves made at once leave the older
// trail lettered: a cell left at the laps' start may be hundreds of cells
// old at their end, and shut long after anyone stops waiting. So neither
// the way off nor the way on enters a cell older than the oldest the laps
// themselves waited for. Nothing when there is no such way.
inline std::optional<BloomLaps> leave_for_a_wall(const SeenPlayfield& field, Spot goal,
                                                 std::size_t trail_cells, BloomLaps laps,
                                                 const Flown& flown) {
    // Where in the trail each cell was last taken in, and the oldest cell
    // the laps waited for.
    std::vector<int> taken_in(PLAYFIELD_CELLS, -1);
    int trail = 0;
    int oldest_waited = 0;
    const auto age = [&](Spot cell) {
        const int at = taken_in[playfield_index(cell)];
        return at < 0 ? 0 : trail - at;
    };
    for (std::size_t i = 1; i < laps.cells.size(); ++i) {
        if (!is_flower(field.at(laps.cells[i - 1]))) {
            taken_in[playfield_index(laps.cells[i - 1])] = trail++;
        }
        // The wait comes before the move, and the cell just left is no wait.
        if (i + 1 < laps.cells.size()) {
            oldest_waited = std::max(oldest_waited, age(laps.cells[i + 1]));
        }
    }
    const auto lettered = [&](const Flown& off) {
        std::vector<Spot> cells;
        for (std::size_t i = 0; i < trail_cells && off.trail[i] >= 0; ++i) {
            cells.push_back(spot_at(off.trail[i]));
        }
        return cells;
    };
    // Too old already; each move on makes every cell one older still.
    std::vector<Spot> too_old;
    for (int index = 0; index < static_cast<int>(PLAYFIELD_CELLS); ++index) {
        if (age(spot_at(index)) > oldest_waited) {
            too_old.push_back(spot_at(index));
        }
    }
    std::optional<Flown> off;
    std::optional<CrashRoute> crash;
    moves_from(field, goal, trail_cells, flown, [&](const Flown& next) {
        if (off || age(spot_at(next.at)) > oldest_waited) {
            return;
        }
        std::vector<Spot> shut = lettered(next);
        shut.insert(shut.end(), too_old.begin(), too_old.end());
        std::optional<CrashRoute> way = crash_route(field, spot_at(next.at), goal, 0, shut);
        if (!way) {
            return;
        }
        // Its j-th cell is waited for once the trail has taken in j - 1 of
        // the way's own.
        for (std::size_t j = 1; j < way->cells.size(); ++j) {
            const Spot cell = way->cells[j];
            if (age(cell) > 0 && age(cell) + static_cast<int>(j) - 1 > oldest_waited) {
                return;
            }
        }
        off = next;
        crash = std::move(way);
    });
    if (!off) {
        return std::nullopt;
    }
    laps.cells.push_back(spot_at(off->at));
    ++laps.departures;
    laps.lettered = lettered(*off);
    laps.crash = std::move(*crash);
    return laps;
}

}  // namespace bloom_laps_detail

// Of the flowers inside the maze the craft can reach from `start`, nearest
// first, the first with a flight that leaves it `departures` times, or else
// the one that leaves its flower most often; nothing when no flower can be
// reached and left. `trail_cells` is the level message's length in cells, at
// most 6.
inline std::optional<BloomLaps> bloom_laps(const SeenPlayfield& field, Spot start, Spot goal,
                                           std::size_t trail_cells, int departures) {
    using namespace bloom_laps_detail;
    if (trail_cells > MOST_TRAIL_CELLS) {
        throw std::invalid_argument("a message too long for the laps' trail");
    }
    const Reach reach(field, start, {goal});
    std::vector<Spot> flowers;
    for (int row = 1; row < ROWS - 1; ++row) {
        for (int column = 1; column < PLAYFIELD_COLUMNS - 1; ++column) {
            const Spot spot{column, row};
            if (is_flower(field.at(spot)) && reach.moves_to(spot) > 0) {
                flowers.push_back(spot);
            }
        }
    }
    std::stable_sort(flowers.begin(), flowers.end(),
                     [&](Spot a, Spot b) { return reach.moves_to(a) < reach.moves_to(b); });

    std::optional<BloomLaps> best;
    for (const Spot flower : flowers) {
        const int target = static_cast<int>(playfield_index(flower));
        Flown flown{static_cast<int>(playfield_index(start)), {}};
        flown.trail.fill(-1);
        BloomLaps laps{flower, {start}, 0, {}, {}};
        const auto fly = [&](const std::vector<Flown>& way) {
            for (const Flown& step : way) {
                laps.cells.push_back(spot_at(step.at));
            }
            flown = way.back();
        };
        const std::vector<Flown> way_there = way_back(field, goal, trail_cells, flown, target);
        if (way_there.empty()) {
            continue;
        }
        fly(way_there);
        // Round again while there is a way, then off it once more from the
        // last arrival that has a sound way on into a wall.
        std::optional<BloomLaps> ended = leave_for_a_wall(field, goal, trail_cells, laps, flown);
        while (laps.departures + 1 < departures) {
            const std::vector<Flown> lap = way_back(field, goal, trail_cells, flown, target);
            if (lap.empty()) {
                break;
            }
            fly(lap);
            ++laps.departures;
            if (std::optional<BloomLaps> later =
                    leave_for_a_wall(field, goal, trail_cells, laps, flown)) {
                ended = std::move(later);
            }
        }
        if (!ended) {
            continue;
        }
        if (!best || ended->departures > best->departures) {
            best = std::move(ended);
        }
        if (best->departures >= departures) {
            break;
        }
    }
    return best;
}
