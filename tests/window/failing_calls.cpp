// Preloaded into the game to make one Allegro call fail on demand: the call
// named by PWR_FAIL_CALL returns its failure value (or throws, see below),
// every other one goes to the real library. It lets the tests see each failed
// start-up step from outside, with the same binary a player runs. Test use
// only.
//
// Only the game's own calls fail and count. Allegro calls some of these
// functions itself, through the same exported symbols (al_get_system_config
// all along; al_create_bitmap for its default window icon since 5.2.10): such
// a call goes to the real function uncounted, so a failure lands on the step
// the game checks, and the Nth call is the game's Nth on every release.
//
// PWR_FAIL_CALL takes three forms:
//   NAME                 every call of NAME by the game fails;
//   NAME#N               only the game's Nth call of NAME fails (counted
//                        from 1), for a function the game calls more than
//                        once;
//   al_wait_for_event@T  the game's call that returns the timer's tick T (or
//                        a later one) throws std::bad_alloc out of the frame
//                        loop, as an allocation failing in the middle of a
//                        run would.
#include <allegro5/allegro.h>

#include <atomic>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <system_error>

#include "preloaded.hpp"

namespace {

struct Chosen {
    std::string call;       // empty when nothing is to fail
    long nth = 0;           // 0: every call
    std::int64_t tick = 0;  // 0: not a tick
};

// A number after the call's name, or an abort: a typo in a test's table
// should not quietly make nothing fail.
template <class Number>
Number number_after(std::string_view text, std::string_view whole) {
    Number value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || value <= 0) {
        std::fprintf(stderr, "failing_calls: bad PWR_FAIL_CALL=%.*s\n",
                     static_cast<int>(whole.size()), whole.data());
        std::abort();
    }
    return value;
}

Chosen parse(const char* variable) {
    Chosen chosen;
    if (variable == nullptr) {
        return chosen;
    }
    const std::string_view whole = variable;
    const std::size_t mark = whole.find_first_of("#@");
    chosen.call = whole.substr(0, mark);
    if (mark == std::string_view::npos) {
        return chosen;
    }
    const std::string_view number = whole.substr(mark + 1);
    if (whole[mark] == '#') {
        chosen.nth = number_after<long>(number, whole);
    } else {
        chosen.tick = number_after<std::int64_t>(number, whole);
    }
    return chosen;
}

const Chosen& chosen() {
    static const Chosen parsed = parse(std::getenv("PWR_FAIL_CALL"));
    return parsed;
}

// Whether this call of `call`, returning to `return_address`, is to fail;
// `calls` counts the game's calls so far.
bool failing(const char* call, std::atomic<long>& calls, const void* return_address) {
    const Chosen& c = chosen();
    if (c.call != call || c.tick != 0 || !called_by_program(return_address)) {
        return false;
    }
    const long this_call = ++calls;
    return c.nth == 0 || c.nth == this_call;
}

}  // namespace

extern "C" {

bool al_install_system(int version, int (*atexit_ptr)(void (*)())) {
    static const auto call =
        real_definition<bool (*)(int, int (*)(void (*)()))>("al_install_system");
    static std::atomic<long> calls{0};
    return !failing("al_install_system", calls, __builtin_return_address(0)) &&
           call(version, atexit_ptr);
}

ALLEGRO_CONFIG* al_get_system_config(void) {
    static const auto call = real_definition<ALLEGRO_CONFIG* (*)()>("al_get_system_config");
    static std::atomic<long> calls{0};
    return failing("al_get_system_config", calls, __builtin_return_address(0)) ? nullptr : call();
}

ALLEGRO_DISPLAY* al_create_display(int w, int h) {
    static const auto call = real_definition<ALLEGRO_DISPLAY* (*)(int, int)>("al_create_display");
    static std::atomic<long> calls{0};
    return failing("al_create_display", calls, __builtin_return_address(0)) ? nullptr : call(w, h);
}

ALLEGRO_TIMER* al_create_timer(double speed_secs) {
    static const auto call = real_definition<ALLEGRO_TIMER* (*)(double)>("al_create_timer");
    static std::atomic<long> calls{0};
    return failing("al_create_timer", calls, __builtin_return_address(0)) ? nullptr
                                                                          : call(speed_secs);
}

bool al_install_keyboard(void) {
    static const auto call = real_definition<bool (*)()>("al_install_keyboard");
    static std::atomic<long> calls{0};
    return !failing("al_install_keyboard", calls, __builtin_return_address(0)) && call();
}

bool al_is_keyboard_installed(void) {
    static const auto call = real_definition<bool (*)()>("al_is_keyboard_installed");
    static std::atomic<long> calls{0};
    return !failing("al_is_keyboard_installed", calls, __builtin_return_address(0)) && call();
}

ALLEGRO_EVENT_QUEUE* al_create_event_queue(void) {
    static const auto call = real_definition<ALLEGRO_EVENT_QUEUE* (*)()>("al_create_event_queue");
    static std::atomic<long> calls{0};
    return failing("al_create_event_queue", calls, __builtin_return_address(0)) ? nullptr : call();
}

ALLEGRO_BITMAP* al_create_bitmap(int w, int h) {
    static const auto call = real_definition<ALLEGRO_BITMAP* (*)(int, int)>("al_create_bitmap");
    static std::atomic<long> calls{0};
    return failing("al_create_bitmap", calls, __builtin_return_address(0)) ? nullptr : call(w, h);
}

ALLEGRO_BITMAP* al_create_sub_bitmap(ALLEGRO_BITMAP* parent, int x, int y, int w, int h) {
    static const auto call =
        real_definition<ALLEGRO_BITMAP* (*)(ALLEGRO_BITMAP*, int, int, int, int)>(
            "al_create_sub_bitmap");
    static std::atomic<long> calls{0};
    return failing("al_create_sub_bitmap", calls, __builtin_return_address(0))
               ? nullptr
               : call(parent, x, y, w, h);
}

// Thrown only into the game's frame loop, after the real call has returned:
// the exception unwinds the game's frames, never a library's.
void al_wait_for_event(ALLEGRO_EVENT_QUEUE* queue, ALLEGRO_EVENT* ret_event) {
    static const auto call =
        real_definition<void (*)(ALLEGRO_EVENT_QUEUE*, ALLEGRO_EVENT*)>("al_wait_for_event");
    const void* const return_address = __builtin_return_address(0);
    call(queue, ret_event);
    const Chosen& c = chosen();
    if (c.tick != 0 && c.call == "al_wait_for_event" && called_by_program(return_address) &&
        ret_event != nullptr && ret_event->type == ALLEGRO_EVENT_TIMER &&
        ret_event->timer.count >= c.tick) {
        throw std::bad_alloc();
    }
}

}  // extern "C"
