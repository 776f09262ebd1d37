// A level's scripts, written once for every screen it is played on (the
// window, the page): wait for what the screen should show, wait for the maze,
// fly to the goal, crash from the start, the next build under a banner. Each
// judges only the screen's pixels, through the screen reader and the ways
// through the maze (routes.hpp). Depends on played_screen.hpp, routes.hpp and
// screen_cells.hpp, nothing else of the game.
#pragma once

#include <X11/X.h>
#include <gtest/gtest.h>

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
inline std::optional<Capture> await(const PlayedScreen& screen, const std::string& what,
                                    Milliseconds timeout,
                                    const std::function<bool(const Capture&)>& holds) {
    std::optional<Capture> last;
    std::optional<std::string> given_up;
    const bool seen = poll_until(timeout, Milliseconds{0}, [&] {
        last = screen.capture();
        if (last && holds(*last)) {
            return true;
        }
        given_up = screen.pause_between_captures();
        return given_up.has_value();
    });
    if (seen && !given_up) {
        return last;
    }
    if (given_up) {
        ADD_FAILURE() << screen.name() << *given_up << " while waiting for " << what << "; "
                      << screen.keep_last(last, what) << screen.report();
    } else {
        ADD_FAILURE() << screen.name() << "no capture showed " << what << " within "
                      << timeout.count() << " ms; " << screen.keep_last(last, what)
                      << screen.report();
    }
    return std::nullopt;
}

// The maze as it stands when play begins, the craft on its start; the
// capture is kept as "maze" for a look afterwards.
inline std::optional<FinishedMaze> wait_for_maze(const PlayedScreen& screen,
                                                 Milliseconds timeout = BUILD_TIMEOUT) {
    const std::optional<Capture> shot =
        await(screen, "the finished maze with the craft on it", timeout, [](const Capture& c) {
            const std::optional<FinishedMaze> maze = read_finished_maze(c);
            return maze && maze->craft;
        });
    if (!shot) {
        return std::nullopt;
    }
    screen.keep(*shot, "maze");
    return read_finished_maze(*shot);
}

// One move, then a pause as a player's, so each move is a tick of its own.
inline void fly(const PlayedScreen& screen, const Move& move) {
    screen.press(move.key);
    std::this_thread::sleep_for(KEY_PAUSE);
}

// The craft seen on `spot` and off `left`.
inline std::optional<Capture> await_craft(const PlayedScreen& screen, Spot spot, Spot left,
                                          const std::string& what,
                                          Milliseconds timeout = SHOW_TIMEOUT) {
    return await(screen, what, timeout, [&](const Capture& c) {
        return is_craft(read_cell(c, spot)) && !is_craft(read_cell(c, left));
    });
}

// The goal: the one flower set into the outer wall (the start, the only other
// opening there, is under the craft). Nothing, after a failure, if the maze
// read shows other than one.
// The fewest moves from the craft's start to the goal. Every maze has one of at least three cells:
// the start, the room inside it and the goal. Nothing, after a failure, if the maze read shows no
// such way.
inline std::optional<Spot> goal_flower(const PlayedScreen& screen, const FinishedMaze& maze) {
    const std::vector<Spot> goals = border_flowers(maze.field);
    if (goals.size() != 1) {
        ADD_FAILURE() << screen.name() << goals.size() << " flowers in the outer wall; "
                      << screen.keep_last_capture("goal");
        return std::nullopt;
    }
    return goals.front();
}
inline std::optional<std::vector<Spot>> way_to_goal(const PlayedScreen& screen,
                                                    const FinishedMaze& maze) {
    const std::optional<Spot> goal = goal_flower(screen, maze);
    if (!goal) {
        return std::nullopt;
    }
    std::vector<Spot> path = shortest_path(maze.field, *maze.craft, *goal);
    if (path.size() < 3) {
        ADD_FAILURE() << screen.name() << "no way from the craft on " << *maze.craft
                      << " to the goal on " << *goal << "; " << screen.keep_last_capture("no way");
        return std::nullopt;
    }
    return path;
}

// The finished maze and the fewest moves from its start to its goal, for a
// test that flies part of the way; nothing, after a failure, if either never
// came.
struct ReadyLevel {
    FinishedMaze maze;
    std::vector<Spot> path;
};
inline std::optional<ReadyLevel> wait_for_level(const PlayedScreen& screen) {
    std::optional<FinishedMaze> maze = wait_for_maze(screen);
    if (!maze) {
        return std::nullopt;
    }
    std::optional<std::vector<Spot>> path = way_to_goal(screen, *maze);
    if (!path) {
        return std::nullopt;
    }
    return ReadyLevel{*maze, std::move(*path)};
}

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
inline std::optional<Flight> fly_to_goal(const PlayedScreen& screen, const FinishedMaze& maze) {
    const std::optional<std::vector<Spot>> path = way_to_goal(screen, maze);
    if (!path) {
        return std::nullopt;
    }
    int flowers = 0;
    for (std::size_t i = 1; i < path->size(); ++i) {
        flowers += is_flower(maze.field.at((*path)[i])) ? 1 : 0;
        fly(screen, move_between((*path)[i - 1], (*path)[i]));
    }
    std::optional<Capture> well_done =
        await(screen, "WELL DONE", SHOW_TIMEOUT,
              [](const Capture& c) { return banner_reads(c, " WELL DONE "); });
    if (!well_done) {
        return std::nullopt;
    }
    EXPECT_TRUE(is_craft(read_cell(*well_done, path->back())))
        << screen.name() << "the craft not on the goal under WELL DONE; "
        << screen.keep(*well_done, "goal");
    return Flight{*path, flowers, std::move(*well_done)};
}

// Flies from the start into the wall beside it (the start lies between two
// pillars of the outer wall; a move out of the playfield would do nothing)
// and waits out the crash to GAME OVER: the trail's first cell, lettered by
// then, shows `first_letter`, and the wreck stays while the banner is up.
inline void expect_crash_from_start(const PlayedScreen& screen, const FinishedMaze& maze,
                                    char first_letter) {
    const Spot start = *maze.craft;
    const Move* into_wall = move_into_wall(maze.field, start);
    ASSERT_NE(into_wall, nullptr) << screen.name() << "no wall beside the start on " << start
                                  << "; " << screen.keep_last_capture("no wall");
    const Spot wall = after(start, *into_wall);
    SCOPED_TRACE(testing::Message() << "flying " << into_wall->name << " from " << start);
    fly(screen, *into_wall);
    const std::optional<Capture> small = await(
        screen, "the small crash in yellow", SHOW_TIMEOUT,
        [&](const Capture& c) { return read_cell(c, wall).shows(glyphs::CRASH_SMALL, YELLOW); });
    ASSERT_TRUE(small);
    EXPECT_EQ(shown_char(read_cell(*small, start), WHITE, WHITE), first_letter)
        << screen.name() << "the trail's first cell; " << screen.keep(*small, "trail");
    ASSERT_TRUE(await(screen, "the large crash in red", SHOW_TIMEOUT, [&](const Capture& c) {
        return read_cell(c, wall).shows(glyphs::CRASH_LARGE, RED);
    }));
    const std::optional<Capture> over =
        await(screen, "GAME OVER", SHOW_TIMEOUT,
              [](const Capture& c) { return banner_reads(c, " GAME OVER "); });
    ASSERT_TRUE(over);
    EXPECT_TRUE(read_cell(*over, wall).shows(glyphs::CRASH_LARGE, RED))
        << screen.name() << "the wreck stays while the banner is up; "
        << screen.keep(*over, "wreck");
}

// With `banner` up, `key` starts the next maze: the fill repaints the
// playfield row by row from the top-left cell, nothing ahead of it, and
// passes over the banner.
inline void expect_next_build_after(const PlayedScreen& screen, KeySym key,
                                    std::string_view banner) {
    screen.press(key);
    const std::optional<Capture> started = await(
        screen, "the next build started under the banner", SHOW_TIMEOUT, [&](const Capture& c) {
            // Two cells, since the top-left pillar looks the same in the old
            // maze and in the new fill.
            return fresh_fill_prefix(c) >= 2 && banner_reads(c, banner);
        });
    ASSERT_TRUE(started);
    const int painted = fresh_fill_prefix(*started);
    std::vector<Spot> ahead;
    for (int i = painted; i < PLAYFIELD_COLUMNS * ROWS; ++i) {
        const Spot spot{i % PLAYFIELD_COLUMNS, i / PLAYFIELD_COLUMNS};
        if (shows_building_wall(read_cell(*started, spot))) {
            ahead.push_back(spot);
        }
    }
    if (!ahead.empty()) {
        ADD_FAILURE() << screen.name() << ahead.size() << " cells painted ahead of the fill, first "
                      << ahead.front() << ", after " << painted << " in order; "
                      << screen.keep(*started, "fill out of order");
    }
    ASSERT_TRUE(await(screen, "the fill over the banner", SHOW_TIMEOUT, [](const Capture& c) {
        for (int row = BANNER_TOP; row < BANNER_TOP + BANNER_ROWS; ++row) {
            for (int column = BANNER_LEFT; column < BANNER_LEFT + BANNER_WIDTH; ++column) {
                if (!shows_fresh_fill(read_cell(c, column, row), {column, row})) {
                    return false;
                }
            }
        }
        return true;
    }));
}

// Two moves along the fewest from the start to the goal, each seen on the
// screen: the craft on the next cell and off the one it left.
inline void expect_two_moves_towards_the_goal(const PlayedScreen& screen, const FinishedMaze& maze,
                                              Milliseconds timeout = SHOW_TIMEOUT) {
    const std::optional<std::vector<Spot>> path = way_to_goal(screen, maze);
    ASSERT_TRUE(path);
    for (std::size_t i = 1; i <= 2; ++i) {
        const Move& move = move_between((*path)[i - 1], (*path)[i]);
        std::ostringstream what;
        what << "the craft on " << (*path)[i] << ", one move " << move.name << " from "
             << (*path)[i - 1];
        SCOPED_TRACE(what.str());
        screen.press(move.key);
        ASSERT_TRUE(await_craft(screen, (*path)[i], (*path)[i - 1], what.str(), timeout));
    }
}
