#include "rules/maze_generator.hpp"

#include <array>
#include <span>
#include <tuple>
#include <type_traits>

#include "rules/fatal.hpp"
#include "rules/overloaded.hpp"

namespace {

using FrontierWall = MazeGenerator::FrontierWall;
using State = MazeGenerator::State;
using CarvingPhase = MazeGenerator::CarvingPhase;

// Every opening may get a flower, so the list must never be empty.
static_assert(std::tuple_size_v<std::remove_const_t<decltype(Icons::flowers)>> > 0);

// What one call of step works on; only borrowed for that call.
struct Tools {
    GameDisplay& grid;
    const Icons& icons;
    Random& random;
};

// The playfield, not the whole grid: the status column is not ours to read
// or write. Positions are computed, so each one is checked before use.
Cell& cell_at(GameDisplay& grid, CellPos pos) {
    check(pos.x < PLAYFIELD_WIDTH && pos.y < GRID_HEIGHT, "maze position outside the playfield");
    return grid.cells[pos.y][pos.x];
}

std::uint8_t code_at(GameDisplay& grid, CellPos pos) {
    return cell_at(grid, pos).colour;
}

void set_code(GameDisplay& grid, CellPos pos, std::uint8_t code) {
    cell_at(grid, pos).colour = code;
}

enum class Direction { WEST, EAST, NORTH, SOUTH };

// The order in which a newly reached room queues its walls.
constexpr std::array<Direction, 4> DIRECTIONS = {Direction::WEST, Direction::EAST, Direction::NORTH,
                                                 Direction::SOUTH};

// One cell over. Off the top or left edge this wraps to a huge value, which
// cell_at refuses; rooms lie inside the border, so that never happens.
CellPos neighbour(CellPos pos, Direction direction) {
    switch (direction) {
        case Direction::WEST:
            return {pos.x - 1, pos.y};
        case Direction::EAST:
            return {pos.x + 1, pos.y};
        case Direction::NORTH:
            return {pos.x, pos.y - 1};
        case Direction::SOUTH:
            return {pos.x, pos.y + 1};
    }
    fatal("unknown direction");
}

// A cell's role is fixed by parity: rooms at odd x and odd y, pillars at even
// x and even y, walls in between.
std::uint8_t fill_code(std::size_t x, std::size_t y) {
    const bool odd_x = x % 2 == 1;
    const bool odd_y = y % 2 == 1;
    if (odd_x && odd_y) {
        return maze_code::UNREACHED;
    }
    if (odd_x || odd_y) {
        return maze_code::UNTOUCHED;
    }
    return maze_code::SOLID;
}

IconHandle any_flower(const Icons& icons, Random& random) {
    return random.pick(std::span<const IconHandle>(icons.flowers));
}

// One opening in five gets a flower to water.
void open_cell(Tools tools, CellPos pos) {
    Cell& cell = cell_at(tools.grid, pos);
    if (tools.random.one_in_five()) {
        cell = Cell{any_flower(tools.icons, tools.random), maze_code::SOLID};
    } else {
        cell = Cell{tools.icons.blank, maze_code::OPEN};
    }
}

// Only ever asked about rooms, whose four neighbours all lie in the playfield.
std::size_t queued_neighbours(GameDisplay& grid, CellPos pos) {
    std::size_t count = 0;
    for (const Direction direction : DIRECTIONS) {
        if (code_at(grid, neighbour(pos, direction)) == maze_code::QUEUED) {
            ++count;
        }
    }
    return count;
}

// Each border wall with the room just inside it: north, south, west, east.
std::vector<FrontierWall> border_walls() {
    constexpr std::size_t LAST_COLUMN = PLAYFIELD_WIDTH - 1;
    constexpr std::size_t LAST_ROW = GRID_HEIGHT - 1;
    std::vector<FrontierWall> border;
    border.reserve(32);
    for (std::size_t x = 1; x < LAST_COLUMN; x += 2) {
        border.push_back({{x, 0}, {x, 0}, {x, 1}});
    }
    for (std::size_t x = 1; x < LAST_COLUMN; x += 2) {
        border.push_back({{x, LAST_ROW}, {x, LAST_ROW}, {x, LAST_ROW - 1}});
    }
    for (std::size_t y = 1; y < LAST_ROW; y += 2) {
        border.push_back({{0, y}, {0, y}, {1, y}});
    }
    for (std::size_t y = 1; y < LAST_ROW; y += 2) {
        border.push_back({{LAST_COLUMN, y}, {LAST_COLUMN, y}, {LAST_COLUMN - 1, y}});
    }
    return border;
}

std::optional<State> fill(MazeGenerator::Filling& filling, Tools tools) {
    cell_at(tools.grid, {filling.x, filling.y}) =
        Cell{tools.icons.wall, fill_code(filling.x, filling.y)};
    if (++filling.x < PLAYFIELD_WIDTH) {
        return std::nullopt;
    }
    filling.x = 0;
    if (++filling.y < GRID_HEIGHT) {
        return std::nullopt;
    }
    std::vector<FrontierWall> border = border_walls();
    const auto [start, goal] = tools.random.distinct_pair(border.size());
    check(start < border.size() && goal < border.size() && start != goal,
          "start and goal are not two distinct border walls");
    const FrontierWall start_wall = border[start];
    const FrontierWall goal_wall = border[goal];
    return MazeGenerator::Marking{std::move(border), start_wall, goal_wall, 0, 0};
}

std::optional<State> mark(MazeGenerator::Marking& marking, Tools tools) {
    if (marking.marked == 0) {
        set_code(tools.grid, marking.start_wall.via, maze_code::QUEUED);
        marking.marked = 1;
        return std::nullopt;
    }
    if (marking.marked == 1) {
        cell_at(tools.grid, marking.goal_wall.via) =
            Cell{any_flower(tools.icons, tools.random), maze_code::SOLID};
        marking.marked = 2;
        return std::nullopt;
    }
    if (marking.next < marking.border.size()) {
        // The start is queued and the goal is solid by now, so sealing skips
        // them and no border wall is left for carving to queue.
        const CellPos via = marking.border[marking.next++].via;
        if (code_at(tools.grid, via) == maze_code::UNTOUCHED) {
            set_code(tools.grid, via, maze_code::SOLID);
        }
        return std::nullopt;
    }
    return MazeGenerator::Carving{{marking.start_wall},
                                  MazeGenerator::Choose{},
                                  marking.start_wall.via,
                                  marking.goal_wall.via};
}

// A reached room has exactly one opening; if this is the last queued wall
// beside it, closing it would leave the room a dead end.
bool waits_on_last_wall(GameDisplay& grid, CellPos room) {
    return code_at(grid, room) == maze_code::REACHED && queued_neighbours(grid, room) == 1;
}

// Decides one frontier wall. Empty when there was none left to decide.
std::optional<CarvingPhase> choose(std::vector<FrontierWall>& frontier, Tools tools) {
    if (frontier.empty()) {
        return std::nullopt;
    }
    const std::size_t i = tools.random.index(frontier.size());
    check(i < frontier.size(), "frontier index out of range");
    const FrontierWall wall = frontier[i];
    frontier[i] = frontier.back();
    frontier.pop_back();

    if (code_at(tools.grid, wall.to) == maze_code::UNREACHED) {
        open_cell(tools, wall.via);
        return MazeGenerator::Advance{wall};
    }
    // The wall itself still holds its queued code here and is counted.
    if (waits_on_last_wall(tools.grid, wall.from) || waits_on_last_wall(tools.grid, wall.to)) {
        open_cell(tools, wall.via);
        return MazeGenerator::Braid{wall};
    }
    set_code(tools.grid, wall.via, maze_code::SOLID);
    return MazeGenerator::Choose{};
}

// Whether a follow-up phase did its call's work, or found nothing left and
// hands the call over to Choose.
enum class FollowUp { WORKED, FINISHED };

FollowUp advance(const FrontierWall& wall, std::vector<FrontierWall>& frontier, Tools tools) {
    // The near room was reached through one opening; this is its second.
    if (code_at(tools.grid, wall.from) == maze_code::REACHED) {
        open_cell(tools, wall.from);
        return FollowUp::WORKED;
    }
    if (code_at(tools.grid, wall.to) == maze_code::UNREACHED) {
        set_code(tools.grid, wall.to, maze_code::REACHED);
        return FollowUp::WORKED;
    }
    // Border walls are all sealed, so an untouched wall is an inner one and
    // the room behind it lies inside the playfield.
    for (const Direction direction : DIRECTIONS) {
        const CellPos via = neighbour(wall.to, direction);
        if (code_at(tools.grid, via) == maze_code::UNTOUCHED) {
            set_code(tools.grid, via, maze_code::QUEUED);
            frontier.push_back({wall.to, via, neighbour(via, direction)});
            return FollowUp::WORKED;
        }
    }
    return FollowUp::FINISHED;
}

FollowUp braid(const FrontierWall& wall, Tools tools) {
    if (code_at(tools.grid, wall.from) == maze_code::REACHED) {
        open_cell(tools, wall.from);
        return FollowUp::WORKED;
    }
    if (code_at(tools.grid, wall.to) == maze_code::REACHED) {
        open_cell(tools, wall.to);
        return FollowUp::WORKED;
    }
    return FollowUp::FINISHED;
}

std::optional<State> carve(MazeGenerator::Carving& carving, Tools tools) {
    const bool choose_now = std::visit(
        Overloaded{
            [](const MazeGenerator::Choose&) { return true; },
            [&](const MazeGenerator::Advance& advancing) {
                return advance(advancing.wall, carving.frontier, tools) == FollowUp::FINISHED;
            },
            [&](const MazeGenerator::Braid& braiding) {
                return braid(braiding.wall, tools) == FollowUp::FINISHED;
            },
        },
        carving.phase);
    if (!choose_now) {
        return std::nullopt;
    }
    std::optional<CarvingPhase> next = choose(carving.frontier, tools);
    if (!next) {
        return MazeGenerator::Done{carving.start, carving.goal};
    }
    carving.phase = *next;
    return std::nullopt;
}

}  // namespace

void MazeGenerator::step(GameDisplay& grid, const Icons& icons, Random& random) {
    const Tools tools{grid, icons, random};
    // Handlers report the next state instead of assigning it, so the state
    // they are working on stays alive until they return.
    std::optional<State> next =
        std::visit(Overloaded{
                       [&](Filling& filling) { return fill(filling, tools); },
                       [&](Marking& marking) { return mark(marking, tools); },
                       [&](Carving& carving) { return carve(carving, tools); },
                       [](Done&) -> std::optional<State> { return std::nullopt; },
                   },
                   state_);
    if (next) {
        state_ = std::move(*next);
    }
}

std::optional<std::pair<CellPos, CellPos>> MazeGenerator::get_endpoints_if_done() const {
    return std::visit(Overloaded{
                          [](const Filling&) -> std::optional<std::pair<CellPos, CellPos>> {
                              return std::nullopt;
                          },
                          [](const Marking&) -> std::optional<std::pair<CellPos, CellPos>> {
                              return std::nullopt;
                          },
                          [](const Carving&) -> std::optional<std::pair<CellPos, CellPos>> {
                              return std::nullopt;
                          },
                          [](const Done& done) -> std::optional<std::pair<CellPos, CellPos>> {
                              return std::pair{done.start, done.goal};
                          },
                      },
                      state_);
}
