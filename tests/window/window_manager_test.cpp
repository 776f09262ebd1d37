// The game under a window manager, as on a plain X11 desktop: the real binary
// on a private Xvfb that a private openbox manages, with Debian's default
// settings. The manager frames the window, answers the requests to resize it
// and closes it on its own key binding; the game is judged from outside as the
// other window tests judge it.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "game_process.hpp"
#include "openbox_server.hpp"
#include "running_game.hpp"
#include "screen_cells.hpp"
#include "watched_game.hpp"
#include "x_connection.hpp"
#include "xvfb_server.hpp"

namespace {

// The game started on an Xvfb that openbox manages, its window up and
// viewable: openbox has framed and mapped it by then.
class GameUnderWindowManager : public ::testing::Test {
protected:
    void SetUp() override {
        window_ = game_window(x_, game_, WINDOW_TIMEOUT, [&] {
            return "\nthe game's threads:" + game_.describe_threads() +
                   "\nopenbox's threads:" + wm_.describe_threads() + "\nopenbox's stderr:\n" +
                   wm_.log();
        });
        ASSERT_TRUE(window_);
    }

    // Polls `holds` until it is true or the deadline passes; whether it was.
    bool eventually(Milliseconds timeout, const std::function<bool()>& holds) const {
        return poll_until(timeout, Milliseconds{10}, holds);
    }

    // Asks openbox to focus the game's window and waits until it has: keys
    // typed through XTest go to the focused window, and openbox's own
    // bindings act on it.
    void focus_through_window_manager() {
        x_.request_activation(*window_);
        ASSERT_TRUE(eventually(SHOW_TIMEOUT, [&] { return x_.has_focus(*window_); }))
            << "openbox did not focus the game's window; " << x_.describe_windows();
    }

    // Destroyed in reverse: the game, openbox, the connection, the server.
    XvfbServer server_;
    XConnection x_{server_.display_name()};
    // Ready before the game starts, so its window is managed from the first.
    OpenboxServer wm_{server_.display_name()};
    GameProcess game_{PETALWING_BINARY, server_.display_name()};
    std::optional<Window> window_;
};

// The size the frame holds for its window: the frame's own less its sides.
WindowSize client_area(const WindowGeometry& frame, const FrameExtents& sides) {
    return {frame.width - static_cast<int>(sides.left + sides.right),
            frame.height - static_cast<int>(sides.top + sides.bottom)};
}

// One game run for all three: framed and held at its size while the maze is
// built, then flown with the arrow keys, then closed by openbox's Alt+F4.
TEST_F(GameUnderWindowManager, FramedAndHeldAt640By480PlaysWithArrowsAndClosesOnAltF4) {
    std::optional<FrameExtents> sides;
    ASSERT_TRUE(eventually(SHOW_TIMEOUT,
                           [&] {
                               sides = x_.frame_extents(*window_);
                               return sides.has_value();
                           }))
        << "no _NET_FRAME_EXTENTS on the game's window; openbox's stderr:\n"
        << wm_.log();
    EXPECT_NE(*sides, (FrameExtents{0, 0, 0, 0})) << "the window is not decorated";
    const std::optional<Window> frame = x_.top_level(*window_);
    ASSERT_TRUE(frame);
    ASSERT_NE(*frame, *window_) << "openbox did not reparent the window into a frame";

    // Both ask for more room than the window has, at a new place so the
    // frame's move shows that openbox has dealt with the request; both would
    // still fit on the screen if granted, where the window could be captured.
    struct Case {
        const char* name;
        void (XConnection::*request)(Window, WindowGeometry) const;
        WindowGeometry asked;
    };
    const std::array<Case, 2> cases = {{
        {"the game's own resize, as XMoveResizeWindow",
         &XConnection::request_move_resize,
         {40, 30, 800, 600}},
        {"the user's resize through openbox, as _NET_MOVERESIZE_WINDOW",
         &XConnection::request_managed_move_resize,
         {120, 60, 720, 560}},
    }};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        (x_.*c.request)(*window_, c.asked);
        std::optional<WindowGeometry> framed;
        const bool moved = eventually(SHOW_TIMEOUT, [&] {
            framed = x_.geometry(*frame);
            return framed && framed->x == c.asked.x && framed->y == c.asked.y;
        });
        ASSERT_TRUE(moved) << "the frame did not move to " << c.asked.x << ", " << c.asked.y
                           << "; it is " << (framed ? *framed : WindowGeometry{})
                           << "\nopenbox's stderr:\n"
                           << wm_.log();
        // A window that gives in to the request may do so some frames later.
        std::this_thread::sleep_for(SETTLE_TIME);
        EXPECT_EQ(x_.size(*window_), SCREEN_SIZE);
        framed = x_.geometry(*frame);
        sides = x_.frame_extents(*window_);
        ASSERT_TRUE(framed && sides);
        EXPECT_EQ(client_area(*framed, *sides), SCREEN_SIZE)
            << "frame " << *framed << ", sides " << *sides;
    }

    WatchedGame watched(x_, *window_, game_);
    watched.type_keys_with([&](KeySym key) { x_.press_key_without_focusing(key); });
    const std::optional<FinishedMaze> maze = wait_for_maze(watched);
    ASSERT_TRUE(maze);
    ASSERT_NO_FATAL_FAILURE(focus_through_window_manager());
    ASSERT_NO_FATAL_FAILURE(expect_two_moves_towards_the_goal(watched, *maze));

    // Openbox takes Alt+F4 from the focused window and sends it
    // WM_DELETE_WINDOW, as its close button would.
    ASSERT_NO_FATAL_FAILURE(focus_through_window_manager());
    const std::array<KeySym, 2> alt_f4 = {XK_Alt_L, XK_F4};
    x_.press_chord_without_focusing(alt_f4);
    const std::optional<ProcessEnd> end = game_.wait_exit(CLOSE_TIMEOUT);
    ASSERT_TRUE(end) << "still running " << CLOSE_TIMEOUT.count() << " ms after Alt+F4";
    EXPECT_EQ(*end, ProcessEnd::exited_with(0));
    EXPECT_EQ(game_.stderr_text(), "");
}

}  // namespace
