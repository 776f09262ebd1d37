// The desktop game's shell: start-up, the one frame loop and shutdown on a game
// thread of its own. Depends on Allegro, the desktop's drawing and the rules
// library; the only place that sees ALLEGRO_EVENT. The process entry only
// hands run_game to al_run_main.
#pragma once

#include <cstdint>
#include <string>

// What al_install_system is asked for: 5.2.6, release 1.
constexpr std::uint32_t REQUESTED_ALLEGRO_VERSION = 0x05020601;

// The run callback for al_run_main: runs user_main on the game thread, waits
// for it, shuts Allegro down. 0 when the window was closed, 1 on a failure.
int run_game(int argc, char** argv);

// Start-up, frame loop and shutdown; throws FatalError when something fails,
// after releasing what it had created.
void user_main();

// The text for a library that refuses the requested version.
std::string version_mismatch_message(std::uint32_t system_version);
