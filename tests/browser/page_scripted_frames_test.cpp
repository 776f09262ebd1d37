// The page with its animation frames run at the times the test gives: 60
// steps in a second of frames at 60, 120 and 144 Hz, a move shown only with
// its step, and no burst after the canvas was out of view.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "browser_page.hpp"
#include "level_play.hpp"
#include "page_suite.hpp"
#include "routes.hpp"
#include "screen_cells.hpp"

namespace page_tests {
namespace {

// The page with its time in the test's hands (Reached::scripted): its
// animation frames run at the times the test gives, as a screen of any
// refresh rate would run them, and its observer reports the canvas in view or
// out whenever the test says, between any two frames. The same on every
// machine, however busy: a scripted second of frames runs in one driver
// command, in a moment.
class ScriptedFrames : public PlayedPage, public ::testing::WithParamInterface<Engine> {
protected:
    Engine engine() const override { return GetParam(); }
    void SetUp() override { open_page(VIEW_WIDTH, VIEW_HEIGHT, Reached::scripted); }

    // The first frame, once the page asks for it: play starts there, with no
    // time before it to count.
    bool start_play() { return run_frames_from(FIRST_FRAME_MS, 0, 1); }

    // `count` frames at `hertz` a second, the first a frame's time after the
    // last frame run. False, after a failure, where one of them found no
    // callback of the page's waiting.
    bool run_frames(double hertz, int count) {
        const double every = 1000.0 / hertz;
        return run_frames_from(last_frame_ms_ + every, every, count);
    }

    // The cells of the fill the canvas shows now: the steps run so far,
    // while the build's fill lasts. -1, after a failure, with no canvas.
    int painted() {
        latest_ = shot();
        if (!latest_) {
            ADD_FAILURE() << "no canvas to read";
            return -1;
        }
        return fresh_fill_prefix(latest_->capture);
    }

    // The latest capture, kept for a failure message.
    std::string kept(const std::string& what) {
        return latest_ ? keep(*latest_, what) : std::string("no capture");
    }

    // Seen on the window, past the canvas's handler, and taken by the game
    // (its default prevented): the key is the game's before the next frame,
    // whenever the engine's driver hands its events over. The keys must be
    // watched.
    bool game_took(const std::string& code) {
        std::vector<SeenKey> seen;
        if (!poll_until(SHOW_TIMEOUT, POLL_PAUSE, [&] {
                seen = page_->keys_seen();
                return std::ranges::any_of(
                    seen, [&](const SeenKey& key) { return key.code == code && key.prevented; });
            })) {
            ADD_FAILURE() << "the game did not take " << code << " within " << SHOW_TIMEOUT.count()
                          << " ms; keys seen: " << listed(seen);
            return false;
        }
        return true;
    }

    std::optional<PageShot> latest_;

private:
    // Any time will do for the first frame: the game counts only the time
    // between frames.
    static constexpr double FIRST_FRAME_MS = 1000.0;

    bool run_frames_from(double from, double every, int count) {
        const int ran = page_->run_frames(from, every, count);
        last_frame_ms_ = from + every * (count - 1);
        EXPECT_EQ(ran, count) << "frames run with the page's callback waiting";
        return ran == count;
    }

    double last_frame_ms_ = 0;
};

// A second of frames at each refresh rate runs the second's 60 steps: one a
// frame at 60 Hz, one every other frame at 120, five to every twelve frames
// at 144. Counted by the fill, a cell a step, the fill under way throughout.
TEST_P(ScriptedFrames, RunSixtyStepsInASecondOfFramesAt60And120And144Hertz) {
    ASSERT_TRUE(start_play());
    for (const int hertz : {60, 120, 144, 60}) {
        SCOPED_TRACE(testing::Message() << "frames at " << hertz << " Hz");
        const int before = painted();
        ASSERT_GE(before, 0);
        ASSERT_TRUE(run_frames(hertz, hertz));
        const int after = painted();
        ASSERT_LT(after, FILL_TICKS) << kept("fill over");
        EXPECT_NEAR(after - before, STEPS_PER_SECOND, 1)
            << "steps in a second of frames, from " << before << " cells of the fill; "
            << kept("a second");
    }
}

// The game takes a key at once, between frames, but the canvas shows the move
// only with its step, as the desktop game shows it on its next tick. At
// 120 Hz, with play started on a frame, a frame falls half a step after each
// frame with a step, and is due none (a step falls due a quarter step before
// its sixtieth of a second ends): the move keyed before it must not show yet,
// and shows on the next frame, with its step.
TEST_P(ScriptedFrames, AMoveKeyedBetweenFramesShowsOnlyOnTheNextFrameWithAStep) {
    ASSERT_TRUE(start_play());
    // The build, a step a frame, a few frames past the craft's tick.
    ASSERT_TRUE(run_frames(STEPS_PER_SECOND, CRAFT_TICK + 10));
    latest_ = shot();
    ASSERT_TRUE(latest_) << "no canvas to read";
    const std::optional<FinishedMaze> maze = read_finished_maze(latest_->capture);
    ASSERT_TRUE(maze && maze->craft)
        << "no craft on a finished maze after " << CRAFT_TICK + 10 << " steps; " << kept("built");
    const Spot start = *maze->craft;
    const std::optional<std::vector<Spot>> way = way_to_goal(screen(), *maze);
    ASSERT_TRUE(way) << kept("goals");
    const std::vector<Spot>& path = *way;
    // Into the room inside the start, always open.
    const Spot room = path[1];
    const Move& move = move_between(start, room);
    SCOPED_TRACE(testing::Message() << "flying " << move.name << " from " << start);
    const auto shows_craft_on = [&](Spot on, Spot off) {
        return is_craft(read_cell(latest_->capture, on)) &&
               !is_craft(read_cell(latest_->capture, off));
    };

    page_->watch_keys();
    press(move.key);
    ASSERT_TRUE(game_took(code_of(move.key)));
    ASSERT_TRUE(run_frames(120, 1));
    latest_ = shot();
    ASSERT_TRUE(latest_) << "no canvas to read";
    EXPECT_TRUE(shows_craft_on(start, room))
        << "the move was drawn on a frame with no step due; " << kept("no step");
    ASSERT_TRUE(run_frames(120, 1));
    latest_ = shot();
    ASSERT_TRUE(latest_) << "no canvas to read";
    EXPECT_TRUE(shows_craft_on(room, start))
        << "the frame with the move's step did not show it; " << kept("step");
}

// The canvas out of view and back, both reported before one frame, as where
// the browser ran no frame out of view: that frame, a second after the last,
// runs none of the second's steps, and play goes on from it at 60 steps a
// second. Then out of view with the frames still coming, as some browsers
// run them there: held at every frame, and again no burst once back. At
// 120 Hz throughout.
TEST_P(ScriptedFrames, OutOfViewAndBackBeforeAFrameOrWithFramesBetweenHoldsWithoutABurst) {
    constexpr double HERTZ = 120;
    constexpr int FRAMES_A_SECOND = 120;
    ASSERT_TRUE(start_play());
    ASSERT_TRUE(run_frames(HERTZ, FRAMES_A_SECOND));
    const int before = painted();
    ASSERT_GT(before, 0) << kept("no fill");
    ASSERT_GE(page_->report_view(false), 1) << "no observer watched the canvas";
    // Back in view, the next frame comes a second after the last: it runs
    // none of that second as steps, and the second after runs 60.
    const auto back_without_a_burst = [&](int held, const std::string& where) {
        ASSERT_GE(page_->report_view(true), 1);
        ASSERT_TRUE(run_frames(1, 1));
        EXPECT_EQ(painted(), held)
            << "the time away ran as steps on the frame back; " << kept(where);
        ASSERT_TRUE(run_frames(HERTZ, FRAMES_A_SECOND));
        EXPECT_NEAR(painted() - held, STEPS_PER_SECOND, 1)
            << "steps in the second after the frame back; " << kept("going on " + where);
    };
    ASSERT_NO_FATAL_FAILURE(back_without_a_burst(before, "frame back"));

    const int away = painted();
    ASSERT_GE(page_->report_view(false), 1);
    ASSERT_TRUE(run_frames(HERTZ, FRAMES_A_SECOND));
    EXPECT_EQ(painted(), away) << "steps ran out of view; " << kept("out of view");
    ASSERT_NO_FATAL_FAILURE(back_without_a_burst(away, "back in view"));
}

INSTANTIATE_TEST_SUITE_P(Engines, ScriptedFrames, ::testing::ValuesIn(ENGINES), engine_test_name);

}  // namespace
}  // namespace page_tests
