// The game's window as every test that starts the game meets it: its title
// and size, its first step, its window found, a clean close. Depends on the
// X connection, the game process and the screen reader; needs no definition
// from the test's build, so the install and arm64 tests use it too.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "deadlines.hpp"
#include "game_figures.hpp"
#include "game_process.hpp"
#include "screen_cells.hpp"
#include "x_connection.hpp"

inline constexpr WindowSize SCREEN_SIZE{640, 480};

// A player's first key or click comes some frames after the window shows;
// by then the game is surely past its start-up and reading events.
inline constexpr Milliseconds SETTLE_TIME{150};

// The game's window, titled, mapped and viewable within `timeout`;
// otherwise a failure saying what the screen held, what the game wrote and
// what `more` tells (a server's log, say), and nothing.
inline std::optional<Window> game_window(const XConnection& x, GameProcess& game,
                                         Milliseconds timeout = WINDOW_TIMEOUT,
                                         const std::function<std::string()>& more = {}) {
    std::optional<Window> window = x.wait_for_window(TITLE, timeout);
    if (!window) {
        ADD_FAILURE() << "no viewable window titled " << TITLE << " within " << timeout.count()
                      << " ms; " << x.describe_windows() << "\ngame stderr: " << game.stderr_text()
                      << (more ? more() : "");
    }
    return window;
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
