// Every wall-clock deadline of the window-level tests, in one place. Each is a
// bound on "something went wrong" (a window that never shows, a game that
// never ends, a screen that never comes), never a judgement of pace: the game
// normally opens its window in a tenth of a second and answers a key within a
// frame or two, and a test that judges pace counts the game's own ticks from
// what the window shows. So the deadlines are generous, tens of seconds, to
// hold on a shared, loaded machine as well as on a quiet one.
//
// PWR_TIMEOUT_SCALE, a decimal number from 0.1 to 1000 (1 when unset),
// multiplies all of them for a machine slower still, an emulated one for
// instance; CTest's time limits for these tests scale with it
// (cmake/scale_test_timeouts.cmake, which accepts exactly the same values and
// refuses the others with the same words). Any other value stops the test
// program at once, with a line saying so. Depends on the standard library only.
#pragma once

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>

namespace deadlines {

using Milliseconds = std::chrono::milliseconds;

// No scaled deadline goes beyond a week: a test that waits that long has hung
// on any machine, and a week in milliseconds, even two of them added
// together, fits the int that poll() takes and every clock's range from now.
// The largest deadline here, 180 s, reaches 50 hours at the largest scale.
inline constexpr Milliseconds LONGEST_DEADLINE = std::chrono::hours{24 * 7};

// The scale a value of PWR_TIMEOUT_SCALE gives (1 for none, or an empty one),
// or nothing when the value is refused. Accepted: digits with at most one
// point among them, from 0.1 to 1000 inclusive. The range is judged on the
// digits themselves, as CMake's integer arithmetic must judge them, so that
// CTest and the test programs agree on every value however many digits it has.
inline std::optional<double> parse_timeout_scale(const char* given) {
    if (given == nullptr || *given == '\0') {
        return 1.0;
    }
    const std::string_view text(given);
    const std::size_t point = text.find('.');
    std::string_view whole = text.substr(0, point);
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view{} : text.substr(point + 1);
    const auto digits = [](std::string_view part) {
        return std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (!digits(whole) || !digits(fraction) || whole.size() + fraction.size() == 0) {
        return std::nullopt;
    }
    whole.remove_prefix(std::min(whole.find_first_not_of('0'), whole.size()));
    if (whole.size() > 4) {
        return std::nullopt;
    }
    int units = 0;
    std::from_chars(whole.data(), whole.data() + whole.size(), units);
    const bool fraction_nonzero = fraction.find_first_not_of('0') != std::string_view::npos;
    if (units > 1000 || (units == 1000 && fraction_nonzero) ||
        (units == 0 && (fraction.empty() || fraction.front() == '0'))) {
        return std::nullopt;
    }
    double value = 0;
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// The line a refused value stops the tests with, in CTest's words too.
inline std::string refused_timeout_scale(std::string_view given) {
    return "PWR_TIMEOUT_SCALE=\"" + std::string(given) +
           "\" is not a decimal number from 0.1 to 1000";
}

// PWR_TIMEOUT_SCALE's scale as the environment gives it now; a refused value
// ends the program with status 2 and its line on stderr.
inline double read_timeout_scale() {
    const char* given = std::getenv("PWR_TIMEOUT_SCALE");
    const std::optional<double> scale = parse_timeout_scale(given);
    if (!scale) {
        std::fprintf(stderr, "%s\n", refused_timeout_scale(given).c_str());
        std::exit(2);
    }
    return *scale;
}

// PWR_TIMEOUT_SCALE's scale, read once.
inline double timeout_scale() {
    static const double scale = read_timeout_scale();
    return scale;
}

// A deadline multiplied by a scale, rounded to the millisecond and held
// between none and LONGEST_DEADLINE. Worked out in double, where the longest
// count times any scale is at worst infinite, never wrapped round; only a
// value already held to that range goes back into the integer count.
inline Milliseconds scaled_by(Milliseconds base, double scale) {
    const double product = static_cast<double>(base.count()) * scale;
    const auto longest = static_cast<double>(LONGEST_DEADLINE.count());
    if (!(product < longest)) {  // not a number either
        return LONGEST_DEADLINE;
    }
    if (product <= 0) {
        return Milliseconds{0};
    }
    return Milliseconds{std::llround(product)};
}

inline Milliseconds scaled(Milliseconds base) {
    return scaled_by(base, timeout_scale());
}

}  // namespace deadlines

using Milliseconds = deadlines::Milliseconds;

// The one way the tests wait for a condition. `attempt` is asked at once, then
// again after each `pause`, until it answers with something that counts as
// true (an optional with a value, true) or the deadline has passed; its last
// answer is returned. It is asked once more as the deadline passes, so a
// condition met as time runs out still counts. An attempt that waits itself
// (for a process to end, for the driver's reply) can be given no pause.
template <typename Attempt>
std::invoke_result_t<const Attempt&> poll_until(std::chrono::steady_clock::time_point deadline,
                                                Milliseconds pause, const Attempt& attempt) {
    for (;;) {
        const bool last = std::chrono::steady_clock::now() >= deadline;
        auto answer = attempt();
        if (answer || last) {
            return answer;
        }
        std::this_thread::sleep_for(pause);
    }
}

// As above, with the deadline `timeout` from now.
template <typename Attempt>
std::invoke_result_t<const Attempt&> poll_until(Milliseconds timeout, Milliseconds pause,
                                                const Attempt& attempt) {
    return poll_until(std::chrono::steady_clock::now() + timeout, pause, attempt);
}

// A private server (Xvfb, weston, openbox) up and answering.
inline const deadlines::Milliseconds SERVER_START_TIMEOUT =
    deadlines::scaled(deadlines::Milliseconds{30000});
// A server or a game that was asked to stop, before it is killed.
inline const deadlines::Milliseconds STOP_TIMEOUT =
    deadlines::scaled(deadlines::Milliseconds{10000});
// The game's window titled, mapped and viewable after its start.
inline const deadlines::Milliseconds WINDOW_TIMEOUT =
    deadlines::scaled(deadlines::Milliseconds{60000});
// The game gone after the close request (or a window manager's Alt+F4).
inline const deadlines::Milliseconds CLOSE_TIMEOUT =
    deadlines::scaled(deadlines::Milliseconds{10000});
// A game that cannot start (no display, a failing call) ended by itself;
// the latest failure comes 400 ticks into a build.
inline const deadlines::Milliseconds FAILURE_TIMEOUT =
    deadlines::scaled(deadlines::Milliseconds{60000});
// The build's 668 ticks, about 11 s, seen through to the craft on its start.
inline const deadlines::Milliseconds BUILD_TIMEOUT =
    deadlines::scaled(deadlines::Milliseconds{60000});
// What the game shows within some ticks of a key or of the window showing:
// a move, a crash, a banner, the status column's 86 ticks, ten frames.
inline const deadlines::Milliseconds SHOW_TIMEOUT =
    deadlines::scaled(deadlines::Milliseconds{30000});

// The browser tests' driver (tests/browser/driver.mjs) up with its browser
// started: Firefox takes a few seconds on an idle machine. The driver keeps no
// deadline of its own; these bound it.
inline const deadlines::Milliseconds BROWSER_START_TIMEOUT =
    deadlines::scaled(deadlines::Milliseconds{60000});
// The driver's reply to one command: a page loaded, a capture read, a key sent.
inline const deadlines::Milliseconds BROWSER_REPLY_TIMEOUT =
    deadlines::scaled(deadlines::Milliseconds{30000});

// Under valgrind's memcheck with a software renderer everything is some fifty
// times slower than normal. The ticks still come from the timer, and the frame
// loop drops frames rather than ticks, so the build takes its 11 s of ticks;
// but a frame takes a good part of a second to draw, and start-up and exit
// take tens of seconds on a loaded machine.
inline const deadlines::Milliseconds MEMCHECK_WINDOW_TIMEOUT =
    deadlines::scaled(deadlines::Milliseconds{120000});
inline const deadlines::Milliseconds MEMCHECK_BUILD_TIMEOUT =
    deadlines::scaled(deadlines::Milliseconds{180000});
inline const deadlines::Milliseconds MEMCHECK_SHOW_TIMEOUT =
    deadlines::scaled(deadlines::Milliseconds{60000});
inline const deadlines::Milliseconds MEMCHECK_EXIT_TIMEOUT =
    deadlines::scaled(deadlines::Milliseconds{120000});
// A failing start-up under memcheck, the one 400 ticks into a build included.
inline const deadlines::Milliseconds MEMCHECK_FAILURE_TIMEOUT =
    deadlines::scaled(deadlines::Milliseconds{180000});

// The arm64 game under qemu-user: its first seconds are much slower than
// natively, and every frame is drawn by an emulated llvmpipe.
inline const deadlines::Milliseconds QEMU_WINDOW_TIMEOUT =
    deadlines::scaled(deadlines::Milliseconds{120000});
inline const deadlines::Milliseconds QEMU_BUILD_TIMEOUT =
    deadlines::scaled(deadlines::Milliseconds{180000});
inline const deadlines::Milliseconds QEMU_SHOW_TIMEOUT =
    deadlines::scaled(deadlines::Milliseconds{60000});
inline const deadlines::Milliseconds QEMU_CLOSE_TIMEOUT =
    deadlines::scaled(deadlines::Milliseconds{60000});
