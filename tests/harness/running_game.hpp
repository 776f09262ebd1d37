// What the window-level tests share: the game started on a private Xvfb with
// its window up, a clean close, and where captures worth a look are saved.
// Included by test files whose target defines PETALWING_BINARY and
// PETALWING_CAPTURE_DIR (see pwr_add_window_test).
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "deadlines.hpp"
#include "game_process.hpp"
#include "screen_cells.hpp"
#include "x_connection.hpp"
#include "xvfb_server.hpp"

inline constexpr const char* TITLE = "PetalWingRunner";
inline constexpr WindowSize SCREEN_SIZE{640, 480};

// A player's first key or click comes some frames after the window shows;
// by then the game is surely past its start-up and reading events.
inline constexpr Milliseconds SETTLE_TIME{150};

// Where a capture worth a look is saved, named after the running test.
inline std::string capture_path(const std::string& what) {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string(PETALWING_CAPTURE_DIR) + '/' + test->test_suite_name() + '.' + test->name() +
           '.' + what + ".ppm";
}

// Whether a capture shows anything but blank cells: the game has stepped at
// least once, so it is in its frame loop.
inline bool shows_a_step(const Capture& capture) {
    for (int row = 0; row < ROWS; ++row) {
        for (int column = 0; column < COLUMNS; ++column) {
            if (!is_blank(read_cell(capture, column, row))) {
                return true;
            }
        }
    }
    return false;
}

// Waits until the window shows the game's first step. The game installs the
// keyboard and makes its event queue after its window is up, and a close
// request that comes before the queue is lost; a player's close button comes
// after the first frames. On a loaded machine that start-up can take longer
// than any fixed pause.
inline void wait_until_stepping(const XConnection& x, Window window, GameProcess& game) {
    ASSERT_TRUE(x.wait_for_capture(window, SHOW_TIMEOUT, shows_a_step))
        << "no step of the game shown within " << SHOW_TIMEOUT.count()
        << " ms of its window; game stderr: " << game.stderr_text();
}

// Lets the game run some frames, checking that it keeps running.
inline void expect_still_running(GameProcess& game, Milliseconds how_long = SETTLE_TIME) {
    const std::optional<ProcessEnd> end = game.wait_exit(how_long);
    ASSERT_FALSE(end) << "the game ended by itself, " << *end << "; stderr: " << game.stderr_text();
}

// Sends the close request to the game's window, once it shows a step, and
// checks that the game ends as it should, within `limit` of the request.
inline void expect_clean_close(const XConnection& x, Window window, GameProcess& game,
                               Milliseconds limit = CLOSE_TIMEOUT) {
    ASSERT_NO_FATAL_FAILURE(wait_until_stepping(x, window, game));
    x.request_close(window);
    const std::optional<ProcessEnd> end = game.wait_exit(limit);
    ASSERT_TRUE(end) << "still running " << limit.count() << " ms after the close request; "
                     << x.describe_windows() << "\nthe game's threads:" << game.describe_threads()
                     << "\ngame stderr: " << game.stderr_text();
    EXPECT_EQ(*end, ProcessEnd::exited_with(0));
    EXPECT_EQ(game.stderr_text(), "");
}

// The game started on its own Xvfb, its window up and viewable.
class RunningGame : public ::testing::Test {
protected:
    void SetUp() override {
        window_ = x_.wait_for_window(TITLE, WINDOW_TIMEOUT);
        ASSERT_TRUE(window_) << "no viewable window titled " << TITLE << " within "
                             << WINDOW_TIMEOUT.count() << " ms; " << x_.describe_windows()
                             << "\ngame stderr: " << game_.stderr_text();
    }

    // The game's first step shown, then a few frames more.
    void settle() {
        ASSERT_NO_FATAL_FAILURE(wait_until_stepping(x_, *window_, game_));
        expect_still_running(game_);
    }

    void expect_clean_close(Milliseconds limit = CLOSE_TIMEOUT) {
        ::expect_clean_close(x_, *window_, game_, limit);
    }

    // Destroyed in reverse: the game first, the server last.
    XvfbServer server_;
    XConnection x_{server_.display_name()};
    GameProcess game_{PETALWING_BINARY, server_.display_name()};
    std::optional<Window> window_;
};
