// The page built and played as served: the blank first frame, the build at
// 60 steps a second whatever the animation frames, a level flown to WELL
// DONE and a crash to GAME OVER with the best kept, and a hidden page that
// holds and goes on without a burst.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "browser_page.hpp"
#include "level_play.hpp"
#include "page_suite.hpp"
#include "routes.hpp"
#include "screen_cells.hpp"

namespace page_tests {
namespace {

// Screen pixels to a block of the picture in the viewport at a ratio of one.
constexpr int VIEW_SCALE = std::min(VIEW_WIDTH / BLOCKS_WIDTH, VIEW_HEIGHT / BLOCKS_HEIGHT);

// One capture's reading of the build, for the checks made once it is done.
struct BuildSample {
    double now;
    int painted;  // cells of the fill, while it runs; -1 once it has passed
};

// Chromium and WebKit give the page 60 animation frames a second, Firefox 30
// (driver.mjs): the pace holds at 60 steps a second with one step a frame and
// with two.
TEST_P(GamePage, ShowsABlankFirstFrameThenBuildsAtSixtyStepsASecondDroppingKeys) {
    std::vector<BuildSample> fill;
    std::optional<PageShot> first;
    std::optional<PageShot> before_done;
    std::optional<PageShot> done;
    bool status_fading = false;
    bool keys_in_fill = false;
    bool keys_in_carving = false;
    bool blocks = true;
    // Every capture of the build is looked at, up to the finished maze;
    // `broken` says why the watch stopped short of it.
    std::optional<std::string> broken;
    const bool built = poll_until(BUILD_TIMEOUT, milliseconds{0}, [&] {
        std::optional<PageShot> taken = polled_shot();
        if (!taken) {
            broken = "no canvas to read";
            return true;
        }
        const Capture& c = taken->capture;
        blocks = blocks && drawn_in_blocks(c);
        const std::optional<FinishedMaze> maze = read_finished_maze(c);
        if (maze && maze->craft) {
            done = std::move(taken);
            return true;
        }
        const int painted = fresh_fill_prefix(c);
        const bool filling = fill.empty() || fill.back().painted >= 0;
        // Ahead of the fill the playfield is still the first frame's, all
        // blank; once the fill is done, the marking and the carving change
        // cells anywhere, so the first capture with anything ahead of the
        // fill's cells marks its end (a fill painting out of order would end
        // it early, too early to time it below).
        int blank_ahead = 0;
        for (int i = painted; i < FILL_TICKS; ++i) {
            blank_ahead +=
                is_blank(read_cell(c, {i % PLAYFIELD_COLUMNS, i / PLAYFIELD_COLUMNS})) ? 1 : 0;
        }
        if (filling && blank_ahead == FILL_TICKS - painted) {
            if (!fill.empty() && painted < fill.back().painted) {
                broken = "the fill went back from " + std::to_string(fill.back().painted) +
                         " cells to " + std::to_string(painted) + "; " +
                         keep(*taken, "fill went back");
                return true;
            }
            fill.push_back({taken->now, painted});
            if (painted > 0 && painted < STATUS_SETTLED_TICK - 6) {
                const std::string status = status_text(c);
                status_fading =
                    status_fading || (status != std::string(ROWS, ' ') && status != SETTLED_STATUS);
            }
            if (painted >= STATUS_SETTLED_TICK + 4) {
                EXPECT_EQ(status_text(c), SETTLED_STATUS)
                    << "after " << painted << " ticks; " << keep(*taken, "status");
            }
        } else if (filling) {
            fill.push_back({taken->now, -1});
        }
        if (!first) {
            first = taken;
        }
        // The keys a player might press while the maze grows: nothing of
        // them may reach the game, in the fill or in the carving.
        if (!keys_in_fill && painted >= 60 && painted < FILL_TICKS) {
            for (const KeySym key :
                 std::array<KeySym, 6>{XK_Down, XK_Right, XK_Return, XK_space, XK_Up, XK_Left}) {
                press(key);
            }
            keys_in_fill = true;
        }
        if (!keys_in_carving && !fill.empty() && fill.back().painted < 0) {
            for (const KeySym key :
                 std::array<KeySym, 6>{XK_Up, XK_Left, XK_space, XK_Return, XK_Down, XK_Right}) {
                press(key);
            }
            keys_in_carving = true;
        }
        before_done = std::move(taken);
        return false;
    });
    ASSERT_FALSE(broken) << *broken;
    ASSERT_TRUE(built && done) << "no finished maze within " << BUILD_TIMEOUT.count() << " ms; "
                               << (before_done ? "last " + keep(*before_done, "build")
                                               : std::string("no capture"));
    ASSERT_TRUE(first && before_done);
    EXPECT_TRUE(blocks) << "a capture not drawn in 4 x 4 blocks";

    // The first frame is the blank grid: every capture of the fill showed
    // blank cells ahead of it (checked above), from the first capture after
    // the page's load, early in the fill, on.
    const int first_painted = fresh_fill_prefix(first->capture);
    EXPECT_LT(first_painted, FILL_TICKS / 2)
        << "the first capture after the page's load; " << keep(*first, "first");
    EXPECT_TRUE(status_fading) << "no capture of the first " << STATUS_SETTLED_TICK
                               << " ticks showed the status column fading in";
    EXPECT_TRUE(keys_in_fill && keys_in_carving);

    // The pace, by the browser's own clock: over the fill, and over the whole
    // build up to the craft, measured from the first capture well in the fill.
    const auto from =
        std::ranges::find_if(fill, [](const BuildSample& s) { return s.painted >= 10; });
    const auto to = std::ranges::find_if(fill.rbegin(), fill.rend(), [](const BuildSample& s) {
        return s.painted >= 10 && s.painted <= FILL_TICKS - 10;
    });
    ASSERT_TRUE(from != fill.end() && to != fill.rend() && to->now - from->now > 2000)
        << "too few captures in the fill to time it";
    const double fill_rate = 1000.0 * (to->painted - from->painted) / (to->now - from->now);
    EXPECT_NEAR(fill_rate, STEPS_PER_SECOND, STEPS_PER_SECOND * PACE_MARGIN)
        << "steps a second over the fill, " << from->painted << " cells at " << from->now << " ms, "
        << to->painted << " at " << to->now << " ms";
    // The craft came between the last two captures.
    const double steps = CRAFT_TICK - from->painted;
    const double fastest = 1000.0 * (steps + 1) / (before_done->now - from->now);
    const double slowest = 1000.0 * (steps - 1) / (done->now - from->now);
    EXPECT_LE(slowest, STEPS_PER_SECOND * (1 + PACE_MARGIN))
        << "the craft came by " << done->now << " ms, " << CRAFT_TICK - from->painted
        << " steps after " << from->now << " ms";
    EXPECT_GE(fastest, STEPS_PER_SECOND * (1 - PACE_MARGIN))
        << "the craft was not there at " << before_done->now << " ms, "
        << CRAFT_TICK - from->painted << " steps after " << from->now << " ms";

    // The keys changed nothing: the maze is whole, the craft waits on the
    // start with no trail, the score is untouched, and no key is held back
    // for the play either.
    const FinishedMaze maze = *read_finished_maze(done->capture);
    std::this_thread::sleep_for(milliseconds{500});
    const std::optional<PageShot> later = shot();
    ASSERT_TRUE(later);
    const std::optional<FinishedMaze> still = read_finished_maze(later->capture);
    ASSERT_TRUE(still && still->craft == maze.craft)
        << "the craft left the start with no key pressed; " << keep(*later, "after the build");
    EXPECT_EQ(status_text(later->capture), SETTLED_STATUS);

    EXPECT_EQ(page_->title(), TITLE);
    const PageLayout layout = page_->layout();
    EXPECT_EQ(layout.focused, "screen") << "the canvas has had the keyboard since the load";
    EXPECT_EQ(layout.canvas_width, BLOCKS_WIDTH * VIEW_SCALE);
    EXPECT_EQ(layout.canvas_height, BLOCKS_HEIGHT * VIEW_SCALE);
    EXPECT_EQ(layout.scroll_y, 0);
}

TEST_P(GamePage, FliesToWellDoneThenCrashesToGameOverAndStartsAgainWithTheBestKept) {
    // The first level: the fewest moves to the goal, which waters at least
    // the goal's flower.
    std::optional<FinishedMaze> maze = wait_for_maze(screen());
    ASSERT_TRUE(maze);
    const std::optional<Flight> flight = fly_to_goal(screen(), *maze);
    ASSERT_TRUE(flight);
    const std::vector<Spot>& path = flight->path;
    const int flowers = flight->flowers;
    const Capture& well_done = flight->well_done;
    // The trail spells the first level's message back from the goal.
    const Spot first_trail = path[path.size() - 2];
    if (!in_banner(first_trail) && !is_flower(maze->field.at(first_trail))) {
        EXPECT_EQ(shown_char(read_cell(well_done, first_trail), WHITE, WHITE),
                  FIRST_MESSAGE.front())
            << keep_capture(well_done, "trail");
    }
    ASSERT_TRUE(await(
        "a score of " + std::to_string(flowers), SHOW_TIMEOUT,
        [&](const PageShot& s) { return status_text(s.capture) == status_with(flowers, 0); }));

    // Enter: the next maze, with the next level's message in its trail.
    ASSERT_NO_FATAL_FAILURE(expect_next_build_after(screen(), XK_Return, " WELL DONE "));
    maze = wait_for_maze(screen());
    ASSERT_TRUE(maze);
    ASSERT_NO_FATAL_FAILURE(expect_crash_from_start(screen(), *maze, SECOND_MESSAGE.front()));
    // The score stands under the banner; the restart makes it the best.
    EXPECT_TRUE(await("the score under GAME OVER", SHOW_TIMEOUT, [&](const PageShot& s) {
        return status_text(s.capture) == status_with(flowers, 0);
    }));

    // Space: the first level again, from a score of nought, the best kept.
    ASSERT_NO_FATAL_FAILURE(expect_next_build_after(screen(), XK_space, " GAME OVER "));
    maze = wait_for_maze(screen());
    ASSERT_TRUE(maze);
    ASSERT_TRUE(await("a fresh score beside the best", SHOW_TIMEOUT, [&](const PageShot& s) {
        return status_text(s.capture) == status_with(0, flowers);
    }));
    ASSERT_NO_FATAL_FAILURE(expect_crash_from_start(screen(), *maze, FIRST_MESSAGE.front()));
}

TEST_P(GamePage, HiddenPageHoldsAndGoesOnWithoutABurst) {
    const std::optional<PageShot> shown =
        await("the fill under way", BUILD_TIMEOUT,
              [](const PageShot& s) { return fresh_fill_prefix(s.capture) >= 20; });
    ASSERT_TRUE(shown);
    // Early enough that the fill still runs when the test is done.
    ASSERT_LT(fresh_fill_prefix(shown->capture), 100) << keep(*shown, "late");
    page_->hide();
    const std::optional<PageShot> hidden = shot();
    ASSERT_TRUE(hidden);
    EXPECT_FALSE(hidden->visible) << "the page did not become hidden";
    const int hidden_painted = fresh_fill_prefix(hidden->capture);
    std::this_thread::sleep_for(milliseconds{1500});
    const std::optional<PageShot> held = shot();
    ASSERT_TRUE(held);
    EXPECT_EQ(fresh_fill_prefix(held->capture), hidden_painted)
        << "steps ran while the page was hidden; " << keep(*held, "hidden");

    const auto showing = std::chrono::steady_clock::now();
    page_->show();
    const std::optional<PageShot> back = shot();
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->visible);
    // No burst: back where it stopped, with no more steps than the time
    // since it was shown again allows, where the hidden time's would be 90
    // more.
    expect_going_on_without_a_burst(
        hidden_painted, *back,
        std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - showing),
        "shown again");

    // The page is all the game's: a click beside the canvas leaves it the
    // keyboard, as a click on it does.
    page_->click(VIEW_WIDTH - 5, VIEW_HEIGHT - 5);
    EXPECT_EQ(page_->layout().focused, "screen") << "after a click beside the canvas";
    page_->click(VIEW_WIDTH / 2, VIEW_HEIGHT / 2);
    EXPECT_EQ(page_->layout().focused, "screen") << "after a click on the canvas";
}

// Every GamePage test once per engine: this file's, and those of
// page_keys_test.cpp and page_icons_test.cpp.
INSTANTIATE_TEST_SUITE_P(Engines, GamePage, ::testing::ValuesIn(ENGINES), engine_test_name);

}  // namespace
}  // namespace page_tests
