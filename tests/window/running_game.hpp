// What the window-level tests share: the game started on a private Xvfb with
// its window up, a clean close, and where captures worth a look are saved.
// Included by test files whose target defines PETALWING_BINARY and
// PETALWING_CAPTURE_DIR (see pwr_add_window_test).
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "deadlines.hpp"
#include "x11_harness.hpp"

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

// Lets the game run some frames, checking that it keeps running.
inline void expect_still_running(GameProcess& game, Milliseconds how_long = SETTLE_TIME) {
    const std::optional<ProcessEnd> end = game.wait_exit(how_long);
    ASSERT_FALSE(end) << "the game ended by itself, " << *end << "; stderr: " << game.stderr_text();
}

// Sends the close request to the game's window and checks that the game ends
// as it should, within `limit` of the request.
inline void expect_clean_close(const XConnection& x, Window window, GameProcess& game,
                               Milliseconds limit = CLOSE_TIMEOUT) {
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

    void settle() { expect_still_running(game_); }

    void expect_clean_close(Milliseconds limit = CLOSE_TIMEOUT) {
        ::expect_clean_close(x_, *window_, game_, limit);
    }

    // Destroyed in reverse: the game first, the server last.
    XvfbServer server_;
    XConnection x_{server_.display_name()};
    GameProcess game_{PETALWING_BINARY, server_.display_name()};
    std::optional<Window> window_;
};
