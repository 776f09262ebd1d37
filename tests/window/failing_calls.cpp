// Preloaded into the game to make one Allegro call fail on demand: the call
// named by PWR_FAIL_CALL returns its failure value, every other one goes to
// the real library. It lets the tests see each failed start-up step from
// outside, with the same binary a player runs. Test use only.
#include <allegro5/allegro.h>
#include <dlfcn.h>

#include <bit>
#include <cstdlib>
#include <cstring>

namespace {

bool failing(const char* call) {
    const char* chosen = std::getenv("PWR_FAIL_CALL");
    return chosen != nullptr && std::strcmp(chosen, call) == 0;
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
    return !failing("al_install_system") && call(version, atexit_ptr);
}

ALLEGRO_DISPLAY* al_create_display(int w, int h) {
    static const auto call = real<ALLEGRO_DISPLAY* (*)(int, int)>("al_create_display");
    return failing("al_create_display") ? nullptr : call(w, h);
}

ALLEGRO_TIMER* al_create_timer(double speed_secs) {
    static const auto call = real<ALLEGRO_TIMER* (*)(double)>("al_create_timer");
    return failing("al_create_timer") ? nullptr : call(speed_secs);
}

bool al_install_keyboard(void) {
    static const auto call = real<bool (*)()>("al_install_keyboard");
    return !failing("al_install_keyboard") && call();
}

ALLEGRO_EVENT_QUEUE* al_create_event_queue(void) {
    static const auto call = real<ALLEGRO_EVENT_QUEUE* (*)()>("al_create_event_queue");
    return failing("al_create_event_queue") ? nullptr : call();
}

ALLEGRO_BITMAP* al_create_bitmap(int w, int h) {
    static const auto call = real<ALLEGRO_BITMAP* (*)(int, int)>("al_create_bitmap");
    return failing("al_create_bitmap") ? nullptr : call(w, h);
}

ALLEGRO_BITMAP* al_create_sub_bitmap(ALLEGRO_BITMAP* parent, int x, int y, int w, int h) {
    static const auto call =
        real<ALLEGRO_BITMAP* (*)(ALLEGRO_BITMAP*, int, int, int, int)>("al_create_sub_bitmap");
    return failing("al_create_sub_bitmap") ? nullptr : call(parent, x, y, w, h);
}

}  // extern "C"
