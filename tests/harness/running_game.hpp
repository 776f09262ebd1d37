// The window tests' fixture: the game started on a private Xvfb with its
// window up.
// Included by test files whose target defines PETALWING_BINARY and
// PETALWING_CAPTURE_DIR (see pwr_add_window_test).
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "deadlines.hpp"
#include "game_process.hpp"
#include "game_window.hpp"
#include "kept_capture.hpp"
#include "screen_cells.hpp"
#include "x_connection.hpp"
#include "xvfb_server.hpp"

// The game started on its own Xvfb, its window up and viewable.
class RunningGame : public ::testing::Test {
protected:
    void SetUp() override {
        window_ = game_window(x_, game_);
        ASSERT_TRUE(window_);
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
