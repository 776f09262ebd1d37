// Every wall-clock deadline of the window-level tests, in one place. Each is a
// bound on "something went wrong" (a window that never shows, a game that
// never ends, a screen that never comes), never a judgement of pace: the game
// normally opens its window in a tenth of a second and answers a key within a
// frame or two, and a test that judges pace counts the game's own ticks from
// what the window shows. So the deadlines are generous, tens of seconds, to
// hold on a shared, loaded machine as well as on a quiet one.
//
// PWR_TIMEOUT_SCALE, a positive number (1 when unset), multiplies all of them
// for a machine slower still, an emulated one for instance; CTest's time
// limits for these tests scale with it (cmake/scale_test_timeouts.cmake). A
// value that is not a positive number stops the test program at once, with a
// line saying so. Depends on the standard library only.
#pragma once

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace deadlines {

using Milliseconds = std::chrono::milliseconds;

// PWR_TIMEOUT_SCALE's value, read once.
inline double timeout_scale() {
    static const double scale = [] {
        const char* given = std::getenv("PWR_TIMEOUT_SCALE");
        if (given == nullptr || *given == '\0') {
            return 1.0;
        }
        // Digits with at most one point among them, as CTest reads it too.
        int digits = 0;
        int points = 0;
        for (const char* c = given; *c != '\0'; ++c) {
            digits += *c >= '0' && *c <= '9' ? 1 : 0;
            points += *c == '.' ? 1 : 0;
        }
        const double value = std::strtod(given, nullptr);
        if (digits == 0 || points > 1 || digits + points != static_cast<int>(std::strlen(given)) ||
            !(value > 0)) {
            std::fprintf(stderr, "PWR_TIMEOUT_SCALE=\"%s\" is not a positive number\n", given);
            std::exit(2);
        }
        return value;
    }();
    return scale;
}

inline Milliseconds scaled(Milliseconds base) {
    return Milliseconds{std::llround(static_cast<double>(base.count()) * timeout_scale())};
}

}  // namespace deadlines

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
