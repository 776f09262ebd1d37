// Playing a level in the real window: the maze read off the screen, the craft
// flown with arrow keys typed through XTest, and the outcome judged by what the
// screen then shows: the banner, the score, the crash, the next maze's build.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "level_play.hpp"
#include "running_game.hpp"
#include "screen_cells.hpp"

namespace {

// What the trail spells on the first level, the one a fresh run starts on.
constexpr std::string_view FIRST_MESSAGE = "HELLO";

// Building colours on walls: only a build under way paints them, so on a
// screen left from the last level they mark cells the fill has reached.
bool shows_building_wall(const SeenCell& cell) {
    return cell.shows(glyphs::WALL, MAGENTA) || cell.shows(glyphs::WALL, CYAN);
}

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

// What the status column reads with `score` and no best score yet.
std::string status_with_score(int score) {
    char digits[6];
    std::snprintf(digits, sizeof digits, "%05d", score);
    return std::string("SC") + digits + " HI00000";
}

// The game running with helpers to wait for what its screen should show.
class PlayingGame : public RunningGame {
protected:
    WatchedGame watched() { return {x_, *window_, game_}; }

    std::optional<Capture> await(const std::string& what, Milliseconds timeout,
                                 const std::function<bool(const Capture&)>& holds) {
        return watched().await(what, timeout, holds);
    }
    std::string keep(const Capture& shot, const std::string& what) {
        return watched().keep(shot, what);
    }
    std::string keep_last_capture(const std::string& what) {
        return watched().keep_last_capture(what);
    }
    std::optional<FinishedMaze> wait_for_maze() { return watched().wait_for_maze(); }
    void press(const Move& move) { watched().fly(move); }

    // With `banner` up, `key` starts the next maze: the fill repaints the
    // playfield row by row from the top-left cell and passes over the banner.
    void expect_next_build_after(KeySym key, std::string_view banner) {
        x_.press_key(*window_, key);
        const std::optional<Capture> started =
            await("the next build started under the banner", SHOW_TIMEOUT, [&](const Capture& c) {
                // Two cells, since the top-left pillar looks the same
                // in the old maze and in the new fill.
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
            ADD_FAILURE() << ahead.size() << " cells painted ahead of the fill, first "
                          << ahead.front() << ", after " << painted << " in order; "
                          << keep(*started, "fill out of order");
        }

        const std::optional<Capture> passed =
            await("the fill over the banner", SHOW_TIMEOUT, [](const Capture& c) {
                for (int row = BANNER_TOP; row < BANNER_TOP + BANNER_ROWS; ++row) {
                    for (int column = BANNER_LEFT; column < BANNER_LEFT + BANNER_WIDTH; ++column) {
                        if (!shows_fresh_fill(read_cell(c, column, row), {column, row})) {
                            return false;
                        }
                    }
                }
                return true;
            });
        ASSERT_TRUE(passed);
    }
};

TEST_F(PlayingGame, ShortestFlightToTheGoalFlowerScoresItsFlowersAndEndsWellDone) {
    const std::optional<FinishedMaze> maze = wait_for_maze();
    ASSERT_TRUE(maze);
    const Spot start = *maze->craft;

    // The goal is the flower set into the outer wall; the start, the only
    // other opening there, is under the craft.
    const std::vector<Spot> goals = border_flowers(maze->field);
    ASSERT_EQ(goals.size(), 1u) << keep_last_capture("goal");
    const Spot goal = goals.front();
    const std::vector<Spot> path = shortest_path(maze->field, start, goal);
    ASSERT_GE(path.size(), 2u) << "no way from the craft on " << start << " to the goal on " << goal
                               << "; " << keep_last_capture("no way");

    // A shortest path never comes back to a cell, so the lettered trail
    // behind the craft never stands in its way.
    int flowers = 0;
    for (std::size_t i = 1; i < path.size(); ++i) {
        flowers += is_flower(maze->field.at(path[i])) ? 1 : 0;
        press(move_between(path[i - 1], path[i]));
    }

    const std::optional<Capture> done = await(
        "WELL DONE", SHOW_TIMEOUT, [](const Capture& c) { return banner_reads(c, " WELL DONE "); });
    ASSERT_TRUE(done);
    EXPECT_TRUE(is_craft(read_cell(*done, goal))) << "the craft stays on the goal";
    // The column changes one cell a tick and each new digit climbs colour by
    // colour to cyan, so it settles some ticks after the score.
    EXPECT_TRUE(await("a score of " + std::to_string(flowers), SHOW_TIMEOUT, [&](const Capture& c) {
        return status_text(c) == status_with_score(flowers);
    }));

    // Behind the craft its trail reads the level's message, newest cell first,
    // in white, and is blank past its end; the flowers flown over bloom
    // instead and take no letter. The banner hides what lies under it.
    std::string seen_trail;
    std::string expected_trail;
    std::size_t lettered = 0;
    for (std::size_t i = path.size() - 1; i-- > 0;) {
        const Spot spot = path[i];
        const SeenCell cell = read_cell(*done, spot);
        if (i > 0 && is_flower(maze->field.at(spot))) {
            EXPECT_TRUE(in_banner(spot) || shows_bloom(cell)) << spot << " was watered";
            continue;
        }
        const char expected = lettered < FIRST_MESSAGE.size() ? FIRST_MESSAGE[lettered] : ' ';
        ++lettered;
        seen_trail += in_banner(spot) ? '-' : shown_char(cell, WHITE, WHITE);
        expected_trail += in_banner(spot) ? '-' : expected;
    }
    EXPECT_EQ(seen_trail, expected_trail)
        << "the trail from the goal back to " << start << "; " << keep_last_capture("trail");

    ASSERT_NO_FATAL_FAILURE(expect_next_build_after(XK_Return, " WELL DONE "));
    if (const std::optional<Capture> now = x_.capture(*window_)) {
        EXPECT_EQ(status_text(*now), status_with_score(flowers)) << "a new level keeps the score";
    }
    expect_clean_close();
}

TEST_F(PlayingGame, FlyingIntoAWallCrashesTheCraftAndEndsTheGame) {
    const std::optional<FinishedMaze> maze = wait_for_maze();
    ASSERT_TRUE(maze);
    const Spot start = *maze->craft;

    // The start lies between two pillars of the outer wall; a move out of the
    // playfield would do nothing, so fly into one of them.
    const Move* into_wall = move_into_wall(maze->field, start);
    ASSERT_NE(into_wall, nullptr) << "no wall beside the start on " << start << "; "
                                  << keep_last_capture("no wall");
    const Spot wall = after(start, *into_wall);
    SCOPED_TRACE(testing::Message() << "flying " << into_wall->name << " from " << start);
    press(*into_wall);

    const std::optional<Capture> small = await(
        "the small crash in yellow", SHOW_TIMEOUT,
        [&](const Capture& c) { return read_cell(c, wall).shows(glyphs::CRASH_SMALL, YELLOW); });
    ASSERT_TRUE(small);
    // The cell left behind is the trail's first, lettered by then.
    EXPECT_EQ(shown_char(read_cell(*small, start), WHITE, WHITE), FIRST_MESSAGE.front());

    ASSERT_TRUE(await("the large crash in red", SHOW_TIMEOUT, [&](const Capture& c) {
        return read_cell(c, wall).shows(glyphs::CRASH_LARGE, RED);
    }));
    const std::optional<Capture> over = await(
        "GAME OVER", SHOW_TIMEOUT, [](const Capture& c) { return banner_reads(c, " GAME OVER "); });
    ASSERT_TRUE(over);
    EXPECT_TRUE(read_cell(*over, wall).shows(glyphs::CRASH_LARGE, RED))
        << "the wreck stays while the banner is up";

    ASSERT_NO_FATAL_FAILURE(expect_next_build_after(XK_space, " GAME OVER "));
    expect_clean_close();
}

}  // namespace
