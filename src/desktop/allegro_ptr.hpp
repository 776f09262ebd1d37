// Single owners for Allegro's handles. Depends on Allegro's core only.
// One stateless deleter with an overload per handle type, so each handle is a
// plain unique_ptr and dies in the reverse order of its creation.
#pragma once

#include <allegro5/allegro.h>

#include <memory>

struct AllegroDeleter {
    void operator()(ALLEGRO_DISPLAY* display) const noexcept { al_destroy_display(display); }
    void operator()(ALLEGRO_TIMER* timer) const noexcept { al_destroy_timer(timer); }
    void operator()(ALLEGRO_EVENT_QUEUE* queue) const noexcept { al_destroy_event_queue(queue); }
    void operator()(ALLEGRO_BITMAP* bitmap) const noexcept { al_destroy_bitmap(bitmap); }
};

template <class T>
using AllegroPtr = std::unique_ptr<T, AllegroDeleter>;
