// Preloaded into the game to write down, in order, the frame loop's calls that
// decide what reaches the screen and when: its al_hold_bitmap_drawing calls,
// its bitmap draws, al_flip_display, al_wait_for_event and its asks whether the
// event queue is empty (the loop draws only then). At the first flip
// it also saves the back buffer, the very picture that flip shows, as a PPM
// image. Calls Allegro makes of itself pass through unrecorded. Test use only.
//
// PWR_FRAME_RECORD names the record file; the image goes beside it, named
// as the record with ".ppm" added. Without it nothing is recorded. One line a
// call, where HELD is al_is_bitmap_drawing_held() at that moment (1 or 0):
//   hold 1 | hold 0        al_hold_bitmap_drawing(true | false)
//   draw HELD X Y W H      al_draw_tinted_scaled_bitmap onto that rectangle,
//                          the one draw call the game makes
//   flip HELD              al_flip_display
//   wait                   al_wait_for_event, before it waits
//   empty 1 | empty 0      al_is_event_queue_empty, with its answer
// The file is flushed at each flip, so while the game runs it holds whole
// frames, which a test may count. Every Allegro function it calls (the real
// ones behind its stand-ins, those it reads the back buffer with) is reached
// through real_definition, so that this library has no undefined symbol and
// loads into any process the test starts.
#include <allegro5/allegro.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "preloaded.hpp"

namespace {

bool drawing_held() {
    static const auto call =
        real_definition<decltype(&al_is_bitmap_drawing_held)>("al_is_bitmap_drawing_held");
    return call();
}

// Writes the target's back buffer as a binary PPM. A read-only lock leaves
// its pixels as they are for the flip that follows.
void save_back_buffer(const std::string& path) {
    static const auto current_display =
        real_definition<decltype(&al_get_current_display)>("al_get_current_display");
    static const auto backbuffer =
        real_definition<decltype(&al_get_backbuffer)>("al_get_backbuffer");
    static const auto width =
        real_definition<decltype(&al_get_bitmap_width)>("al_get_bitmap_width");
    static const auto height =
        real_definition<decltype(&al_get_bitmap_height)>("al_get_bitmap_height");
    static const auto lock = real_definition<decltype(&al_lock_bitmap)>("al_lock_bitmap");
    static const auto unlock = real_definition<decltype(&al_unlock_bitmap)>("al_unlock_bitmap");
    static const auto get_pixel = real_definition<decltype(&al_get_pixel)>("al_get_pixel");
    static const auto unmap = real_definition<decltype(&al_unmap_rgb)>("al_unmap_rgb");

    ALLEGRO_BITMAP* const back = backbuffer(current_display());
    const int w = width(back);
    const int h = height(back);
    if (lock(back, ALLEGRO_PIXEL_FORMAT_ANY, ALLEGRO_LOCK_READONLY) == nullptr) {
        std::fprintf(stderr, "frame_recorder: cannot lock the back buffer\n");
        std::abort();
    }
    std::vector<char> pixels;
    pixels.reserve(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            unsigned char r = 0;
            unsigned char g = 0;
            unsigned char b = 0;
            unmap(get_pixel(back, x, y), &r, &g, &b);
            for (const unsigned char channel : {r, g, b}) {
                pixels.push_back(static_cast<char>(channel));
            }
        }
    }
    unlock(back);
    std::ofstream image(path, std::ios::binary);
    image << "P6\n" << w << ' ' << h << "\n255\n";
    image.write(pixels.data(), static_cast<std::streamsize>(pixels.size()));
    if (!image.flush()) {
        std::fprintf(stderr, "frame_recorder: cannot write %s\n", path.c_str());
        std::abort();
    }
}

class Record {
public:
    // The process's record, or nullptr when none was asked for.
    static Record* get() {
        static Record record(std::getenv("PWR_FRAME_RECORD"));
        return record.file_.is_open() ? &record : nullptr;
    }

    void line(const char* text) {
        const std::lock_guard<std::mutex> lock(mutex_);
        file_ << text;
    }

    void flip(bool held) {
        const std::lock_guard<std::mutex> lock(mutex_);
        file_ << (held ? "flip 1\n" : "flip 0\n");
        if (!flipped_) {
            save_back_buffer(path_ + ".ppm");
            flipped_ = true;
        }
        file_.flush();
    }

private:
    explicit Record(const char* path) {
        if (path == nullptr) {
            return;
        }
        path_ = path;
        file_.open(path);
        if (!file_) {
            // A test that asked for a record must not go on without one.
            std::fprintf(stderr, "frame_recorder: cannot write %s\n", path);
            std::abort();
        }
    }

    std::mutex mutex_;
    std::string path_;
    std::ofstream file_;
    bool flipped_ = false;
};

}  // namespace

extern "C" {

void al_hold_bitmap_drawing(bool hold) {
    static const auto call =
        real_definition<decltype(&al_hold_bitmap_drawing)>("al_hold_bitmap_drawing");
    Record* const record = Record::get();
    if (record != nullptr && called_by_program(__builtin_return_address(0))) {
        record->line(hold ? "hold 1\n" : "hold 0\n");
    }
    call(hold);
}

void al_draw_tinted_scaled_bitmap(ALLEGRO_BITMAP* bitmap, ALLEGRO_COLOR tint, float sx, float sy,
                                  float sw, float sh, float dx, float dy, float dw, float dh,
                                  int flags) {
    static const auto call =
        real_definition<decltype(&al_draw_tinted_scaled_bitmap)>("al_draw_tinted_scaled_bitmap");
    Record* const record = Record::get();
    if (record != nullptr && called_by_program(__builtin_return_address(0))) {
        char text[128];
        std::snprintf(text, sizeof text, "draw %d %g %g %g %g\n", drawing_held() ? 1 : 0,
                      static_cast<double>(dx), static_cast<double>(dy), static_cast<double>(dw),
                      static_cast<double>(dh));
        record->line(text);
    }
    call(bitmap, tint, sx, sy, sw, sh, dx, dy, dw, dh, flags);
}

void al_flip_display(void) {
    static const auto call = real_definition<decltype(&al_flip_display)>("al_flip_display");
    Record* const record = Record::get();
    if (record != nullptr && called_by_program(__builtin_return_address(0))) {
        record->flip(drawing_held());
    }
    call();
}

void al_wait_for_event(ALLEGRO_EVENT_QUEUE* queue, ALLEGRO_EVENT* ret_event) {
    static const auto call = real_definition<decltype(&al_wait_for_event)>("al_wait_for_event");
    Record* const record = Record::get();
    if (record != nullptr && called_by_program(__builtin_return_address(0))) {
        record->line("wait\n");
    }
    call(queue, ret_event);
}

bool al_is_event_queue_empty(ALLEGRO_EVENT_QUEUE* queue) {
    static const auto call =
        real_definition<decltype(&al_is_event_queue_empty)>("al_is_event_queue_empty");
    const bool empty = call(queue);
    Record* const record = Record::get();
    if (record != nullptr && called_by_program(__builtin_return_address(0))) {
        record->line(empty ? "empty 1\n" : "empty 0\n");
    }
    return empty;
}

}  // extern "C"
