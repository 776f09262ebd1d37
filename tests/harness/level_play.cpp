// GoogleTest before any X11 header: X.h defines None, a name GoogleTest
// declares.
#include <gtest/gtest.h>

#include "level_play.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

std::optional<Capture> await(const PlayedScreen& screen, const std::string& what,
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

std::optional<FinishedMaze> wait_for_maze(const PlayedScreen& screen, Milliseconds timeout) {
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

void fly(const PlayedScreen& screen, const Move& move) {
    screen.press(move.key);
    std::this_thread::sleep_for(KEY_PAUSE);
}

std::optional<Capture> await_craft(const PlayedScreen& screen, Spot spot, Spot left,
                                   const std::string& what, Milliseconds timeout) {
    return await(screen, what, timeout, [&](const Capture& c) {
        return is_craft(read_cell(c, spot)) && !is_craft(read_cell(c, left));
    });
}

std::optional<Spot> goal_flower(const PlayedScreen& screen, const FinishedMaze& maze) {
    const std::vector<Spot> goals = border_flowers(maze.field);
    if (goals.size() != 1) {
        ADD_FAILURE() << screen.name() << goals.size() << " flowers in the outer wall; "
                      << screen.keep_last_capture("goal");
        return std::nullopt;
    }
    return goals.front();
}

std::optional<std::vector<Spot>> way_to_goal(const PlayedScreen& screen, const FinishedMaze& maze) {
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

std::optional<ReadyLevel> wait_for_level(const PlayedScreen& screen) {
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

std::optional<Flight> fly_to_goal(const PlayedScreen& screen, const FinishedMaze& maze) {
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

void expect_crash_from_start(const PlayedScreen& screen, const FinishedMaze& maze,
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

void expect_next_build_after(const PlayedScreen& screen, KeySym key, std::string_view banner) {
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

void expect_two_moves_towards_the_goal(const PlayedScreen& screen, const FinishedMaze& maze,
                                       Milliseconds timeout) {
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
