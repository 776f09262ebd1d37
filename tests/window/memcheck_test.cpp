// A whole cycle of the real game under valgrind's memcheck: start-up, a maze
// built, a few moves, a crash into a wall, the banner, the next maze begun with
// SPACE, and the close. Any invalid access or block lost by the game fails it;
// what the graphics stack below the game leaks is suppressed by name in
// valgrind.supp.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "level_play.hpp"
#include "memcheck.hpp"
#include "running_game.hpp"
#include "screen_cells.hpp"
#include "x11_harness.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Under memcheck with a software renderer everything is some fifty times
// slower than normal. The ticks still come from the timer, and the frame loop
// drops frames rather than ticks, so the build takes its 11 s of ticks; but a
// frame takes a good part of a second to draw, and start-up and exit take tens
// of seconds on a loaded machine.
constexpr Milliseconds START_TIMEOUT{120000};
constexpr Milliseconds MEMCHECK_BUILD_TIMEOUT{120000};
constexpr Milliseconds MEMCHECK_SHOW_TIMEOUT{60000};
constexpr Milliseconds EXIT_TIMEOUT{120000};
// Captures cost the X server time the game under memcheck could use; a
// frame comes only every few tenths of a second anyway.
constexpr Milliseconds MEMCHECK_POLL{100};
// Moves along the way to the goal before turning into a wall.
constexpr std::size_t MOVES_BEFORE_THE_CRASH = 3;

TEST(Memcheck, WholeCycleLeaksNothingAndTouchesNoBadMemory) {
    const Clock::time_point began = Clock::now();
    const XvfbServer server;
    const XConnection x(server.display_name());
    std::vector<std::string> command = memcheck_command();
    command.emplace_back(PETALWING_BINARY);
    GameProcess game(command, server.display_name());

    const std::optional<Window> window = x.wait_for_window(TITLE, START_TIMEOUT);
    ASSERT_TRUE(window) << "no window under valgrind; stderr:\n" << game.stderr_text();
    const WatchedGame watched(x, *window, game, "", MEMCHECK_POLL);

    const std::optional<FinishedMaze> maze = watched.wait_for_maze(MEMCHECK_BUILD_TIMEOUT);
    ASSERT_TRUE(maze);
    const std::vector<Spot> goals = border_flowers(maze->field);
    ASSERT_EQ(goals.size(), 1u) << watched.keep_last_capture("goal");
    const std::vector<Spot> path = shortest_path(maze->field, *maze->craft, goals.front());
    ASSERT_GE(path.size(), 3u) << watched.keep_last_capture("no way");

    // A few moves towards the goal, watering any flower on the way, then on
    // to the first cell with a wall beside it outside the banner, and into
    // that wall. The way alternates rooms and the cells between two rooms,
    // which always have pillars beside them.
    std::size_t at = 0;
    for (; at + 2 < path.size() &&
           (at < MOVES_BEFORE_THE_CRASH || move_into_wall(maze->field, path[at]) == nullptr);
         ++at) {
        watched.fly(move_between(path[at], path[at + 1]));
    }
    const Move* into_wall = move_into_wall(maze->field, path[at]);
    ASSERT_NE(into_wall, nullptr) << "no wall beside " << path[at] << "; "
                                  << watched.keep_last_capture("no wall");
    const Spot wall = after(path[at], *into_wall);
    watched.fly(*into_wall);

    // The small crash shows for a quarter of a second, which may pass between
    // two frames; the large one stays under the banner.
    const std::optional<Capture> over =
        watched.await("GAME OVER over the wreck", MEMCHECK_SHOW_TIMEOUT, [&](const Capture& c) {
            return banner_reads(c, " GAME OVER ") &&
                   read_cell(c, wall).shows(glyphs::CRASH_LARGE, RED);
        });
    ASSERT_TRUE(over);

    watched.press(XK_space);
    // The new fill's second cell is a cyan wall, unlike the old maze's.
    ASSERT_TRUE(watched.await("the next build", MEMCHECK_SHOW_TIMEOUT,
                              [](const Capture& c) { return fresh_fill_prefix(c) >= 2; }));

    x.request_close(*window);
    const std::optional<ProcessEnd> end = game.wait_exit(EXIT_TIMEOUT);
    ASSERT_TRUE(end) << "still running after the close request";
    EXPECT_NE(*end, ProcessEnd::exited_with(VALGRIND_ERROR_STATUS)) << "memcheck found errors:\n"
                                                                    << game.stderr_text();
    EXPECT_EQ(*end, ProcessEnd::exited_with(0)) << game.stderr_text();
    EXPECT_EQ(game.stderr_text(), "") << "neither the game nor memcheck has anything to say";
    std::printf(
        "the whole cycle under memcheck took %.1f s, %zu moves before the crash into "
        "cell %d, %d\n",
        std::chrono::duration<double>(Clock::now() - began).count(), at, wall.column, wall.row);
}

}  // namespace
