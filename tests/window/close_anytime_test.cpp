// The close button clicked at random moments, as a player may click it
// whenever they like: during the build, in play after some moves, while the
// banner is being written and once it stands. Every run must end on the
// request (within CLOSE_TIMEOUT), with status 0 and nothing on stderr. Each
// run has its own Xvfb and two run at once, to keep the wall time down
// without asking more than two cores of the machine.
//
// The moments come from a generator seeded at random; the seed is printed,
// and PWR_CLOSE_SEED=<seed> repeats the moments (with the same standard
// library: <random>'s distributions differ between implementations).
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "game_process.hpp"
#include "running_game.hpp"
#include "screen_cells.hpp"
#include "watched_game.hpp"
#include "x_connection.hpp"
#include "xvfb_server.hpp"

namespace {

using Clock = std::chrono::steady_clock;

enum class Moment { BUILDING, PLAYING, BANNER_BEING_WRITTEN, BANNER_STANDING };

// Where a run is when it is closed; the close comes at a random time from 0
// to `latest` after the moment named by `after`.
struct Situation {
    const char* name;
    Moment moment;
    const char* after;
    Milliseconds latest;
};

constexpr Situation SITUATIONS[] = {
    // The window shows just before the first tick, and the build lasts
    // 668 ticks (11.1 s).
    {"during the build", Moment::BUILDING, "the window showed", Milliseconds{10500}},
    // A few moves towards the goal; each starts a lettering pass over the
    // trail, so a pass may well be under way at the close.
    {"in play after some moves", Moment::PLAYING, "the last move", Milliseconds{300}},
    // With the large crash icon the banner begins, one cell a tick for 33
    // ticks (0.55 s); the icon is seen a little after it is drawn.
    {"while the banner is written", Moment::BANNER_BEING_WRITTEN, "the large crash showed",
     Milliseconds{450}},
    {"once the banner stands", Moment::BANNER_STANDING, "the whole banner showed",
     Milliseconds{1000}},
};
constexpr int RUNS_PER_SITUATION = 3;
constexpr int RUNS_AT_ONCE = 2;
// Moves made before a close in play, at most; never onto the goal.
constexpr int MOST_MOVES = 6;

// Gentler than the default poll, with two runs at once; still a small part
// of the shortest span waited for.
constexpr Milliseconds RUN_POLL{20};

// One run, drawn before any starts, so that the seed alone fixes every run
// whatever order they end up running in.
struct PlannedRun {
    const Situation* situation;
    int number;  // of the run in the whole test, from 1
    Milliseconds delay;
    int moves;         // in play
    bool to_the_goal;  // once the banner stands: WELL DONE rather than GAME OVER
};

std::uint64_t chosen_seed() {
    if (const char* given = std::getenv("PWR_CLOSE_SEED"); given != nullptr && *given != '\0') {
        return std::strtoull(given, nullptr, 10);
    }
    std::random_device device;
    return (std::uint64_t{device()} << 32) | device();
}

std::vector<PlannedRun> plan_runs(std::uint64_t seed) {
    std::mt19937_64 random(seed);
    std::vector<PlannedRun> runs;
    for (const Situation& situation : SITUATIONS) {
        for (int i = 0; i < RUNS_PER_SITUATION; ++i) {
            std::uniform_int_distribution<long> delay(0, situation.latest.count());
            std::uniform_int_distribution<int> moves(1, MOST_MOVES);
            const Milliseconds chosen{delay(random)};
            runs.push_back({&situation, static_cast<int>(runs.size()) + 1, chosen, moves(random),
                            // Both banners stand in turn.
                            i % 2 == 1});
        }
    }
    return runs;
}

// How a run went: whether it got to its moment and closed cleanly, and what
// it saw on the way.
struct RunResult {
    bool closed = false;  // cleanly, within the limit
    std::string story;
};

// How far the banner's text row has come: its letters shown in magenta.
int banner_letters(const Capture& capture) {
    const std::string text = text_at(capture, BANNER_TEXT_ROW, BANNER_LEFT, BANNER_WIDTH, MAGENTA);
    return static_cast<int>(
        std::count_if(text.begin(), text.end(), [](char c) { return c >= 'A' && c <= 'Z'; }));
}

// Brings one fresh game to the run's moment and closes it after the run's
// delay. Failures are reported as they are met; true if it closed cleanly.
bool close_at_moment(const PlannedRun& plan, std::ostringstream& story) {
    const XvfbServer server;
    const XConnection x(server.display_name());
    GameProcess game(PETALWING_BINARY, server.display_name());
    const std::string label = "run " + std::to_string(plan.number) + ": ";

    SCOPED_TRACE(label);
    const std::optional<Window> window = game_window(x, game);
    if (!window) {
        return false;
    }
    // The moments of play begin with the game's first step; before it, the
    // game is still starting up (see wait_until_stepping).
    if (!x.wait_for_capture(*window, SHOW_TIMEOUT, shows_a_step)) {
        ADD_FAILURE() << label << "no step of the game shown within " << SHOW_TIMEOUT.count()
                      << " ms of its window; game stderr: " << game.stderr_text();
        return false;
    }
    const WatchedGame watched(x, *window, game, label, RUN_POLL);

    if (plan.situation->moment != Moment::BUILDING) {
        const std::optional<FinishedMaze> maze = wait_for_maze(watched, BUILD_TIMEOUT);
        if (!maze) {
            return false;
        }
        const Spot start = *maze->craft;
        const std::optional<std::vector<Spot>> way = way_to_goal(watched, *maze);
        if (!way) {
            return false;
        }
        const std::vector<Spot>& path = *way;
        switch (plan.situation->moment) {
            case Moment::PLAYING: {
                const std::size_t moves =
                    std::min(static_cast<std::size_t>(plan.moves), path.size() - 2);
                for (std::size_t i = 1; i <= moves; ++i) {
                    fly(watched, move_between(path[i - 1], path[i]));
                }
                story << moves << (moves == 1 ? " move, " : " moves, ");
                break;
            }
            case Moment::BANNER_BEING_WRITTEN:
            case Moment::BANNER_STANDING: {
                const bool to_goal =
                    plan.situation->moment == Moment::BANNER_STANDING && plan.to_the_goal;
                if (to_goal) {
                    for (std::size_t i = 1; i < path.size(); ++i) {
                        fly(watched, move_between(path[i - 1], path[i]));
                    }
                } else {
                    const Move* into_wall = move_into_wall(maze->field, start);
                    if (into_wall == nullptr) {
                        ADD_FAILURE() << label << "no wall beside the start; "
                                      << watched.keep_last_capture("no wall");
                        return false;
                    }
                    const Spot wall = after(start, *into_wall);
                    fly(watched, *into_wall);
                    if (!await(watched, "the large crash", SHOW_TIMEOUT, [&](const Capture& c) {
                            return read_cell(c, wall).shows(glyphs::CRASH_LARGE, RED);
                        })) {
                        return false;
                    }
                }
                if (plan.situation->moment == Moment::BANNER_STANDING) {
                    const char* banner = to_goal ? " WELL DONE " : " GAME OVER ";
                    if (!await(watched, banner, SHOW_TIMEOUT,
                               [&](const Capture& c) { return banner_reads(c, banner); })) {
                        return false;
                    }
                    story << '"' << banner << "\" stood, ";
                }
                break;
            }
            case Moment::BUILDING:
                break;
        }
    }

    // The random moment; the game must not end by itself meanwhile.
    if (const std::optional<ProcessEnd> end = game.wait_exit(plan.delay)) {
        ADD_FAILURE() << label << "the game ended by itself, " << *end
                      << "; stderr: " << game.stderr_text();
        return false;
    }
    const std::optional<Capture> last = x.capture(*window);
    const Clock::time_point requested = Clock::now();
    x.request_close(*window);
    const std::optional<ProcessEnd> end = game.wait_exit(CLOSE_TIMEOUT);
    const auto took = std::chrono::duration_cast<Milliseconds>(Clock::now() - requested);

    story << "closed " << plan.delay.count() << " ms after " << plan.situation->after;
    if (last) {
        if (plan.situation->moment == Moment::BUILDING) {
            // The fill's last cell is a pillar, which stays a wall.
            if (is_wall(read_cell(*last, PLAYFIELD_COLUMNS - 1, ROWS - 1))) {
                story << " (the fill done, the carving under way)";
            } else {
                story << " (" << fresh_fill_prefix(*last) << " cells of the fill showing)";
            }
        } else if (plan.situation->moment == Moment::BANNER_BEING_WRITTEN) {
            story << " (" << banner_letters(*last) << " of the banner's 8 letters showing)";
        }
    }
    const std::string just_before =
        last ? watched.keep(*last, "just before the close") : "no capture just before the close";
    if (!end) {
        ADD_FAILURE() << label << "still running " << CLOSE_TIMEOUT.count()
                      << " ms after the close request, " << story.str() << "; " << just_before
                      << "\ngame stderr: " << game.stderr_text();
        return false;
    }
    story << ", gone " << took.count() << " ms later";
    const std::string errors = game.stderr_text();
    EXPECT_EQ(*end, ProcessEnd::exited_with(0)) << label << story.str() << "; " << just_before;
    EXPECT_EQ(errors, "") << label << story.str() << "; " << just_before;
    return *end == ProcessEnd::exited_with(0) && errors.empty();
}

RunResult run(const PlannedRun& plan) {
    RunResult result;
    std::ostringstream story;
    try {
        result.closed = close_at_moment(plan, story);
    } catch (const std::exception& error) {
        ADD_FAILURE() << "run " << plan.number << ": " << error.what();
        story << "; stopped: " << error.what();
    }
    result.story = story.str();
    return result;
}

TEST(CloseAnytime, EveryRunEndsOnTheCloseWithStatusZeroAndSilently) {
    const std::uint64_t seed = chosen_seed();
    std::printf("seed %llu (PWR_CLOSE_SEED=%llu repeats these moments)\n",
                static_cast<unsigned long long>(seed), static_cast<unsigned long long>(seed));
    const std::vector<PlannedRun> plans = plan_runs(seed);

    std::vector<RunResult> results(plans.size());
    std::atomic<std::size_t> next{0};
    {
        std::vector<std::jthread> runners;
        runners.reserve(RUNS_AT_ONCE);
        for (int i = 0; i < RUNS_AT_ONCE; ++i) {
            runners.emplace_back([&] {
                for (std::size_t run_index = next++; run_index < plans.size(); run_index = next++) {
                    results[run_index] = run(plans[run_index]);
                }
            });
        }
    }

    int closed = 0;
    for (const Situation& situation : SITUATIONS) {
        int closed_here = 0;
        for (std::size_t i = 0; i < plans.size(); ++i) {
            if (plans[i].situation == &situation) {
                std::printf("run %d, %s: %s%s\n", plans[i].number, situation.name,
                            results[i].story.c_str(), results[i].closed ? "" : " FAILED");
                closed_here += results[i].closed ? 1 : 0;
            }
        }
        std::printf("%s: %d of %d runs closed cleanly\n", situation.name, closed_here,
                    RUNS_PER_SITUATION);
        closed += closed_here;
    }
    std::printf("%d of %zu runs closed cleanly (seed %llu)\n", closed, plans.size(),
                static_cast<unsigned long long>(seed));
    std::fflush(stdout);
    EXPECT_EQ(closed, static_cast<int>(plans.size())) << "seed " << seed;
}

}  // namespace
