// Playing a level in the real window: the maze read off the screen, the craft
// flown with arrow keys typed through XTest, and the outcome judged by what the
// screen then shows: the banner, the score, the crash, the next maze's build.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <queue>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "running_game.hpp"
#include "screen_cells.hpp"
#include "x11_harness.hpp"

namespace {

// The build takes 668 ticks, about 11 s; allow for a slow machine.
constexpr Milliseconds BUILD_TIMEOUT{25000};
// For what the game shows within a second or so of a key.
constexpr Milliseconds SHOW_TIMEOUT{5000};
// Between two key presses: quick as a player, yet a tick or two apart, so the
// game sees each move on its own.
constexpr Milliseconds KEY_PAUSE{40};

// The banner's 3 x 11 cells: text in the middle row, blank rows around it.
constexpr int BANNER_TOP = 6;
constexpr int BANNER_ROWS = 3;
constexpr int BANNER_LEFT = 4;
constexpr int BANNER_WIDTH = 11;
constexpr int BANNER_TEXT_ROW = BANNER_TOP + 1;

// What the trail spells on the first level, the one a fresh run starts on.
constexpr std::string_view FIRST_MESSAGE = "HELLO";

bool in_banner(Spot spot) {
    return spot.row >= BANNER_TOP && spot.row < BANNER_TOP + BANNER_ROWS &&
           spot.column >= BANNER_LEFT && spot.column < BANNER_LEFT + BANNER_WIDTH;
}

bool banner_reads(const Capture& capture, std::string_view text) {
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

constexpr std::array<Move, 4> MOVES = {{
    {-1, 0, XK_Left, "left"},
    {1, 0, XK_Right, "right"},
    {0, -1, XK_Up, "up"},
    {0, 1, XK_Down, "down"},
}};

Spot after(Spot from, const Move& move) {
    return {from.column + move.columns, from.row + move.rows};
}

// The fewest moves from `from` to `to` over open cells, as the cells visited,
// both ends included; empty when `to` cannot be reached.
std::vector<Spot> shortest_path(const SeenPlayfield& field, Spot from, Spot to) {
    const auto index = [](Spot spot) {
        return static_cast<std::size_t>(spot.row * PLAYFIELD_COLUMNS + spot.column);
    };
    std::vector<std::optional<Spot>> came_from(PLAYFIELD_CELLS);
    came_from[index(from)] = from;
    std::queue<Spot> todo;
    todo.push(from);
    while (!todo.empty() && !came_from[index(to)]) {
        const Spot here = todo.front();
        todo.pop();
        for (const Move& move : MOVES) {
            const Spot next = after(here, move);
            if (in_playfield(next) && !came_from[index(next)] && is_open(field.at(next))) {
                came_from[index(next)] = here;
                todo.push(next);
            }
        }
    }
    std::vector<Spot> path;
    if (!came_from[index(to)]) {
        return path;
    }
    for (Spot at = to; at != from; at = *came_from[index(at)]) {
        path.insert(path.begin(), at);
    }
    path.insert(path.begin(), from);
    return path;
}

// As the fill paints it, before the carving changes anything: green pillars,
// magenta rooms (odd column and row) and cyan walls between them.
bool shows_fresh_fill(const SeenCell& cell, Spot spot) {
    if (is_pillar(spot)) {
        return is_wall(cell);
    }
    const bool room = spot.column % 2 == 1 && spot.row % 2 == 1;
    return cell.shows(glyphs::WALL, room ? MAGENTA : CYAN);
}

// How many playfield cells, counted row by row from the top left, show the
// fresh fill before the first that does not.
int fresh_fill_prefix(const Capture& capture) {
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
    // The first capture for which `holds` is true; on timeout, a failure
    // naming `what` and the last capture saved under that name.
    std::optional<Capture> await(const std::string& what, Milliseconds timeout,
                                 const std::function<bool(const Capture&)>& holds) {
        std::optional<Capture> shot = x_.wait_for_capture(*window_, timeout, holds);
        if (!shot) {
            ADD_FAILURE() << "no capture showed " << what << " within " << timeout.count()
                          << " ms; " << keep_last_capture(what)
                          << "\ngame stderr: " << game_.stderr_text();
        }
        return shot;
    }

    // Saves a capture under `what`, for a failure message.
    static std::string keep(const Capture& shot, const std::string& what) {
        std::string name = what;
        for (char& c : name) {
            c = c == ' ' ? '_' : c;
        }
        const std::string path = capture_path(name);
        shot.save_ppm(path);
        return "capture in " + path + ", playfield:" + playfield_picture(shot) + "\nstatus: \"" +
               status_text(shot) + '"';
    }

    std::string keep_last_capture(const std::string& what) {
        const std::optional<Capture> last = x_.capture(*window_);
        return last ? "last " + keep(*last, what) : "the window could not be captured";
    }

    // The maze as it stands when play begins, the craft on its start.
    std::optional<FinishedMaze> wait_for_maze() {
        const std::optional<Capture> shot =
            await("the finished maze with the craft on it", BUILD_TIMEOUT, [](const Capture& c) {
                const std::optional<FinishedMaze> maze = read_finished_maze(c);
                return maze && maze->craft;
            });
        if (!shot) {
            return std::nullopt;
        }
        shot->save_ppm(capture_path("maze"));
        return read_finished_maze(*shot);
    }

    void press(const Move& move) {
        x_.press_key(*window_, move.key);
        std::this_thread::sleep_for(KEY_PAUSE);
    }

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
    std::vector<Spot> goals;
    for (int row = 0; row < ROWS; ++row) {
        for (int column = 0; column < PLAYFIELD_COLUMNS; ++column) {
            const Spot spot{column, row};
            if (on_border(spot) && is_flower(maze->field.at(spot))) {
                goals.push_back(spot);
            }
        }
    }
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
        for (const Move& move : MOVES) {
            if (after(path[i - 1], move) == path[i]) {
                press(move);
            }
        }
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
    const Move* into_wall = nullptr;
    for (const Move& move : MOVES) {
        const Spot next = after(start, move);
        if (into_wall == nullptr && in_playfield(next) && is_wall(maze->field.at(next))) {
            into_wall = &move;
        }
    }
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
