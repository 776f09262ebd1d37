// The web shell: the same rules as the desktop game, driven by the browser's
// animation frames and key events and drawn onto the page's canvas. Depends on
// the rules, the step clock, the screen and Emscripten's html5 events; the
// only place that sees a browser event.
#include <emscripten/emscripten.h>
#include <emscripten/html5.h>

#include <cstdint>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "rules/fatal.hpp"
#include "rules/game_display.hpp"
#include "rules/game_logic.hpp"
#include "rules/icons.hpp"
#include "rules/level_flow.hpp"
#include "rules/random.hpp"
#include "rules/status_column.hpp"
#include "web/screen.hpp"
#include "web/step_clock.hpp"

namespace {

// The page's own failure report: one line of text in place of the canvas and
// one line on the console, the page's form of the desktop's message on stderr
// and exit status 1. The page defines it before the program starts.
// NOLINTBEGIN: the body is the page's script, not C++.
// clang-format off
EM_JS(void, report_failure, (const char* text, int length),
      { Module['pwrFail'](new TextDecoder().decode(HEAPU8.subarray(text, text + length))); })
// clang-format on
// NOLINTEND

// Watches whether any of the canvas is in view: keeps the answer in
// `in_view` (1 or 0) and sets `changed` to 1 on every report, for the next
// frame to read. Out of view (scrolled away, or in a frame of another page
// scrolled out of that page's view) the page may still run frames, at full
// pace or slowed, or none at all while its document counts as shown; either
// way no player sees the game then, so it holds. The observer reports the
// canvas's state once when it starts and then on every change. Without an
// observer the canvas counts as always in view.
// NOLINTBEGIN: the body is the page's script, not C++.
// clang-format off
EM_JS(void, watch_view, (unsigned char* in_view, unsigned char* changed), {
  if (typeof IntersectionObserver !== 'function') {
    return;
  }
  new IntersectionObserver(function (entries) {
    HEAPU8[in_view] = entries[entries.length - 1].isIntersecting ? 1 : 0;
    HEAPU8[changed] = 1;
  }).observe(Module['pwrScreen']['context']['canvas']);
})
// clang-format on
// NOLINTEND

// Everything the game keeps for the page's whole life, made once by main and
// never destroyed: the page ends by being closed, not by the program.
struct Game {
    Icons icons;
    GameDisplay grid{icons.blank};
    Progress progress;
    GamePhase phase;
    SystemRandom random;
    StepClock clock;
    Screen screen;
    // Written by the page's observer (watch_view) between frames.
    unsigned char in_view = 1;
    unsigned char view_changed = 0;
    bool failed = false;
};

void draw(Game& game) {
    for (std::size_t row = 0; row < GRID_HEIGHT; ++row) {
        for (std::size_t column = 0; column < GRID_WIDTH; ++column) {
            const Cell& cell = game.grid.cells[row][column];
            game.screen.frame.draw_cell(column, row, ICON_PATTERNS[cell.icon.slot()], cell.colour);
        }
    }
    game.screen.present();
}

void report(std::string_view what) {
    const std::string line = "PetalWingRunner: " + std::string(what);
    report_failure(line.c_str(), static_cast<int>(line.size()));
}

void fail(Game& game, std::string_view what) {
    game.failed = true;
    report(what);
}

// Runs one piece of the game's work; a failure stops the game for good, as
// the desktop's stops the program. False once the game has failed.
template <class Work>
bool guarded(Game& game, Work&& work) {
    if (game.failed) {
        return false;
    }
    try {
        work();
    } catch (const FatalError& error) {
        fail(game, error.what());
    } catch (const std::exception& error) {
        fail(game, std::string("unexpected failure: ") + error.what());
    }
    return !game.failed;
}

// The game's keys by KeyboardEvent.code, the key's place on the keyboard
// whatever its layout. The keypad's Enter is not among them: the desktop game
// ignores it too.
std::optional<std::uint32_t> game_key(const EmscriptenKeyboardEvent& event) {
    // With Ctrl, Alt or Meta held a key is the browser's (Alt+Left goes back a
    // page), not the game's.
    if (event.ctrlKey || event.altKey || event.metaKey) {
        return std::nullopt;
    }
    struct Binding {
        const char* code;
        std::uint32_t key;
    };
    static constexpr Binding BINDINGS[] = {
        {"ArrowLeft", keys::LEFT}, {"ArrowRight", keys::RIGHT}, {"ArrowUp", keys::UP},
        {"ArrowDown", keys::DOWN}, {"Enter", keys::ENTER},      {"Space", keys::SPACE},
    };
    for (const Binding& binding : BINDINGS) {
        if (std::strcmp(event.code, binding.code) == 0) {
            return binding.key;
        }
    }
    return std::nullopt;
}

// Each frame runs the steps due by its time, in order, and draws once if any
// ran. A hidden page runs no frames in most browsers, and a canvas out of view
// runs none in some; where frames still come, the game holds all the same.
// A frame after the canvas went out of view or came back holds too: where no
// frame ran out of view, the observer may have reported both ways before the
// first frame back, which then resumes play without the time away all the
// same.
void run_frame(Game& game, double time_ms) {
    EmscriptenVisibilityChangeEvent visibility{};
    const bool hidden =
        emscripten_get_visibility_status(&visibility) == EMSCRIPTEN_RESULT_SUCCESS &&
        visibility.hidden;
    const bool view_changed = game.view_changed != 0;
    game.view_changed = 0;
    if (hidden || game.in_view == 0 || view_changed) {
        game.clock.hold();
        return;
    }
    const std::uint64_t due = game.clock.advance(time_ms);
    for (std::uint64_t i = 0; i < due; ++i) {
        game.phase.step(game.grid, game.icons, game.progress, game.random);
        update_status_column(game.grid, game.icons, game.progress);
    }
    if (due > 0) {
        draw(game);
    }
}

EM_BOOL on_frame(double time_ms, void* data) {
    Game& game = *static_cast<Game*>(data);
    // Once the game has failed, no more frames are asked for.
    const bool running = guarded(game, [&] { run_frame(game, time_ms); });
    return running ? EM_TRUE : EM_FALSE;
}

// Auto-repeats included: holding a key repeats its action, as on the desktop.
// A game key is the game's alone (no scrolling on arrows or Space); any
// other key, and every key once the game has failed, is left to the browser.
EM_BOOL on_key_down(int, const EmscriptenKeyboardEvent* event, void* data) {
    Game& game = *static_cast<Game*>(data);
    const std::optional<std::uint32_t> key = game_key(*event);
    if (!key) {
        return EM_FALSE;
    }
    const bool taken = guarded(
        game, [&] { game.phase.key(*key, game.grid, game.icons, game.progress, game.random); });
    return taken ? EM_TRUE : EM_FALSE;
}

// Hidden, the game holds; shown again, it goes on from where it stopped with
// none of the hidden time's steps.
EM_BOOL on_visibility_change(int, const EmscriptenVisibilityChangeEvent* event, void* data) {
    Game& game = *static_cast<Game*>(data);
    if (event->hidden) {
        game.clock.hold();
    }
    return EM_FALSE;
}

void start(Game& game) {
    // The blank grid, shown before the first step.
    draw(game);
    check(emscripten_set_keydown_callback("#screen", &game, EM_FALSE, on_key_down) ==
              EMSCRIPTEN_RESULT_SUCCESS,
          "emscripten_set_keydown_callback(#screen) failed");
    check(emscripten_set_visibilitychange_callback(&game, EM_FALSE, on_visibility_change) ==
              EMSCRIPTEN_RESULT_SUCCESS,
          "emscripten_set_visibilitychange_callback failed");
    watch_view(&game.in_view, &game.view_changed);
    emscripten_request_animation_frame_loop(on_frame, &game);
}

}  // namespace

int main() {
    // Made before anything can fail, so that a failure has a game to stop.
    // Never freed: the callbacks hold it until the page is closed.
    Game* game = nullptr;
    try {
        game = new Game;
    } catch (const FatalError& error) {
        report(error.what());
        return 1;
    } catch (const std::exception& error) {
        report(std::string("unexpected failure: ") + error.what());
        return 1;
    }
    return guarded(*game, [game] { start(*game); }) ? 0 : 1;
}
