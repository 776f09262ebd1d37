// The key combinations that some X11 programs take as "end me at once",
// typed into the real game: closing the window is the only way out, so they
// must change nothing, whether a level is being flown or its banner stands,
// and even when the player's own Allegro configuration asks for them.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "game_process.hpp"
#include "running_game.hpp"
#include "screen_cells.hpp"
#include "temporary_home.hpp"
#include "watched_game.hpp"
#include "x_connection.hpp"
#include "xvfb_server.hpp"

namespace {

struct Chord {
    const char* name;
    std::array<KeySym, 3> keys;
};

// Ctrl+Alt+End and Ctrl+Alt+Delete, with either Ctrl, and End also from the
// keypad.
constexpr std::array<Chord, 6> KILL_CHORDS = {{
    {"left Ctrl+Alt+End", {XK_Control_L, XK_Alt_L, XK_End}},
    {"right Ctrl+Alt+End", {XK_Control_R, XK_Alt_L, XK_End}},
    {"left Ctrl+Alt+Delete", {XK_Control_L, XK_Alt_L, XK_Delete}},
    {"right Ctrl+Alt+Delete", {XK_Control_R, XK_Alt_L, XK_Delete}},
    {"left Ctrl+Alt+keypad End", {XK_Control_L, XK_Alt_L, XK_KP_End}},
    {"right Ctrl+Alt+keypad End", {XK_Control_R, XK_Alt_L, XK_KP_End}},
}};

// Between two combinations, and after the last before the screen is judged:
// several ticks, time enough for the game to act on one, or to die of it.
constexpr Milliseconds CHORD_PAUSE{100};
// Two captures this far apart that agree: nothing is being animated.
constexpr Milliseconds STILL_PAUSE{200};

bool same_pixels(const Capture& a, const Capture& b) {
    if (a.width() != b.width() || a.height() != b.height()) {
        return false;
    }
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixel(x, y) != b.pixel(x, y)) {
                return false;
            }
        }
    }
    return true;
}

// The game on its own Xvfb, typed the kill keys in flight and under the
// banner.
class KillKeys : public ::testing::Test {
protected:
    void SetUp() override {
        game_.emplace(std::vector<std::string>{PETALWING_BINARY}, server_.display_name(),
                      home_ ? home_->environment() : std::vector<std::string>{});
        window_ = game_window(x_, *game_);
        ASSERT_TRUE(window_);
    }

    WatchedGame watched() { return {x_, *window_, *game_}; }

    // Waits until the screen stands still, types every kill combination, and
    // checks that the game still runs and shows exactly what it showed.
    void expect_kill_keys_change_nothing(const std::string& when) {
        SCOPED_TRACE(when);
        std::optional<Capture> last;
        const std::optional<Capture> before =
            await(watched(), "a still screen " + when, SHOW_TIMEOUT, [&](const Capture& c) {
                const bool still = last && same_pixels(*last, c);
                last = c;
                if (!still) {
                    std::this_thread::sleep_for(STILL_PAUSE);
                }
                return still;
            });
        ASSERT_TRUE(before);
        for (const Chord& chord : KILL_CHORDS) {
            x_.press_chord(*window_, chord.keys);
            const std::optional<ProcessEnd> end = game_->wait_exit(CHORD_PAUSE);
            ASSERT_FALSE(end) << chord.name << " " << when << " ended the game, " << *end
                              << "; stderr: " << game_->stderr_text();
        }
        const std::optional<Capture> after = x_.capture(*window_);
        ASSERT_TRUE(after) << "the window could not be captured after the kill keys";
        EXPECT_TRUE(same_pixels(*before, *after))
            << "the kill keys changed the screen " << when
            << "; before: " << watched().keep(*before, "before")
            << "\nafter: " << watched().keep(*after, "after");
    }

    // In flight, then crashed into a wall and under GAME OVER; then the next
    // build, and the close.
    void type_them_in_flight_and_under_the_banner() {
        const std::optional<FinishedMaze> maze = wait_for_maze(watched());
        ASSERT_TRUE(maze);
        const Spot start = *maze->craft;
        ASSERT_NO_FATAL_FAILURE(expect_kill_keys_change_nothing("in flight"));

        // The arrows still count: the craft crashes into the wall beside it.
        const Move* into_wall = move_into_wall(maze->field, start);
        ASSERT_NE(into_wall, nullptr) << "no wall beside the start on " << start;
        fly(watched(), *into_wall);
        ASSERT_TRUE(await(watched(), "GAME OVER", SHOW_TIMEOUT,
                          [](const Capture& c) { return banner_reads(c, " GAME OVER "); }));
        ASSERT_NO_FATAL_FAILURE(expect_kill_keys_change_nothing("under the banner"));

        // And so does SPACE: the next build starts at the top-left corner.
        x_.press_key(*window_, XK_space);
        ASSERT_TRUE(await(watched(), "the next build", SHOW_TIMEOUT,
                          [](const Capture& c) { return fresh_fill_prefix(c) >= 2; }));

        expect_clean_close(x_, *window_, *game_);
    }

    std::optional<TemporaryHome> home_;
    XvfbServer server_;
    XConnection x_{server_.display_name()};
    std::optional<GameProcess> game_;
    std::optional<Window> window_;
};

TEST_F(KillKeys, ChangeNothingInFlightNorUnderTheBannerAndTheCloseButtonStillEndsTheGame) {
    type_them_in_flight_and_under_the_banner();
}

// As above, with the player's own Allegro configuration asking for the exit.
class KillKeysAskedFor : public KillKeys {
protected:
    void SetUp() override {
        home_.emplace("[keyboard]\nenable_three_finger_exit = true\n");
        KillKeys::SetUp();
    }
};

TEST_F(KillKeysAskedFor, StillChangeNothingAndTheCloseButtonStillEndsTheGame) {
    type_them_in_flight_and_under_the_banner();
}

}  // namespace
