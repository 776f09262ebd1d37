// The real window flooded with keys, ten thousand a second, while a maze is
// built and while the craft waits in play. The game's ticks come from its timer
// alone, so a flood must neither hold them up nor add any: the build still
// takes its 668 ticks and a crash still takes its 48 ticks to the finished
// banner. Both are counted in the game's own ticks, from the frames that reach
// the window: each frame comes after a tick of its own, so the frames before
// the screen shows the end of a span are no more than the span's ticks, and a
// game whose steps the keys held up would show more. A loaded machine only
// drops frames, which keeps within that. Keys stepping the game would instead
// end a span in a fraction of its time: the clock only checks that a span takes
// at least half its ticks' time, which a loaded machine only lengthens. Keys
// that mean nothing change nothing, and afterwards the game still answers a
// key and the close button.
//
// Nor may the keys bring frames: the game draws only after a tick, so however
// many keys come, the frames that reach the window never outnumber the ticks.
// During the fill the screen tells the ticks itself, one cell each; later, with
// the craft waiting and the banner up, the clock does, sixty a second. The
// frames are counted as a compositor sees them, from the window's damage.
//
// The keys come in bursts with no pause between them, at ten thousand a second
// on average. Several times faster (some fifty thousand a second, depending on
// the machine), Allegro's X11 input thread falls behind for good: it scans
// Xlib's whole event queue for each key it takes, so a queue that has grown
// only grows faster, and keys and the close request reach the game seconds
// late. PWR_FLOOD_KEYS_PER_SECOND sets another rate (0 for no limit at all).
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>

#include "frame_counter.hpp"
#include "game_figures.hpp"
#include "game_process.hpp"
#include "running_game.hpp"
#include "screen_cells.hpp"
#include "watched_game.hpp"
#include "x_connection.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

constexpr double TICK_SECONDS = 1.0 / 60.0;
// From the small crash icon to the banner's last cell: 15 ticks to the large
// icon, then one banner cell a tick for 3 x 11 cells.
constexpr int CRASH_TO_BANNER_TICKS = 15 + 3 * 11;
// A span timed by the clock must last at least this part of its ticks' time:
// far below it, the keys stepped the game. Each end is seen some captures
// late, and a late look at the start shortens the span by that much, which
// this leaves room for.
constexpr double SHORTEST_PART = 0.5;

// How long the flood runs over the craft waiting in play, and over the
// finished banner.
constexpr Milliseconds IDLE_FLOOD{3000};
constexpr Milliseconds BANNER_FLOOD{1000};
// Ticks beyond those of the time measured that may bring frames within it: a
// tick taken before the first capture may bring its frame after it, the
// timer's phase may add one, and a timer thread held up across the first
// capture makes up the ticks it missed at once, which can take two frames.
constexpr double TICK_SLACK = 3;
// Keys typed without a pause, between two looks at whether the flood should
// stop or change.
constexpr std::size_t FLOOD_BURST = 100;
constexpr double FLOOD_KEYS_PER_SECOND = 10000;

// The flood's rate on average, in keys a second; 0 for as fast as the server
// takes them.
double flood_rate() {
    if (const char* given = std::getenv("PWR_FLOOD_KEYS_PER_SECOND");
        given != nullptr && *given != '\0') {
        return std::strtod(given, nullptr);
    }
    return FLOOD_KEYS_PER_SECOND;
}

// While a maze is built every key is dropped, those that steer the craft or
// start a level included.
constexpr KeySym BUILD_KEYS[] = {
    XK_Left, XK_Right, XK_Up,     XK_Down, XK_Return, XK_space, XK_a,
    XK_z,    XK_q,     XK_Escape, XK_KP_4, XK_KP_8,   XK_F1,
};
// Keys that do nothing in play nor under a banner: letters, Escape and the
// like, and the keypad, whose 4, 6, 8 and 2 are its arrows.
constexpr KeySym IDLE_KEYS[] = {
    XK_a,    XK_s,    XK_d,    XK_w,    XK_q,  XK_x,   XK_Escape, XK_Tab, XK_KP_2, XK_KP_4,
    XK_KP_6, XK_KP_8, XK_KP_0, XK_KP_5, XK_F1, XK_F10, XK_1,      XK_0,   XK_m,    XK_BackSpace,
};

// What a flood typed, and how it ended.
struct FloodReport {
    std::size_t keys = 0;  // each pressed and released
    Seconds lasted{0};
    std::string failure;  // empty unless typing failed
    std::optional<Clock::time_point> failed_at;

    double keys_per_second() const { return static_cast<double>(keys) / lasted.count(); }
};

// Types keys into the window from a thread and an X connection of its own, in
// bursts at `flood_rate()` on average, until stopped. Which keys it types can
// be changed while it runs; the keys must outlive it.
class KeyFlood {
public:
    KeyFlood(const std::string& display_name, Window window, std::span<const KeySym> keys)
        : x_(display_name), window_(window), keys_(keys), began_(Clock::now()) {
        thread_ = std::jthread([this](const std::stop_token& stop) { run(stop); });
    }
    ~KeyFlood() { stop(); }
    KeyFlood(const KeyFlood&) = delete;
    KeyFlood& operator=(const KeyFlood&) = delete;

    void type(std::span<const KeySym> keys) {
        const std::lock_guard<std::mutex> lock(keys_mutex_);
        keys_ = keys;
    }

    // Waits for the burst under way; the report is the same on later calls.
    FloodReport stop() {
        if (thread_.joinable()) {
            thread_.request_stop();
            thread_.join();
            report_.lasted = Clock::now() - began_;
            report_.keys = typed_;
        }
        return report_;
    }

private:
    void run(const std::stop_token& stop) {
        const double rate = flood_rate();
        try {
            while (!stop.stop_requested()) {
                x_.press_keys_fast(window_, keys(), FLOOD_BURST);
                typed_ += FLOOD_BURST;
                if (rate > 0) {
                    // On schedule from the start, however long a burst took.
                    std::this_thread::sleep_until(began_ +
                                                  std::chrono::duration_cast<Clock::duration>(
                                                      Seconds(static_cast<double>(typed_) / rate)));
                }
            }
        } catch (const std::exception& error) {
            // Read only after the join.
            report_.failure = error.what();
            report_.failed_at = Clock::now();
        }
    }

    std::span<const KeySym> keys() {
        const std::lock_guard<std::mutex> lock(keys_mutex_);
        return keys_;
    }

    const XConnection x_;  // only the flood's thread uses it
    const Window window_;
    std::mutex keys_mutex_;
    std::span<const KeySym> keys_;
    std::atomic<std::size_t> typed_{0};
    const Clock::time_point began_;
    FloodReport report_;
    std::jthread thread_;  // last: its thread uses everything above
};

// `value` with `decimals` digits after the point, for a message.
std::string fixed(double value, int decimals) {
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%.*f", decimals, value);
    return text.data();
}

class FloodedGame : public RunningGame {
protected:
    WatchedGame watched() { return {x_, *window_, game_}; }

    // For `how_long`, every capture must show exactly what `before` shows,
    // and the frames counted since the first capture must be no more than
    // the ticks the clock gave meanwhile; returns how many captures were
    // looked at.
    int expect_unchanged_for(const Capture& before, Milliseconds how_long, const std::string& what,
                             FrameCounter& frames) {
        const WatchedGame game = watched();
        const Clock::time_point began = Clock::now();
        const auto until = began + how_long;
        const std::optional<CountedCapture> first = frames.capture();
        if (!first) {
            ADD_FAILURE() << "the window could not be captured during " << what;
            return 0;
        }
        const std::size_t first_rectangles = frames.rectangles();
        int looked = 0;
        bool frames_failed = false;
        std::size_t counted = 0;
        std::size_t rectangles = 0;  // the damage they came as
        double ticks = 0;
        // The most frames beyond the ticks at any capture.
        double closest = -std::numeric_limits<double>::infinity();
        while (Clock::now() < until) {
            const std::optional<CountedCapture> counted_now = frames.capture();
            const Seconds elapsed = Clock::now() - began;
            if (!counted_now) {
                ADD_FAILURE() << "the window could not be captured during " << what;
                return looked;
            }
            const Capture& now = counted_now->capture;
            ++looked;
            counted = counted_now->frames - first->frames;
            rectangles = frames.rectangles() - first_rectangles;
            ticks = elapsed.count() / TICK_SECONDS;
            closest = std::max(closest, static_cast<double>(counted) - ticks);
            if (!frames_failed && static_cast<double>(counted) > ticks + TICK_SLACK) {
                frames_failed = true;
                ADD_FAILURE() << counted << " frames reached the window in "
                              << fixed(elapsed.count() * 1000, 1) << " ms during " << what
                              << ", while the clock gave " << fixed(ticks, 1)
                              << " ticks: frames drawn without a tick; "
                              << game.keep(now, what + " frames");
            }
            if (const std::optional<Spot> changed = first_changed_cell(before, now)) {
                ADD_FAILURE() << *changed << " changed during " << what << "; "
                              << game.keep(now, what) << "\nbefore: " << game.keep(before, "before")
                              << "\ngame stderr: " << game_.stderr_text();
                return looked;
            }
            if (const std::optional<ProcessEnd> end = game_.wait_exit(Milliseconds{10})) {
                ADD_FAILURE() << "the game ended, " << *end << ", during " << what
                              << "; stderr: " << game_.stderr_text();
                return looked;
            }
        }
        // The game draws every tick even while nothing changes; no frame at
        // all would mean the counting sees none.
        EXPECT_GT(counted, 0U) << "no frame reached the window during " << what;
        std::printf(
            "%s: %zu frames, %.1f ticks by the clock (%zu rectangles); at most %.1f "
            "frames beyond the ticks\n",
            what.c_str(), counted, ticks, rectangles, closest);
        return looked;
    }

    // Captures the fill from `first` until its last cell, the bottom-right
    // pillar, is painted. The fill paints one cell a tick, so the cells gained
    // since `first` are the ticks gone by, and no more frames than that may
    // have reached the window; and each change seen took a frame of its own,
    // so the count may not fall below the changes. False if the fill never
    // completes.
    bool expect_fill_frames_within_ticks(FrameCounter& frames, const CountedCapture& first) {
        const WatchedGame game = watched();
        const int first_cells = fresh_fill_prefix(first.capture);
        const std::size_t first_rectangles = frames.rectangles();
        int cells = first_cells;
        int changes = 0;
        std::size_t counted = 0;
        std::size_t rectangles = 0;  // the damage they came as
        bool frames_failed = false;
        long closest = std::numeric_limits<long>::min();  // the most frames beyond the ticks
        // How the watch of the fill ended: still going at the deadline, the
        // fill complete, or a failure already reported.
        enum class Watch { going, complete, failed };
        Watch watch = Watch::going;
        std::optional<Capture> last;
        poll_until(BUILD_TIMEOUT, Milliseconds{0}, [&] {
            const std::optional<CountedCapture> now = frames.capture();
            if (!now) {
                ADD_FAILURE() << "the window could not be captured during the fill";
                watch = Watch::failed;
                return true;
            }
            last = now->capture;
            const bool complete = is_wall(read_cell(now->capture, PLAYFIELD_COLUMNS - 1, ROWS - 1));
            const int seen = fresh_fill_prefix(now->capture);
            if (seen < cells) {
                // Once the fill is complete the carving takes cells out of it.
                if (!complete) {
                    ADD_FAILURE() << "the fill went back from " << cells << " cells to " << seen
                                  << "; " << game.keep(now->capture, "fill went back");
                }
                watch = Watch::complete;
                return true;
            }
            changes += seen > cells ? 1 : 0;
            cells = seen;
            counted = now->frames - first.frames;
            rectangles = frames.rectangles() - first_rectangles;
            const int ticks = cells - first_cells;
            closest = std::max(closest, static_cast<long>(counted) - ticks);
            if (!frames_failed && counted > static_cast<std::size_t>(ticks)) {
                frames_failed = true;
                ADD_FAILURE() << counted << " frames reached the window while the fill went from "
                              << first_cells << " to " << cells << " cells, " << ticks
                              << " ticks: frames drawn without a tick; "
                              << game.keep(now->capture, "fill frames");
            }
            if (complete) {
                watch = Watch::complete;
                return true;
            }
            if (const std::optional<ProcessEnd> end = game_.wait_exit(Milliseconds{10})) {
                ADD_FAILURE() << "the game ended, " << *end
                              << ", during the fill; stderr: " << game_.stderr_text();
                watch = Watch::failed;
                return true;
            }
            return false;
        });
        if (watch == Watch::going) {
            ADD_FAILURE() << "the fill was not complete within " << BUILD_TIMEOUT.count() << " ms; "
                          << game.keep_last(last, "fill incomplete");
        }
        if (watch != Watch::complete) {
            return false;
        }
        EXPECT_GE(counted, static_cast<std::size_t>(changes))
            << "fewer frames counted than changes seen during the fill";
        std::printf(
            "fill under the flood: %zu frames over %d ticks (%zu rectangles), %d changes "
            "seen; at most %ld frames beyond the ticks\n",
            counted, cells - first_cells, rectangles, changes, closest);
        return true;
    }

    // What a counted wait found: the first counted capture for which the
    // condition held, and the frames counted from `since` up to the last
    // capture before it, for which it did not. Every frame of those was drawn
    // before the screen showed what was awaited, so none came after the tick
    // that brought it about, however late the capture that saw it.
    struct Awaited {
        CountedCapture shown;
        std::size_t frames_before = 0;
    };

    // As WatchedGame::await, with every capture counted by `frames`.
    std::optional<Awaited> await_counted(const std::string& what, FrameCounter& frames,
                                         const CountedCapture& since,
                                         const std::function<bool(const Capture&)>& holds) {
        const WatchedGame game = watched();
        std::size_t frames_before = 0;
        std::optional<Capture> last;
        std::optional<Awaited> seen;
        // Stopped once it is seen or a failure is reported.
        const bool stopped = poll_until(SHOW_TIMEOUT + BUILD_TIMEOUT, Milliseconds{0}, [&] {
            std::optional<CountedCapture> now = frames.capture();
            if (!now) {
                ADD_FAILURE() << "the window could not be captured while waiting for " << what;
                return true;
            }
            if (holds(now->capture)) {
                seen = Awaited{std::move(*now), frames_before};
                return true;
            }
            frames_before = now->frames - since.frames;
            last = std::move(now->capture);
            if (const std::optional<ProcessEnd> end = game_.wait_exit(Milliseconds{10})) {
                ADD_FAILURE() << "the game ended, " << *end << ", while waiting for " << what
                              << "; stderr: " << game_.stderr_text();
                return true;
            }
            return false;
        });
        if (!stopped) {
            ADD_FAILURE() << "no capture showed " << what << " within "
                          << (SHOW_TIMEOUT + BUILD_TIMEOUT).count() << " ms; "
                          << game.keep_last(last, what);
        }
        return seen;
    }

    // The flood's figures, and a failure if it could not type on.
    static void expect_flooded(const FloodReport& flood, const char* when) {
        EXPECT_EQ(flood.failure, "") << "the flood " << when << " stopped";
        std::printf("flood %s: %zu keys in %.2f s, %.0f keys/s\n", when, flood.keys,
                    flood.lasted.count(), flood.keys_per_second());
    }
};

TEST_F(FloodedGame, BuildTakesItsTicksUnderAFloodOfKeysAndDropsThemAll) {
    const WatchedGame game = watched();
    FrameCounter frames(x_, *window_);
    KeyFlood flood(server_.display_name(), *window_, BUILD_KEYS);

    // The window shows before the first tick, or at least within a few: the
    // fill shows how many ticks have gone by then, one cell each. The frames
    // are counted from that capture, one of the counter's (the await's own
    // carry no count).
    std::optional<CountedCapture> started;
    ASSERT_TRUE(await(game, "the fill started", SHOW_TIMEOUT, [&](const Capture&) {
        started = frames.capture();
        return started && fresh_fill_prefix(started->capture) > 0;
    }));
    const Clock::time_point started_seen = Clock::now();
    ASSERT_TRUE(started);
    const int ticks_before = fresh_fill_prefix(started->capture) - 1;

    // The bottom-right pillar is the fill's last cell and stays a wall: from
    // then on 383 more ticks build the maze, time enough for every key that
    // would steer the craft or restart the level to be taken and dropped.
    ASSERT_TRUE(expect_fill_frames_within_ticks(frames, *started));
    flood.type(IDLE_KEYS);

    // Had the game kept a single arrow from the build, the craft would be
    // off its start (and the start lettered) by the frame after it appears.
    const std::optional<Awaited> awaited = await_counted(
        "the finished maze with the craft on it", frames, *started, [](const Capture& c) {
            const std::optional<FinishedMaze> maze = read_finished_maze(c);
            return maze && maze->craft;
        });
    const Clock::time_point ready_seen = Clock::now();
    ASSERT_TRUE(awaited);
    const Capture& ready = awaited->shown.capture;
    // The started capture shows the fill's ticks up to its own; the craft
    // comes with the tick after the build's last, so every frame between
    // followed one of the build's remaining ticks.
    const int ticks_left = BUILD_TICKS - 1 - ticks_before;
    const Seconds build = ready_seen - started_seen + Seconds(ticks_before * TICK_SECONDS);
    std::printf(
        "build under the flood: %zu frames before the craft over %d ticks left after the first "
        "look (%d ticks gone then); %.3f s\n",
        awaited->frames_before, ticks_left, ticks_before, build.count());
    EXPECT_LE(awaited->frames_before, static_cast<std::size_t>(ticks_left))
        << "frames beyond the build's ticks before the craft showed: ticks that did not step the "
           "build; "
        << game.keep(started->capture, "fill started") << '\n'
        << game.keep(ready, "craft on the start");
    EXPECT_GE(build.count(), SHORTEST_PART * BUILD_TICKS * TICK_SECONDS)
        << "from the first cell of the fill to the craft on its start: steps beyond the ticks";

    // Keys that mean nothing leave the craft where it is.
    const int looks = expect_unchanged_for(ready, IDLE_FLOOD, "the flood over the craft", frames);
    std::printf("%d captures while the craft waited under the flood\n", looks);
    expect_flooded(flood.stop(), "over the build");

    // The game still answers an arrow.
    const FinishedMaze maze = *read_finished_maze(ready);
    const Move* into_wall = move_into_wall(maze.field, *maze.craft);
    ASSERT_NE(into_wall, nullptr) << "no wall beside the start; " << game.keep(ready, "no wall");
    const Spot wall = after(*maze.craft, *into_wall);
    game.press(into_wall->key);
    EXPECT_TRUE(await(game, "the small crash after the flood", SHOW_TIMEOUT, [&](const Capture& c) {
        return read_cell(c, wall).shows(glyphs::CRASH_SMALL, YELLOW);
    }));
    expect_clean_close(CLOSE_TIMEOUT);
}

TEST_F(FloodedGame, CrashAndBannerKeepTheirPaceUnderAFloodAndTheCloseStillEndsIt) {
    const WatchedGame game = watched();
    const std::optional<FinishedMaze> maze = wait_for_maze(game);
    ASSERT_TRUE(maze);
    const Spot start = *maze->craft;
    const Move* into_wall = move_into_wall(maze->field, start);
    ASSERT_NE(into_wall, nullptr) << "no wall beside the start on " << start << "; "
                                  << game.keep_last_capture("no wall");
    const Spot wall = after(start, *into_wall);
    const std::optional<Capture> before = x_.capture(*window_);
    ASSERT_TRUE(before);

    FrameCounter frames(x_, *window_);
    KeyFlood flood(server_.display_name(), *window_, IDLE_KEYS);
    const int looks = expect_unchanged_for(*before, IDLE_FLOOD, "the flood over the craft", frames);
    std::printf("%d captures while the craft waited under the flood\n", looks);

    // The flood goes on, and the arrow comes in among its keys.
    game.press(into_wall->key);
    const std::optional<CountedCapture> first = frames.capture();
    ASSERT_TRUE(first);
    const std::optional<Awaited> small = await_counted(
        "the small crash under the flood", frames, *first,
        [&](const Capture& c) { return read_cell(c, wall).shows(glyphs::CRASH_SMALL, YELLOW); });
    const Clock::time_point small_seen = Clock::now();
    ASSERT_TRUE(small);
    // The small crash shows with the tick of the crash, or some ticks before
    // this capture; the whole banner comes CRASH_TO_BANNER_TICKS after it.
    const std::optional<Awaited> over =
        await_counted("GAME OVER under the flood", frames, small->shown,
                      [](const Capture& c) { return banner_reads(c, " GAME OVER "); });
    const Clock::time_point over_seen = Clock::now();
    ASSERT_TRUE(over);
    const Seconds crash = over_seen - small_seen;
    std::printf(
        "small crash to the whole banner under the flood: %zu frames before the banner, over "
        "%d ticks; %.3f s\n",
        over->frames_before, CRASH_TO_BANNER_TICKS, crash.count());
    EXPECT_LE(over->frames_before, static_cast<std::size_t>(CRASH_TO_BANNER_TICKS - 1))
        << "frames beyond the crash's ticks before the whole banner showed: ticks that did not "
           "step the crash; "
        << game.keep(small->shown.capture, "small crash") << '\n'
        << game.keep(over->shown.capture, "game over");
    EXPECT_GE(crash.count(), SHORTEST_PART * CRASH_TO_BANNER_TICKS * TICK_SECONDS)
        << "from the small crash to the whole banner: steps beyond the ticks";
    EXPECT_TRUE(read_cell(over->shown.capture, wall).shows(glyphs::CRASH_LARGE, RED))
        << "the wreck stays while the banner is up";

    // Only ENTER and SPACE end the banner.
    expect_unchanged_for(over->shown.capture, BANNER_FLOOD, "the flood over the banner", frames);
    expect_flooded(flood.stop(), "in play");

    // After the flood SPACE still starts the next maze.
    game.press(XK_space);
    ASSERT_TRUE(await(game, "the next build after the flood", SHOW_TIMEOUT, [](const Capture& c) {
        return fresh_fill_prefix(c) >= 2 && banner_reads(c, " GAME OVER ");
    }));

    // And the close button works in the middle of a flood.
    KeyFlood last_flood(server_.display_name(), *window_, BUILD_KEYS);
    ASSERT_FALSE(game_.wait_exit(Milliseconds{500})) << game_.stderr_text();
    const Clock::time_point close_requested = Clock::now();
    x_.request_close(*window_);
    const std::optional<ProcessEnd> end = game_.wait_exit(CLOSE_TIMEOUT);
    ASSERT_TRUE(end) << "still running " << CLOSE_TIMEOUT.count()
                     << " ms after the close request under a flood; "
                     << game.keep_last_capture("not closed");
    EXPECT_EQ(*end, ProcessEnd::exited_with(0));
    EXPECT_EQ(game_.stderr_text(), "");
    // Once the window is gone, the flood has nowhere to type.
    const FloodReport closing = last_flood.stop();
    if (closing.failed_at) {
        EXPECT_GE(*closing.failed_at, close_requested) << closing.failure;
    }
    std::printf("flood over the close: %zu keys in %.2f s\n", closing.keys, closing.lasted.count());
}

}  // namespace
