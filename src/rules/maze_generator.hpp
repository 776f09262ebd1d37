// The maze builder: lays out one level's maze in the playfield (columns 0 .. 18)
// one cell change per call, so the player watches it grow, and then reports the
// start and the goal. Depends on game_display.hpp, icons.hpp, random.hpp and
// fatal.hpp; it calls no Allegro function and never touches the status column.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "rules/game_display.hpp"
#include "rules/icons.hpp"
#include "rules/random.hpp"

// While the build runs, a cell's colour doubles as its building state, and
// every decision reads these codes, never icons. Once done, the playfield holds
// only OPEN with `blank` and SOLID with `wall` or a flower.
namespace maze_code {
constexpr std::uint8_t OPEN = 0;       // opened, no flower
constexpr std::uint8_t SOLID = 2;      // pillar, sealed or closed wall, or opened with a flower
constexpr std::uint8_t QUEUED = 3;     // a wall waiting in the frontier, or the start until carved
constexpr std::uint8_t REACHED = 4;    // a room joined to the start but not yet opened
constexpr std::uint8_t UNREACHED = 5;  // a room not yet joined
constexpr std::uint8_t UNTOUCHED = 6;  // a wall nobody has looked at yet
}  // namespace maze_code

// The builder's states. They live outside the class because g++ does not see
// the member initializers of a nested struct until the enclosing class is
// complete, and would then refuse MazeGenerator a default constructor.
namespace maze {

// One undecided wall: `via` is the cell to open or close, `to` the room beyond
// it, `from` the room that queued it (a border entry has from == via, the
// border cell itself).
struct FrontierWall {
    CellPos from;
    CellPos via;
    CellPos to;

    friend bool operator==(const FrontierWall&, const FrontierWall&) = default;
};

// Painting the playfield row by row; (x, y) is the next cell. Ends once the
// last cell of row 14 is painted.
struct Filling {
    std::size_t x = 0;
    std::size_t y = 0;
};
// Marking the start and the goal, then sealing the border one entry per call;
// ends on the call after the last entry.
struct Marking {
    std::vector<FrontierWall> border;
    FrontierWall start_wall;
    FrontierWall goal_wall;
    std::size_t marked = 0;  // how many of start and goal are marked
    std::size_t next = 0;    // the next border entry to seal
};

// About to decide a frontier wall; ends as soon as it has decided one.
struct Choose {
    friend bool operator==(const Choose&, const Choose&) = default;
};
// A wall into an unreached room was just opened: open the near room if it is
// waiting, reach the far one, queue its walls; ends when none is left to queue.
struct Advance {
    FrontierWall wall;

    friend bool operator==(const Advance&, const Advance&) = default;
};
// A wall between two reached rooms was just opened so that neither stays a
// dead end: open whichever of them still waits; ends when neither does.
struct Braid {
    FrontierWall wall;

    friend bool operator==(const Braid&, const Braid&) = default;
};
using CarvingPhase = std::variant<Choose, Advance, Braid>;

// Growing the maze from the start through the frontier of queued walls; ends
// when Choose finds the frontier empty.
struct Carving {
    std::vector<FrontierWall> frontier;
    CarvingPhase phase = Choose{};
    CellPos start;
    CellPos goal;
};
// The maze is finished; nothing ends it.
struct Done {
    CellPos start;
    CellPos goal;
};

using State = std::variant<Filling, Marking, Carving, Done>;

}  // namespace maze

class MazeGenerator {
public:
    using FrontierWall = maze::FrontierWall;
    using Filling = maze::Filling;
    using Marking = maze::Marking;
    using Choose = maze::Choose;
    using Advance = maze::Advance;
    using Braid = maze::Braid;
    using CarvingPhase = maze::CarvingPhase;
    using Carving = maze::Carving;
    using Done = maze::Done;
    using State = maze::State;

    // A fresh build, at the first cell of the fill. Draws nothing.
    MazeGenerator() = default;
    // Resumes a build from a given state, so tests can start from a position
    // drawn by hand instead of stepping up to it.
    explicit MazeGenerator(State state) : state_(std::move(state)) {}

    // One unit of work: at most one cell of the playfield changes; nothing at
    // all once Done. The grid and the icons are only borrowed for the call.
    void step(GameDisplay& grid, const Icons& icons, Random& random);

    // (start, goal) once the build is done, nothing before.
    std::optional<std::pair<CellPos, CellPos>> get_endpoints_if_done() const;

    const State& state() const noexcept { return state_; }

private:
    State state_;
};
