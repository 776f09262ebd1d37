// Playing a level in the real window: the maze read off the screen, the craft
// flown with arrow keys typed through XTest, and the outcome judged by what the
// screen then shows: the banner, the score, the crash, the next maze's build.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "game_figures.hpp"
#include "running_game.hpp"
#include "screen_cells.hpp"
#include "watched_game.hpp"

namespace {

bool shows_bloom(const SeenCell& cell) {
    for (const std::uint64_t bloom : glyphs::BLOOMS) {
        for (const Rgb tint : {RED, YELLOW, BLUE, MAGENTA, CYAN}) {
            if (cell.shows(bloom, tint)) {
                return true;
            }
        }
    }
    return false;
}

// The game running, its window the screen the level scripts play on.
class PlayingGame : public RunningGame {
protected:
    WatchedGame watched() { return {x_, *window_, game_}; }
};

TEST_F(PlayingGame, ShortestFlightToTheGoalFlowerScoresItsFlowersAndEndsWellDone) {
    const WatchedGame screen = watched();
    const std::optional<FinishedMaze> maze = wait_for_maze(screen);
    ASSERT_TRUE(maze);
    const Spot start = *maze->craft;
    const std::optional<Flight> flight = fly_to_goal(screen, *maze);
    ASSERT_TRUE(flight);
    const std::vector<Spot>& path = flight->path;

    // The column changes one cell a tick and each new digit climbs colour by
    // colour to cyan, so it settles some ticks after the score.
    EXPECT_TRUE(
        await(screen, "a score of " + std::to_string(flight->flowers), SHOW_TIMEOUT,
              [&](const Capture& c) { return status_text(c) == status_with(flight->flowers, 0); }));

    // Behind the craft its trail reads the level's message, newest cell first,
    // in white, and is blank past its end; the flowers flown over bloom
    // instead and take no letter. The banner hides what lies under it.
    std::string seen_trail;
    std::string expected_trail;
    std::size_t lettered = 0;
    for (std::size_t i = path.size() - 1; i-- > 0;) {
        const Spot spot = path[i];
        const SeenCell cell = read_cell(flight->well_done, spot);
        if (i > 0 && is_flower(maze->field.at(spot))) {
            EXPECT_TRUE(in_banner(spot) || shows_bloom(cell)) << spot << " was watered";
            continue;
        }
        const char expected = lettered < FIRST_MESSAGE.size() ? FIRST_MESSAGE[lettered] : ' ';
        ++lettered;
        seen_trail += in_banner(spot) ? '-' : shown_char(cell, WHITE, WHITE);
        expected_trail += in_banner(spot) ? '-' : expected;
    }
    EXPECT_EQ(seen_trail, expected_trail) << "the trail from the goal back to " << start << "; "
                                          << screen.keep(flight->well_done, "trail");

    ASSERT_NO_FATAL_FAILURE(expect_next_build_after(screen, XK_Return, " WELL DONE "));
    if (const std::optional<Capture> now = screen.capture()) {
        EXPECT_EQ(status_text(*now), status_with(flight->flowers, 0))
            << "a new level keeps the score";
    }
    expect_clean_close();
}

TEST_F(PlayingGame, FlyingIntoAWallCrashesTheCraftAndEndsTheGame) {
    const WatchedGame screen = watched();
    const std::optional<FinishedMaze> maze = wait_for_maze(screen);
    ASSERT_TRUE(maze);
    ASSERT_NO_FATAL_FAILURE(expect_crash_from_start(screen, *maze, FIRST_MESSAGE.front()));
    ASSERT_NO_FATAL_FAILURE(expect_next_build_after(screen, XK_space, " GAME OVER "));
    expect_clean_close();
}

}  // namespace
