// The game shell: start-up, the one frame loop and shutdown on a game thread
// of its own. Depends on every other module; the only place that sees
// ALLEGRO_EVENT. The process entry only hands run_game to al_run_main.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

#include "game_display.hpp"
#include "game_logic.hpp"
#include "icons.hpp"
#include "maze_generator.hpp"
#include "random.hpp"

// What al_install_system is asked for: 5.2.6, release 1.
constexpr std::uint32_t REQUESTED_ALLEGRO_VERSION = 0x05020601;

// Writes at most one cell of the status column (column 19) per tick, from
// the bottom up: SC over the score's last five digits, a gap, HI over the
// best's. A new glyph is placed black and climbs one colour index per tick.
void update_status_column(GameDisplay& grid, const Icons& icons, const Progress& progress);

// A maze is being built; ends on the first tick after the build is done.
struct Generating {
    MazeGenerator generator;
};

// A level is being played on the finished maze; ends when the game rules
// report that the player asked for the next maze.
struct Playing {
    GameLogic logic;
};

// The level flow: building a maze, then playing it, then the next maze. The
// grid is never cleared in between; each build paints over the last level.
class GamePhase {
public:
    using State = std::variant<Generating, Playing>;

    GamePhase() = default;  // building the first maze
    // Resumes the flow from a given phase, so tests can start mid-level.
    explicit GamePhase(State state) : state_(std::move(state)) {}

    // Once per timer tick: one builder step, the hand-over of a finished maze
    // (nothing is stepped on that tick), or one step of play.
    void step(GameDisplay& grid, const Icons& icons, Progress& progress, Random& random);
    // Once per typed key, by Allegro key code. Dropped while a maze is being
    // built; in play it goes to the game rules, which may end the level.
    void key(std::uint32_t keycode, GameDisplay& grid, const Icons& icons, Progress& progress,
             Random& random);

    const State& state() const noexcept { return state_; }

private:
    State state_;
};

// The run callback for al_run_main: runs user_main on the game thread, waits
// for it, shuts Allegro down. 0 when the window was closed, 1 on a failure.
int run_game(int argc, char** argv);

// Start-up, frame loop and shutdown; throws FatalError when something fails,
// after releasing what it had created.
void user_main();

// The text for a library that refuses the requested version.
std::string version_mismatch_message(std::uint32_t system_version);
