// What the tests that play a level in the real window share: the ways through
// the maze (routes.hpp), the build's fill, the end banner, and a watch on one
// game's window that waits for what its screen should show. Depends on
// routes.hpp, screen_cells.hpp and running_game.hpp (for where captures are
// saved), nothing else of the game.
#pragma once

#include <X11/X.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "deadlines.hpp"
#include "game_process.hpp"
#include "routes.hpp"
#include "running_game.hpp"
#include "screen_cells.hpp"
#include "x_connection.hpp"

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

    // Two moves along the fewest from the start to the goal, each seen on the
    // screen: the craft on the next cell and off the one it left. Every maze
    // allows them, the way being at least the start, the room inside it and
    // the goal. `press` types a key as the desktop under test delivers it.
    void expect_two_moves_towards_the_goal(const FinishedMaze& maze,
                                           const std::function<void(KeySym)>& press_key,
                                           Milliseconds timeout = SHOW_TIMEOUT) const {
        const Spot start = *maze.craft;
        const std::vector<Spot> goals = border_flowers(maze.field);
        ASSERT_EQ(goals.size(), 1u) << keep_last_capture("goal");
        const std::vector<Spot> path = shortest_path(maze.field, start, goals.front());
        ASSERT_GE(path.size(), 3u) << "no way from the craft on " << start << " to the goal on "
                                   << goals.front() << "; " << keep_last_capture("no way");
        for (std::size_t i = 1; i <= 2; ++i) {
            const Move& move = move_between(path[i - 1], path[i]);
            std::ostringstream what;
            what << "the craft on " << path[i] << ", one move " << move.name << " from "
                 << path[i - 1];
            SCOPED_TRACE(what.str());
            press_key(move.key);
            ASSERT_TRUE(await(what.str(), timeout, [&](const Capture& c) {
                return is_craft(read_cell(c, path[i])) && !is_craft(read_cell(c, path[i - 1]));
            }));
        }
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
