// Every start-up step that can fail, made to fail in the real game by a
// preloaded library: each ends with exit status 1, one line on stderr naming
// the failure and its place in the source, no window left behind, and (under
// memcheck) nothing leaked on the way out. So does an exception the game does
// not raise itself, thrown in the middle of a maze's build: it is reported
// as an unexpected failure, after everything the run had made is released.
#include <allegro5/allegro.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "deadlines.hpp"
#include "desktop/main.hpp"
#ifdef PETALWING_VALGRIND
#include "memcheck.hpp"
#endif
#include "game_process.hpp"
#include "x_connection.hpp"
#include "xvfb_server.hpp"

namespace {

constexpr const char* TITLE = "PetalWingRunner";

// How the game's line on stderr reads.
enum class Report {
    // A failed step or check of the game's own: "PetalWingRunner:
    // src/FOLDER/FILE.cpp:LINE:COLUMN: <failure>".
    AT_SOURCE,
    // Any other exception: "PetalWingRunner: unexpected failure: <failure>".
    UNEXPECTED,
};

// Whatever the maze, the build takes 668 ticks and carves from tick 320 on,
// holding its frontier list: tick 400 falls well inside it.
constexpr const char* MID_BUILD = "al_wait_for_event@400";

struct FailingCall {
    const char* call;     // PWR_FAIL_CALL, as failing_calls.cpp reads it
    std::string failure;  // what the game must say failed
    Report report = Report::AT_SOURCE;
};

std::vector<FailingCall> failing_calls() {
    return {
        {"al_install_system", version_mismatch_message(al_get_allegro_version())},
        // Allegro reads its configuration itself too: only the game's own
        // call fails.
        {"al_get_system_config", "al_get_system_config() failed"},
        {"al_create_display", "al_create_display(640, 480) failed"},
        {"al_create_timer", "al_create_timer(1/60 s) failed"},
        {"al_install_keyboard", "al_install_keyboard() failed"},
        {"al_create_event_queue", "al_create_event_queue() failed"},
        {"al_is_keyboard_installed", "the keyboard is not installed"},
        {"al_create_bitmap", "al_create_bitmap(8, 384) for the icon sheet failed"},
        {"al_create_sub_bitmap", "al_create_sub_bitmap for an icon failed"},
        // The icon sheet is the game's first bitmap (Allegro's own, such as
        // its default window icon, are not counted); the window's icons come
        // next, smallest first. The last one fails with the others already
        // made, which must be released with the rest.
        {"al_create_bitmap#4", "al_create_bitmap(64, 64) for the window icon failed"},
        {MID_BUILD, "std::bad_alloc", Report::UNEXPECTED},
    };
}

// Runs the game (under `wrapper` when given) with `call` failing; the
// process ends and its stderr.
std::pair<ProcessEnd, std::string> run_failing(const XvfbServer& server, const char* call,
                                               const std::vector<std::string>& wrapper,
                                               Milliseconds timeout) {
    std::vector<std::string> command = wrapper;
    command.emplace_back(PETALWING_BINARY);
    // Given to the game's process (and the memory checker's) alone.
    GameProcess game(command, server.display_name(),
                     {std::string("LD_PRELOAD=") + PETALWING_FAILING_CALLS,
                      std::string("PWR_FAIL_CALL=") + call});
    const std::optional<ProcessEnd> end = game.wait_exit(timeout);
    if (!end) {
        ADD_FAILURE() << "still running after " << timeout.count()
                      << " ms; stderr: " << game.stderr_text();
        return {ProcessEnd::exited_with(-1), game.stderr_text()};
    }
    return {*end, game.stderr_text()};
}

void expect_one_line_naming(const std::string& message, const FailingCall& c) {
    switch (c.report) {
        case Report::AT_SOURCE: {
            const std::regex line(
                "PetalWingRunner: src/[a-z]+/[a-z_]+\\.cpp:[0-9]+:[0-9]+: (.*)\n");
            std::smatch match;
            ASSERT_TRUE(std::regex_match(message, match, line))
                << "not one line \"PetalWingRunner: file:line:column: what\": " << message;
            EXPECT_EQ(match[1].str(), c.failure);
            break;
        }
        case Report::UNEXPECTED:
            EXPECT_EQ(message, "PetalWingRunner: unexpected failure: " + c.failure + "\n");
            break;
    }
}

TEST(StartupFailure, EachFailedStepEndsWithOneLineAndStatusOne) {
    const XvfbServer server;
    const XConnection x(server.display_name());
    for (const FailingCall& c : failing_calls()) {
        SCOPED_TRACE(c.call);
        const auto [end, message] = run_failing(server, c.call, {}, FAILURE_TIMEOUT);
        EXPECT_EQ(end, ProcessEnd::exited_with(1));
        expect_one_line_naming(message, c);
        EXPECT_FALSE(x.find_window(TITLE)) << "a window was left behind; " << x.describe_windows();
    }
}

TEST(StartupFailure, EachFailedStepReleasesWhatItHadMade) {
#ifndef PETALWING_VALGRIND
    GTEST_SKIP() << "valgrind is not installed";
#else
    const XvfbServer server;
    // Memcheck writes its findings to its report, so stderr must hold the
    // game's line alone.
    for (const FailingCall& c : failing_calls()) {
        SCOPED_TRACE(c.call);
        const MemcheckRun memcheck;
        const auto [end, message] =
            run_failing(server, c.call, memcheck.command(), MEMCHECK_FAILURE_TIMEOUT);
        const MemcheckFindings found = memcheck.findings(PETALWING_BINARY);
        EXPECT_TRUE(found.errors.empty() && found.games_leaks.empty())
            << "memcheck found errors or blocks the game lost:\n"
            << found.blame();
        EXPECT_EQ(end, ProcessEnd::exited_with(1));
        expect_one_line_naming(message, c);
    }
#endif
}

}  // namespace
