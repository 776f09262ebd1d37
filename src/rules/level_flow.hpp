// The level flow: a maze is built, then played, then the next maze is built,
// one step per tick and one key at a time. Depends on the maze builder, the
// game rules and what they see (the grid, the icon catalogue, the random
// source); knows no window, no clock and no key but the rules' own codes.
#pragma once

#include <cstdint>
#include <utility>
#include <variant>

#include "rules/game_display.hpp"
#include "rules/game_logic.hpp"
#include "rules/icons.hpp"
#include "rules/maze_generator.hpp"
#include "rules/random.hpp"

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
    // Once per typed key, by the rules' key code. Dropped while a maze is being
    // built; in play it goes to the game rules, which may end the level.
    void key(std::uint32_t keycode, GameDisplay& grid, const Icons& icons, Progress& progress,
             Random& random);

    const State& state() const noexcept { return state_; }

private:
    State state_;
};
