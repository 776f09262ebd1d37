// The game on a Wayland desktop: the real binary on the Xwayland display of a
// private headless weston, whose window manager frames and focuses its window.
// Judged as the other window tests judge it, from outside; only the keys come
// differently, with the focus left to weston.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "game_process.hpp"
#include "running_game.hpp"
#include "screen_cells.hpp"
#include "watched_game.hpp"
#include "weston_server.hpp"
#include "x_connection.hpp"

namespace {

// The game started on weston's Xwayland, its window up and viewable.
class GameOnWayland : public ::testing::Test {
protected:
    void SetUp() override {
        window_ = game_window(x_, game_, WINDOW_TIMEOUT,
                              [&] { return "\nweston's log:\n" + server_.log(); });
        ASSERT_TRUE(window_);
    }

    void expect_clean_close() { ::expect_clean_close(x_, *window_, game_); }

    // Destroyed in reverse: the game, then the connection, then weston.
    WestonServer server_;
    // Should Xwayland drop the test's connection, weston's log may say why.
    LostServerReport report_{[this] { return "weston's log:\n" + server_.log(); }};
    // Opened before the game and held until it has ended: Xwayland quits
    // with its last client, and would take the game's display with it.
    XConnection x_{server_.display_name()};
    GameProcess game_{PETALWING_BINARY, server_.display_name()};
    std::optional<Window> window_;
};

TEST_F(GameOnWayland, WindowIsTitledPetalWingRunnerAnd640By480AndClosesCleanly) {
    // The frame weston puts around the window is larger and has no title of
    // the game's: the size is the game's own window's.
    EXPECT_EQ(x_.size(*window_), SCREEN_SIZE) << x_.describe_windows();
    const std::vector<std::string> titles = x_.titles(*window_);
    EXPECT_FALSE(titles.empty());
    for (const std::string& title : titles) {
        EXPECT_EQ(title, TITLE);
    }
    // As a player's close button, some frames after the window shows.
    ASSERT_NO_FATAL_FAILURE(expect_still_running(game_));
    expect_clean_close();
}

TEST_F(GameOnWayland, ArrowKeysMoveTheCraftOnceTheMazeIsBuilt) {
    WatchedGame watched(x_, *window_, game_);
    watched.type_keys_with([&](KeySym key) { x_.press_key_without_focusing(key); });
    const std::optional<FinishedMaze> maze = wait_for_maze(watched);
    ASSERT_TRUE(maze);
    ASSERT_NO_FATAL_FAILURE(expect_two_moves_towards_the_goal(watched, *maze));
    expect_clean_close();
}

}  // namespace
