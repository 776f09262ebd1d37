// The game rules of one level and the run's progress record. Depends on
// game_display.hpp, icons.hpp, random.hpp, level_messages.hpp and fatal.hpp;
// knows no window and no graphics library, only the key codes below.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>
#include <vector>

#include "rules/game_display.hpp"
#include "rules/icons.hpp"
#include "rules/random.hpp"

// The keys the rules act on, by the numbers the rules are written in: Allegro
// gives these keys the same codes, so the desktop passes its codes on as they
// are, and other shells map their keys to these. Any other code is ignored.
namespace keys {
constexpr std::uint32_t LEFT = 82, RIGHT = 83, UP = 84, DOWN = 85, ENTER = 67, SPACE = 75;
}

// The run's record, kept by the shell for the whole run; only the game rules
// change it.
struct Progress {
    std::uint64_t level = 0;  // index of the current level's message, 0 .. 10
    std::uint64_t score = 0;  // flowers watered since the last game over
    std::uint64_t best = 0;   // highest score recorded at a game over
};

// The colours a new bloom may take: red, yellow, blue, magenta, cyan.
constexpr std::array<std::uint8_t, 5> BLOOM_COLOURS = {
    colour::RED, colour::YELLOW, colour::BLUE, colour::MAGENTA, colour::CYAN,
};

// The states of a level. They live outside the class for the same reason as
// the maze builder's: g++ would otherwise refuse their default initializers.
namespace play {

// The craft is in the air and may move; a lettering pass runs while cursor is
// above 0. Ends on a tick with no pass running once the craft has crashed
// (to Crashing) or stands on the goal (to Finished).
struct Flying {
    std::uint8_t letter_colour = colour::WHITE;  // colour of the next lettered cell
    std::size_t cursor = 0;     // trail entries left to letter; the next is cursor - 1
    std::size_t keep_from = 0;  // lowest trail index the message reached in this pass
    std::string_view text;      // the message characters this pass has not used
};

// The small crash icon is showing; ends when countdown reaches 0 (to Finished).
struct Crashing {
    std::uint8_t countdown = 15;  // ticks left before the large crash icon
};

// The level is over and the banner is written one cell per tick; only ENTER
// or SPACE ends it, and with it the level.
struct Finished {
    std::size_t column = 0;  // banner column to write next, 0 .. 10
    std::size_t row = 0;     // banner row to write next, 0 .. 2; 3 once complete
    std::string_view text;   // what is left of the current banner row
};

using State = std::variant<Flying, Crashing, Finished>;

}  // namespace play

// One level being played: the craft, its trail, and what the level is doing.
// Knows the maze only through the grid's icons. The grid, the icons, the
// progress record and the random source are borrowed for one call each.
class GameLogic {
public:
    using Flying = play::Flying;
    using Crashing = play::Crashing;
    using Finished = play::Finished;
    using State = play::State;

    // Puts the craft (white) on the start cell, whatever was there; no
    // lettering runs until the first move. The start must lie in the
    // playfield and the level be below 11.
    GameLogic(GameDisplay& display, const Icons& icons, CellPos start, CellPos goal,
              std::uint64_t level);

    // One typed key, by the code in `keys`. True once the level is over and the
    // player asks for the next maze; Progress has been updated by then.
    bool key(GameDisplay& display, const Icons& icons, std::uint32_t keycode, Progress& progress,
             Random& random);

    // Moves the craft to (nx, ny), a playfield cell next to its own. Only key
    // calls it in play; public so it can be measured on its own.
    void move_player(GameDisplay& display, const Icons& icons, std::size_t nx, std::size_t ny,
                     Progress& progress, Random& random);

    // Once per timer tick: one trail cell lettered, a crash frame, or one
    // banner cell.
    void step(GameDisplay& display, const Icons& icons);

    std::size_t x() const noexcept { return x_; }
    std::size_t y() const noexcept { return y_; }
    std::size_t goal_x() const noexcept { return goal_x_; }
    std::size_t goal_y() const noexcept { return goal_y_; }
    const State& state() const noexcept { return state_; }
    // Cells the craft has left, oldest first; flowers and blooms never join.
    const std::vector<CellPos>& trail() const noexcept { return trail_; }
    bool bloom_pending() const noexcept { return bloom_pending_; }
    bool crashed() const noexcept { return crashed_; }

private:
    bool on_goal() const noexcept { return x_ == goal_x_ && y_ == goal_y_; }
    void fly(GameDisplay& display, const Icons& icons, std::uint32_t keycode, Progress& progress,
             Random& random);
    void letter_next(Flying& flying, GameDisplay& display, const Icons& icons);
    void end_pass(Flying& flying);
    void write_banner_cell(Finished& finished, GameDisplay& display, const Icons& icons) const;

    std::size_t x_;
    std::size_t y_;
    std::size_t goal_x_;
    std::size_t goal_y_;
    std::string_view message_;  // this level's message; every pass starts at its beginning
    State state_;
    std::vector<CellPos> trail_;
    bool bloom_pending_ = false;  // the craft's cell held a flower or bloom
    bool crashed_ = false;        // set by flying into an obstacle; stays set
};
