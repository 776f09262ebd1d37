// What the tests that play a level in the real window share: the four moves,
// the way to the goal and the walls beside the craft as read off the screen,
// the build's fill, the end banner, and a watch on one game's window that
// waits for what its screen should show. Depends on screen_cells.hpp and
// running_game.hpp (for where captures are saved), nothing else of the game.
#pragma once

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <queue>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "running_game.hpp"
#include "screen_cells.hpp"
#include "x11_harness.hpp"

// The build takes 668 ticks, about 11 s; allow for a slow machine.
inline constexpr Milliseconds BUILD_TIMEOUT{25000};
// For what the game shows within a second or so of a key.
inline constexpr Milliseconds SHOW_TIMEOUT{5000};
// Between two key presses: quick as a player, yet a tick or two apart, so the
// game sees each move on its own.
inline constexpr Milliseconds KEY_PAUSE{40};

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

// The whole banner written: `text` in the middle row, blank rows around it.
inline bool banner_reads(const Capture& capture, std::string_view text) {
    return text_at(capture, BANNER_TOP, BANNER_LEFT, BANNER_WIDTH, MAGENTA) ==
               std::string(BANNER_WIDTH, ' ') &&
           text_at(capture, BANNER_TEXT_ROW, BANNER_LEFT, BANNER_WIDTH, MAGENTA) == text &&
           text_at(capture, BANNER_TOP + 2, BANNER_LEFT, BANNER_WIDTH, MAGENTA) ==
               std::string(BANNER_WIDTH, ' ');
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
// move out of the playfield would do nothing, so it never counts.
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

// The fewest moves from `from` to `to` over open cells, as the cells visited,
// both ends included; empty when `to` cannot be reached.
inline std::vector<Spot> shortest_path(const SeenPlayfield& field, Spot from, Spot to) {
    std::vector<std::optional<Spot>> came_from(PLAYFIELD_CELLS);
    came_from[playfield_index(from)] = from;
    std::queue<Spot> todo;
    todo.push(from);
    while (!todo.empty() && !came_from[playfield_index(to)]) {
        const Spot here = todo.front();
        todo.pop();
        for (const Move& move : MOVES) {
            const Spot next = after(here, move);
            if (in_playfield(next) && !came_from[playfield_index(next)] &&
                is_open(field.at(next))) {
                came_from[playfield_index(next)] = here;
                todo.push(next);
            }
        }
    }
    std::vector<Spot> path;
    if (!came_from[playfield_index(to)]) {
        return path;
    }
    for (Spot at = to; at != from; at = *came_from[playfield_index(at)]) {
        path.insert(path.begin(), at);
    }
    path.insert(path.begin(), from);
    return path;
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

// One game's window watched from outside. Each wait polls the window's
// pixels with a deadline and, between two captures, checks that the game is
// still running, so a game that died is reported at once with its stderr.
// Everything it is given is borrowed; one watch is used by one thread.
class WatchedGame {
public:
    // `label` goes in front of every failure message and saved capture's
    // name, to tell apart runs of one test; `poll` is the pause between two
    // captures.
    WatchedGame(const XConnection& x, Window window, GameProcess& game, std::string label = "",
                Milliseconds poll = Milliseconds{10})
        : x_(x), window_(window), game_(game), label_(std::move(label)), poll_(poll) {}

    Window window() const { return window_; }

    // The first capture for which `holds` is true; otherwise, once the
    // deadline passes or the game ends, a failure naming `what`, with the last
    // capture saved under that name.
    std::optional<Capture> await(const std::string& what, Milliseconds timeout,
                                 const std::function<bool(const Capture&)>& holds) const {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            std::optional<Capture> shot = x_.capture(window_);
            if (shot && holds(*shot)) {
                return shot;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                ADD_FAILURE() << label_ << "no capture showed " << what << " within "
                              << timeout.count() << " ms; " << keep_last(shot, what)
                              << "\ngame stderr: " << game_.stderr_text();
                return std::nullopt;
            }
            if (const std::optional<ProcessEnd> end = game_.wait_exit(poll_)) {
                ADD_FAILURE() << label_ << "the game ended, " << *end << ", while waiting for "
                              << what << "; " << keep_last(shot, what)
                              << "\ngame stderr: " << game_.stderr_text();
                return std::nullopt;
            }
        }
    }

    // Saves a capture under `what` and describes it, for a failure message.
    std::string keep(const Capture& shot, const std::string& what) const {
        std::string name = label_ + what;
        for (char& c : name) {
            c = c == ' ' || c == ':' ? '_' : c;
        }
        const std::string path = capture_path(name);
        shot.save_ppm(path);
        return "capture in " + path + ", playfield:" + playfield_picture(shot) + "\nstatus: \"" +
               status_text(shot) + '"';
    }

    std::string keep_last_capture(const std::string& what) const {
        return keep_last(x_.capture(window_), what);
    }

    // The maze as it stands when play begins, the craft on its start; the
    // capture is saved as "maze" for a look afterwards.
    std::optional<FinishedMaze> wait_for_maze(Milliseconds timeout = BUILD_TIMEOUT) const {
        const std::optional<Capture> shot =
            await("the finished maze with the craft on it", timeout, [](const Capture& c) {
                const std::optional<FinishedMaze> maze = read_finished_maze(c);
                return maze && maze->craft;
            });
        if (!shot) {
            return std::nullopt;
        }
        keep(*shot, "maze");
        return read_finished_maze(*shot);
    }

    void press(KeySym key) const { x_.press_key(window_, key); }

    // One move, then a pause as a player's, so each move is a tick of its own.
    void fly(const Move& move) const {
        press(move.key);
        std::this_thread::sleep_for(KEY_PAUSE);
    }

private:
    std::string keep_last(const std::optional<Capture>& last, const std::string& what) const {
        return last ? "last " + keep(*last, what) : "the window could not be captured";
    }

    const XConnection& x_;
    Window window_;
    GameProcess& game_;
    std::string label_;
    Milliseconds poll_;
};
