// The floor under the game's costs: a bare Allegro program with the game's
// start-up sequence, its threads and its frame loop, drawing the same 300 held,
// tinted, scaled sub-bitmaps of one 8 x 384 sheet per frame and nothing else.
// Whatever the game spends above this program is the game's own. Depends on
// Allegro's core and allegro_ptr.hpp only; never installed.
#include <allegro5/allegro.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "desktop/allegro_ptr.hpp"

namespace {

// The game's own figures, repeated rather than shared so that nothing of the
// game's code runs here.
constexpr std::uint32_t REQUESTED_ALLEGRO_VERSION = 0x05020601;
constexpr double TICK_SECONDS = 1.0 / 60.0;
constexpr int SCREEN_WIDTH = 640;
constexpr int SCREEN_HEIGHT = 480;
constexpr int GRID_WIDTH = 20;
constexpr int GRID_HEIGHT = 15;
constexpr int CELL_COUNT = GRID_WIDTH * GRID_HEIGHT;
constexpr int CELL_PIXELS = 32;
constexpr int ICON_SIZE = 8;
constexpr int ICON_COUNT = 48;
// A title of its own, so a measuring driver can tell the two windows apart.
constexpr const char* WINDOW_TITLE = "PetalWingRunner floor";

class StartupFailure : public std::exception {
public:
    explicit StartupFailure(const char* what) : what_(what) {}
    const char* what() const noexcept override { return what_; }

private:
    const char* what_;
};

void check(bool condition, const char* what) {
    if (!condition) {
        throw StartupFailure(what);
    }
}

// The sheet with its 48 icons cut from it; declared after it, the icons are
// destroyed first, as in the game.
struct Sheet {
    AllegroPtr<ALLEGRO_BITMAP> bitmap;
    std::vector<AllegroPtr<ALLEGRO_BITMAP>> icons;
};

// Every pixel of the sheet written under one lock; some lit, so a frame that
// tints an icon shows it. Leaves the thread with no target bitmap, as the
// game's icon record does.
Sheet make_sheet() {
    Sheet sheet;
    sheet.bitmap.reset(al_create_bitmap(ICON_SIZE, ICON_SIZE * ICON_COUNT));
    check(sheet.bitmap != nullptr, "al_create_bitmap(8, 384) failed");
    ALLEGRO_BITMAP* const bitmap = sheet.bitmap.get();
    al_set_target_bitmap(bitmap);
    const bool locked =
        al_lock_bitmap(bitmap, ALLEGRO_PIXEL_FORMAT_ANY, ALLEGRO_LOCK_WRITEONLY) != nullptr;
    const ALLEGRO_COLOR set = al_map_rgba_f(1.0f, 1.0f, 1.0f, 1.0f);
    const ALLEGRO_COLOR clear = al_map_rgba_f(0.0f, 0.0f, 0.0f, 1.0f);
    for (int y = 0; y < ICON_SIZE * ICON_COUNT; ++y) {
        for (int x = 0; x < ICON_SIZE; ++x) {
            al_put_pixel(x, y, (x + y) % 3 == 0 ? set : clear);
        }
    }
    if (locked) {
        al_unlock_bitmap(bitmap);
    }
    al_set_target_bitmap(nullptr);
    for (int i = 0; i < ICON_COUNT; ++i) {
        sheet.icons.emplace_back(
            al_create_sub_bitmap(bitmap, 0, i * ICON_SIZE, ICON_SIZE, ICON_SIZE));
        check(sheet.icons.back() != nullptr, "al_create_sub_bitmap failed");
    }
    return sheet;
}

// The first frame is black, like the game's; from then on each tick lights
// one more cell in green, top left first, so the first tick shows where the
// game's does and a watcher can time both programs by the same pixels.
void draw(const Sheet& sheet, int lit_cells) {
    const ALLEGRO_COLOR black = al_map_rgb(0, 0, 0);
    const ALLEGRO_COLOR green = al_map_rgb(0, 255, 0);
    al_hold_bitmap_drawing(true);
    for (int cell = 0; cell < CELL_COUNT; ++cell) {
        ALLEGRO_BITMAP* const icon = sheet.icons[static_cast<std::size_t>(cell % ICON_COUNT)].get();
        const int column = cell % GRID_WIDTH;
        const int row = cell / GRID_WIDTH;
        al_draw_tinted_scaled_bitmap(
            icon, cell < lit_cells ? green : black, 0.0f, 0.0f, static_cast<float>(ICON_SIZE),
            static_cast<float>(ICON_SIZE), static_cast<float>(column * CELL_PIXELS),
            static_cast<float>(row * CELL_PIXELS), static_cast<float>(CELL_PIXELS),
            static_cast<float>(CELL_PIXELS), 0);
    }
    al_hold_bitmap_drawing(false);
}

void floor_main() {
    check(al_install_system(static_cast<int>(REQUESTED_ALLEGRO_VERSION), nullptr),
          "al_install_system failed");

    const AllegroPtr<ALLEGRO_DISPLAY> display(al_create_display(SCREEN_WIDTH, SCREEN_HEIGHT));
    check(display != nullptr, "al_create_display(640, 480) failed");
    ALLEGRO_BITMAP* const backbuffer = al_get_backbuffer(display.get());
    al_set_window_title(display.get(), WINDOW_TITLE);

    const AllegroPtr<ALLEGRO_TIMER> timer(al_create_timer(TICK_SECONDS));
    check(timer != nullptr, "al_create_timer(1/60 s) failed");
    check(al_install_keyboard(), "al_install_keyboard() failed");

    const AllegroPtr<ALLEGRO_EVENT_QUEUE> queue(al_create_event_queue());
    check(queue != nullptr, "al_create_event_queue() failed");
    al_register_event_source(queue.get(), al_get_display_event_source(display.get()));
    al_register_event_source(queue.get(), al_get_timer_event_source(timer.get()));
    al_register_event_source(queue.get(), al_get_keyboard_event_source());

    const Sheet sheet = make_sheet();
    al_set_target_bitmap(backbuffer);
    al_start_timer(timer.get());

    int lit_cells = 0;
    bool redraw = true;
    for (;;) {
        if (redraw && al_is_event_queue_empty(queue.get())) {
            draw(sheet, lit_cells);
            al_flip_display();
            redraw = false;
        }
        ALLEGRO_EVENT event;
        al_wait_for_event(queue.get(), &event);
        if (event.type == ALLEGRO_EVENT_TIMER) {
            lit_cells = lit_cells < CELL_COUNT ? lit_cells + 1 : lit_cells;
            redraw = true;
        } else if (event.type == ALLEGRO_EVENT_DISPLAY_CLOSE) {
            return;
        }
    }
}

// The game runs everything on a thread of its own while the process's first
// thread waits in join; Allegro binds the display's GL context to the thread
// that creates it. The floor does the same, so that the two pay for the same
// threads, the same context hand-offs and the same event delivery.
int run_floor(int, char**) {
    bool failed = true;
    try {
        std::thread worker([&failed] {
            try {
                floor_main();
                failed = false;
            } catch (const std::exception& error) {
                std::fprintf(stderr, "petalwing_floor: %s\n", error.what());
            }
        });
        worker.join();
    } catch (const std::system_error& error) {
        std::fprintf(stderr, "petalwing_floor: could not start its thread: %s\n", error.what());
    }
    al_uninstall_system();
    return failed ? 1 : 0;
}

}  // namespace

int main() {
    return al_run_main(0, nullptr, run_floor);
}
