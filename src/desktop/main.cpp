#include "desktop/main.hpp"

#include <allegro5/allegro.h>

#include <array>
#include <cstddef>
#include <cstdio>
#include <exception>
#include <thread>

#include "desktop/allegro_ptr.hpp"
#include "desktop/game_display.hpp"
#include "desktop/icons.hpp"
#include "rules/fatal.hpp"
#include "rules/game_display.hpp"
#include "rules/game_logic.hpp"
#include "rules/icons.hpp"
#include "rules/level_flow.hpp"
#include "rules/random.hpp"
#include "rules/status_column.hpp"

namespace {

// The double nearest to 1/60 s.
constexpr double TICK_SECONDS = 1.0 / 60.0;
static_assert(TICK_SECONDS == 0.016666666666666666);

constexpr const char* WINDOW_TITLE = "PetalWingRunner";

// The rules are written in the key codes below; the shell hands Allegro's on
// unchanged, so the two must agree.
static_assert(ALLEGRO_KEY_LEFT == keys::LEFT && ALLEGRO_KEY_RIGHT == keys::RIGHT &&
              ALLEGRO_KEY_UP == keys::UP && ALLEGRO_KEY_DOWN == keys::DOWN &&
              ALLEGRO_KEY_ENTER == keys::ENTER && ALLEGRO_KEY_SPACE == keys::SPACE);

std::string dotted_version(std::uint32_t version) {
    return std::to_string(version >> 24) + '.' + std::to_string((version >> 16) & 0xff) + '.' +
           std::to_string((version >> 8) & 0xff) + '.' + std::to_string(version & 0xff);
}

void frame_loop(ALLEGRO_EVENT_QUEUE* queue, GameDisplay& grid, const Icons& icons,
                const IconBitmaps& bitmaps, Progress& progress, GamePhase& phase, Random& random) {
    bool redraw = true;
    for (;;) {
        // Draw only when a tick has happened and nothing else is waiting, so
        // a slow frame drops frames, never game steps.
        if (redraw && al_is_event_queue_empty(queue)) {
            draw(grid, bitmaps);
            al_flip_display();
            redraw = false;
        }
        ALLEGRO_EVENT event;
        al_wait_for_event(queue, &event);
        switch (event.type) {
            case ALLEGRO_EVENT_TIMER:
                phase.step(grid, icons, progress, random);
                update_status_column(grid, icons, progress);
                redraw = true;
                break;
            case ALLEGRO_EVENT_KEY_CHAR:
                // Auto-repeats included: holding a key repeats its action.
                phase.key(static_cast<std::uint32_t>(event.keyboard.keycode), grid, icons, progress,
                          random);
                break;
            case ALLEGRO_EVENT_DISPLAY_CLOSE:
                return;
            default:
                // Key-down, key-up, expose and the like change nothing.
                break;
        }
    }
}

// Gives the window the game's own icon in place of Allegro's default one.
// Allegro copies the pixels into the window's _NET_WM_ICON property at once,
// so the bitmaps go as soon as they are handed over.
void show_window_icon(ALLEGRO_DISPLAY* display) {
    const WindowIcons window_icons = make_window_icons();
    std::array<ALLEGRO_BITMAP*, WINDOW_ICON_SIZES.size()> bitmaps{};
    for (std::size_t i = 0; i < bitmaps.size(); ++i) {
        bitmaps[i] = window_icons[i].get();
    }
    al_set_display_icons(display, static_cast<int>(bitmaps.size()), bitmaps.data());
}

}  // namespace

std::string version_mismatch_message(std::uint32_t system_version) {
    return "The system Allegro version (" + dotted_version(system_version) +
           ") does not match the version of this binding (" +
           dotted_version(REQUESTED_ALLEGRO_VERSION) + ")";
}

void user_main() {
    // The game writes no files, but Allegro's configuration files can turn on
    // its trace, which writes allegro.log into the current folder (hundreds of
    // kilobytes a second). With a handler of our own, whatever it traces goes
    // nowhere. Set before al_install_system, which reads those files.
    al_register_trace_handler([](const char*) {});
    if (!al_install_system(static_cast<int>(REQUESTED_ALLEGRO_VERSION), nullptr)) {
        fatal(version_mismatch_message(al_get_allegro_version()));
    }
    // Closing the window is the only way out. Allegro's X11 keyboard would
    // otherwise end the process on Ctrl+Alt+End or Ctrl+Alt+Delete with a
    // SIGTERM, and its configuration files could turn that on; a value set
    // here, before the keyboard reads it, wins over them.
    ALLEGRO_CONFIG* const system_config = al_get_system_config();
    check(system_config != nullptr, "al_get_system_config() failed");
    al_set_config_value(system_config, "keyboard", "enable_three_finger_exit", "false");

    // Locals are released in reverse order: icons, queue, timer, display.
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
    check(al_is_keyboard_installed(), "the keyboard is not installed");
    al_register_event_source(queue.get(), al_get_keyboard_event_source());

    const Icons icons;
    const IconBitmaps bitmaps;
    show_window_icon(display.get());
    GameDisplay grid(icons.blank);
    al_set_target_bitmap(backbuffer);

    SystemRandom random;
    Progress progress;
    GamePhase phase;

    // Started last: everything a tick touches exists by now.
    al_start_timer(timer.get());
    frame_loop(queue.get(), grid, icons, bitmaps, progress, phase, random);
}

int run_game(int, char**) {
    // The game thread's outcome, written before it ends and read after the
    // join, which orders the two: no lock needed.
    bool failed = true;
    try {
        std::thread game([&failed] {
            try {
                user_main();
                failed = false;
            } catch (const FatalError& error) {
                std::fprintf(stderr, "PetalWingRunner: %s\n", error.what());
            } catch (const std::exception& error) {
                std::fprintf(stderr, "PetalWingRunner: unexpected failure: %s\n", error.what());
            }
        });
        game.join();
    } catch (const std::system_error& error) {
        std::fprintf(stderr, "PetalWingRunner: could not start the game thread: %s\n",
                     error.what());
    }
    al_uninstall_system();
    return failed ? 1 : 0;
}
