// The game as unpacked from its Debian package, started under a private Xvfb:
// its window comes up, and the close button ends it cleanly. The package's
// binary is stripped and built apart from the tree's, so it is worth a run of
// its own.
#include <gtest/gtest.h>

#include <optional>

#include "x11_harness.hpp"

namespace {

constexpr const char* TITLE = "PetalWingRunner";
constexpr WindowSize SCREEN_SIZE{640, 480};

TEST(InstalledGame, OpensItsWindowAndEndsWithStatusZeroOnClose) {
    XvfbServer server;
    XConnection x(server.display_name());
    GameProcess game(PETALWING_INSTALLED_BINARY, server.display_name());

    const std::optional<Window> window = x.wait_for_window(TITLE, Milliseconds{5000});
    ASSERT_TRUE(window) << "no viewable window titled " << TITLE << " within 5 s; "
                        << x.describe_windows() << "\ngame stderr: " << game.stderr_text();
    EXPECT_EQ(x.size(*window), SCREEN_SIZE);
    // A close request comes some frames after the window shows on a desktop;
    // the game must still be running by then.
    const std::optional<ProcessEnd> early = game.wait_exit(Milliseconds{150});
    ASSERT_FALSE(early) << "the game ended by itself, " << *early;

    x.request_close(*window);
    const std::optional<ProcessEnd> end = game.wait_exit(Milliseconds{2000});
    ASSERT_TRUE(end) << "still running 2 s after the close request";
    EXPECT_EQ(*end, ProcessEnd::exited_with(0));
    EXPECT_EQ(game.stderr_text(), "");
}

}  // namespace
