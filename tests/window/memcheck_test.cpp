// A whole run of the real game under valgrind's memcheck: start-up, some
// ticks of building and drawing, and the close. Any invalid access or block
// lost by the game fails it; what the graphics stack below the game leaks is
// suppressed by name in valgrind.supp.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "x11_harness.hpp"

namespace {

// Under memcheck with a software renderer everything is some fifty times
// slower than normal.
constexpr Milliseconds START_TIMEOUT{120000};
constexpr Milliseconds RUN_TIME{4000};
constexpr Milliseconds CLOSE_TIMEOUT{120000};
constexpr int VALGRIND_ERROR_STATUS = 99;

TEST(Memcheck, WholeRunLeaksNothingAndTouchesNoBadMemory) {
    const XvfbServer server;
    const XConnection x(server.display_name());
    GameProcess game(
        std::vector<std::string>{
            PETALWING_VALGRIND, "--error-exitcode=99", "--leak-check=full",
            "--show-leak-kinds=definite", "--errors-for-leak-kinds=definite", "--num-callers=40",
            "--suppressions=" PETALWING_VALGRIND_SUPPRESSIONS, PETALWING_BINARY},
        server.display_name());

    const std::optional<Window> window = x.wait_for_window("PetalWingRunner", START_TIMEOUT);
    ASSERT_TRUE(window) << "no window under valgrind; stderr:\n" << game.stderr_text();
    // Long enough for the frame loop, the maze builder and the status column
    // to run many ticks, even at valgrind's pace.
    ASSERT_FALSE(game.wait_exit(RUN_TIME)) << game.stderr_text();
    x.request_close(*window);

    const std::optional<ProcessEnd> end = game.wait_exit(CLOSE_TIMEOUT);
    ASSERT_TRUE(end) << "still running after the close request";
    EXPECT_NE(*end, ProcessEnd::exited_with(VALGRIND_ERROR_STATUS)) << "memcheck found errors:\n"
                                                                    << game.stderr_text();
    EXPECT_EQ(*end, ProcessEnd::exited_with(0)) << game.stderr_text();
}

}  // namespace
