// Preloaded into the game to make one Allegro call fail on demand: the call
// named by PWR_FAIL_CALL returns its failure value (or throws, see below),
// every other one goes to the real library. It lets the tests see each failed start-up step from
// outside, with the same binary a player runs. Test use only.
//
// PWR_FAIL_CALL takes three forms:
//   NAME                 every call of NAME fails;
//   NAME#N               only the Nth call of NAME fails (counted from 1), for
//                        a function the game calls more than once;
//   al_wait_for_event@T  the call that returns the timer's tick T (or a later
//                        one) throws std::bad_alloc out of the frame loop, as
//                        an allocation failing in the middle of a run would.
#include <allegro5/allegro.h>
#include <dlfcn.h>

#include <atomic>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <system_error>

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

// Whether this call of `call` is to fail; `calls` counts its calls so far.
bool failing(const char* call, std::atomic<long>& calls) {
    const Chosen& c = chosen();
    if (c.call != call || c.tick != 0) {
        return false;
    }
    const long this_call = ++calls;
    return c.nth == 0 || c.nth == this_call;
}

// The library's own definition, found past this one in the lookup order.
template <class Function>
Function real(const char* call) {
    void* const found = dlsym(RTLD_NEXT, call);
    if (found == nullptr) {
        std::abort();  // the game could not have linked without it
    }
    return std::bit_cast<Function>(found);
}

}  // namespace

extern "C" {

bool al_install_system(int version, int (*atexit_ptr)(void (*)())) {
    static const auto call = real<bool (*)(int, int (*)(void (*)()))>("al_install_system");
    static std::atomic<long> calls{0};
    return !failing("al_install_system", calls) && call(version, atexit_ptr);
}

ALLEGRO_DISPLAY* al_create_display(int w, int h) {
    static const auto call = real<ALLEGRO_DISPLAY* (*)(int, int)>("al_create_display");
    static std::atomic<long> calls{0};
    return failing("al_create_display", calls) ? nullptr : call(w, h);
}

ALLEGRO_TIMER* al_create_timer(double speed_secs) {
    static const auto call = real<ALLEGRO_TIMER* (*)(double)>("al_create_timer");
    static std::atomic<long> calls{0};
    return failing("al_create_timer", calls) ? nullptr : call(speed_secs);
}

bool al_install_keyboard(void) {
    static const auto call = real<bool (*)()>("al_install_keyboard");
    static std::atomic<long> calls{0};
    return !failing("al_install_keyboard", calls) && call();
}

ALLEGRO_EVENT_QUEUE* al_create_event_queue(void) {
    static const auto call = real<ALLEGRO_EVENT_QUEUE* (*)()>("al_create_event_queue");
    static std::atomic<long> calls{0};
    return failing("al_create_event_queue", calls) ? nullptr : call();
}

ALLEGRO_BITMAP* al_create_bitmap(int w, int h) {
    static const auto call = real<ALLEGRO_BITMAP* (*)(int, int)>("al_create_bitmap");
    static std::atomic<long> calls{0};
    return failing("al_create_bitmap", calls) ? nullptr : call(w, h);
}

ALLEGRO_BITMAP* al_create_sub_bitmap(ALLEGRO_BITMAP* parent, int x, int y, int w, int h) {
    static const auto call =
        real<ALLEGRO_BITMAP* (*)(ALLEGRO_BITMAP*, int, int, int, int)>("al_create_sub_bitmap");
    static std::atomic<long> calls{0};
    return failing("al_create_sub_bitmap", calls) ? nullptr : call(parent, x, y, w, h);
}

// The game calls this from its own frame loop, so an exception thrown here,
// after the real call has returned, unwinds the game's frames only, never the
// library's.
void al_wait_for_event(ALLEGRO_EVENT_QUEUE* queue, ALLEGRO_EVENT* ret_event) {
    static const auto call =
        real<void (*)(ALLEGRO_EVENT_QUEUE*, ALLEGRO_EVENT*)>("al_wait_for_event");
    call(queue, ret_event);
    const Chosen& c = chosen();
    if (c.tick != 0 && c.call == "al_wait_for_event" && ret_event != nullptr &&
        ret_event->type == ALLEGRO_EVENT_TIMER && ret_event->timer.count >= c.tick) {
        throw std::bad_alloc();
    }
}

}  // extern "C"
