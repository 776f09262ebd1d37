// A whole cycle of the real game under valgrind's memcheck: start-up, a maze
// built, a few moves, a crash into a wall, the banner, the next maze begun with
// SPACE, and the close. Any invalid access or block lost by the game fails it;
// what the graphics stack below the game loses is told apart by where it was
// allocated (memcheck_report.hpp) and only listed.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "deadlines.hpp"
#include "game_process.hpp"
#include "memcheck.hpp"
#include "running_game.hpp"
#include "screen_cells.hpp"
#include "watched_game.hpp"
#include "x_connection.hpp"
#include "xvfb_server.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Captures cost the X server time the game under memcheck could use; a
// frame comes only every few tenths of a second anyway.
constexpr Milliseconds MEMCHECK_POLL{100};
// Moves into the maze before turning into a wall, where it has a wall so far
// from the start.
constexpr int MOVES_BEFORE_THE_CRASH = 3;

TEST(Memcheck, WholeCycleLeaksNothingAndTouchesNoBadMemory) {
    const Clock::time_point began = Clock::now();
    const XvfbServer server;
    const XConnection x(server.display_name());
    const MemcheckRun memcheck;
    std::vector<std::string> command = memcheck.command();
    command.emplace_back(PETALWING_BINARY);
    GameProcess game(command, server.display_name());

    const std::optional<Window> window = x.wait_for_window(TITLE, MEMCHECK_WINDOW_TIMEOUT);
    ASSERT_TRUE(window) << "no window under valgrind; stderr:\n" << game.stderr_text();
    const WatchedGame watched(x, *window, game, "", MEMCHECK_POLL);

    const std::optional<FinishedMaze> maze = wait_for_maze(watched, MEMCHECK_BUILD_TIMEOUT);
    ASSERT_TRUE(maze);
    const std::optional<Spot> goal = goal_flower(watched, *maze);
    ASSERT_TRUE(goal);
    // A few moves into the maze, watering any flower on the way, then into a
    // wall beside the craft outside the banner.
    const std::optional<CrashRoute> route =
        crash_route(maze->field, *maze->craft, *goal, MOVES_BEFORE_THE_CRASH);
    ASSERT_TRUE(route) << "no wall to crash into; " << watched.keep_last_capture("no wall");
    for (std::size_t at = 0; at + 1 < route->cells.size(); ++at) {
        fly(watched, move_between(route->cells[at], route->cells[at + 1]));
    }
    const Spot wall = route->wall;
    fly(watched, route->into_wall);

    // The small crash shows for a quarter of a second, which may pass between
    // two frames; the large one stays under the banner.
    const std::optional<Capture> over =
        await(watched, "GAME OVER over the wreck", MEMCHECK_SHOW_TIMEOUT, [&](const Capture& c) {
            return banner_reads(c, " GAME OVER ") &&
                   read_cell(c, wall).shows(glyphs::CRASH_LARGE, RED);
        });
    ASSERT_TRUE(over);

    watched.press(XK_space);
    // The new fill's second cell is a cyan wall, unlike the old maze's.
    ASSERT_TRUE(await(watched, "the next build", MEMCHECK_SHOW_TIMEOUT,
                      [](const Capture& c) { return fresh_fill_prefix(c) >= 2; }));

    x.request_close(*window);
    const std::optional<ProcessEnd> end = game.wait_exit(MEMCHECK_EXIT_TIMEOUT);
    ASSERT_TRUE(end) << "still running after the close request";
    const MemcheckFindings found = memcheck.findings(PETALWING_BINARY);
    EXPECT_TRUE(found.errors.empty() && found.games_leaks.empty())
        << "memcheck found errors or blocks the game lost:\n"
        << found.blame();
    EXPECT_EQ(*end, ProcessEnd::exited_with(0)) << game.stderr_text();
    EXPECT_EQ(game.stderr_text(), "") << "neither the game nor memcheck has anything to say";
    for (const MemcheckError& leak : found.system_leaks) {
        std::printf("lost below the game, not judged: %s\n", describe(leak).c_str());
    }
    std::printf(
        "the whole cycle under memcheck took %.1f s, %zu moves before the crash into "
        "cell %d, %d\n",
        std::chrono::duration<double>(Clock::now() - began).count(), route->cells.size() - 1,
        wall.column, wall.row);
}

}  // namespace
