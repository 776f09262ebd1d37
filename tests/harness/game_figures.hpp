// Figures the game fixes that tests of every kind judge it by, named once:
// its title, a build's ticks, the pace, the first levels' messages, the status column
// of a fresh run. Written out as a player would count and read them, so that
// a game that strays from them fails. Depends on the standard library only.
#pragma once

#include <string_view>

// The title of the game's window and page.
inline constexpr const char* TITLE = "PetalWingRunner";

// Whatever the maze, its build takes 668 ticks (the fill of the playfield,
// then the carving from its start and the flowers); the craft appears on its
// start the tick after.
inline constexpr int BUILD_TICKS = 668;
inline constexpr int CRAFT_TICK = BUILD_TICKS + 1;
inline constexpr int STEPS_PER_SECOND = 60;

// What the trail spells on the first level, the one a fresh run starts on,
// and on the second.
inline constexpr std::string_view FIRST_MESSAGE = "HELLO";
inline constexpr std::string_view SECOND_MESSAGE = "ALLEGRO KWAZ 2020";

// The status column once settled, with no score and no best yet.
inline constexpr std::string_view SETTLED_STATUS = "SC00000 HI00000";
