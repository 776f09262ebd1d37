#include "rules/maze_generator.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <deque>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "harness/game_figures.hpp"
#include "rules/fatal.hpp"
#include "rules/game_display.hpp"
#include "rules/icons.hpp"
#include "rules/random.hpp"
#include "scripted_random.hpp"

// gtest finds these printers by argument-dependent lookup, so they live in the
// namespaces of the types they print; static keeps them to this file all the
// same, where an anonymous namespace would hide them from that lookup.
static void PrintTo(const CellPos& pos, std::ostream* out) {
    *out << '(' << pos.x << ", " << pos.y << ')';
}

namespace maze {
// Prints the three cells in the order the build crosses them, for instance {(1, 1) (2, 1) (3, 1)}
// for the wall between the rooms (1, 1) and (3, 1).
static void PrintTo(const FrontierWall& wall, std::ostream* out) {
    *out << '{';
    ::PrintTo(wall.from, out);
    *out << ' ';
    ::PrintTo(wall.via, out);
    *out << ' ';
    ::PrintTo(wall.to, out);
    *out << '}';
}
static void PrintTo(const Choose&, std::ostream* out) {
    *out << "Choose";
}
// A phase is printed with the wall it works on, such as Advance{(1, 1) (2, 1) (3, 1)}, because two
// phases of the same kind are unequal when their walls differ.
static void PrintTo(const Advance& advance, std::ostream* out) {
    *out << "Advance";
    PrintTo(advance.wall, out);
}
static void PrintTo(const Braid& braid, std::ostream* out) {
    *out << "Braid";
    PrintTo(braid.wall, out);
}
}  // namespace maze

namespace {

using FrontierWall = MazeGenerator::FrontierWall;
using Cells = decltype(GameDisplay::cells);
using Picture = std::vector<std::string>;

constexpr std::size_t LAST_COLUMN = PLAYFIELD_WIDTH - 1;  // 18
constexpr std::size_t LAST_ROW = GRID_HEIGHT - 1;         // 14
constexpr std::size_t FILL_CALLS = PLAYFIELD_WIDTH * GRID_HEIGHT;
constexpr std::size_t BORDER_WALLS = 32;
// The start, the goal, one call per border entry and the switch to carving.
constexpr std::size_t MARK_CALLS = 2 + BORDER_WALLS + 1;
constexpr auto BUILD_CALLS = static_cast<std::size_t>(BUILD_TICKS);
// Every inner wall once, and the start.
constexpr std::size_t FRONTIER_LIMIT = 111;
constexpr std::size_t FIRST_CARVING_CALL = FILL_CALLS + MARK_CALLS + 1;

bool odd(std::size_t n) {
    return n % 2 == 1;
}
// The playfield is a lattice: rooms lie where both coordinates are odd, 9 * 7 = 63 of them from
// (1, 1) to (17, 13). A cell with exactly one odd coordinate is a wall, either between two rooms
// or on the border.
bool is_room(CellPos pos) {
    return odd(pos.x) && odd(pos.y);
}
// Pillars, the corners of the lattice, have no room directly beside them and stay solid in a
// finished maze. The four corners of the playfield are pillars too, as 0, 18 and 14 are even.
bool is_pillar(CellPos pos) {
    return !odd(pos.x) && !odd(pos.y);
}
bool on_edge(CellPos pos) {
    return pos.x == 0 || pos.x == LAST_COLUMN || pos.y == 0 || pos.y == LAST_ROW;
}
// The range test matters although on_edge follows: (19, 0) has one odd coordinate and lies in row
// 0, yet it is in the status column. maze_faults relies on this test before it reads the grid at a
// position.
bool is_border_wall(CellPos pos) {
    return pos.x <= LAST_COLUMN && pos.y <= LAST_ROW && odd(pos.x) != odd(pos.y) && on_edge(pos);
}

// Lists west, east, north and south, leaving out what lies beyond the playfield. Each subtraction
// comes after its test because the coordinates are unsigned and 0 - 1 would wrap to a huge value.
// For (0, 1) the result is (1, 1), (0, 0), (0, 2); column 19 is not reached.
std::vector<CellPos> orthogonal_neighbours(CellPos pos) {
    std::vector<CellPos> result;
    if (pos.x > 0) {
        result.push_back({pos.x - 1, pos.y});
    }
    if (pos.x < LAST_COLUMN) {
        result.push_back({pos.x + 1, pos.y});
    }
    if (pos.y > 0) {
        result.push_back({pos.x, pos.y - 1});
    }
    if (pos.y < LAST_ROW) {
        result.push_back({pos.x, pos.y + 1});
    }
    return result;
}

// Searches the flower icons and gives the index of the match. Index 0 is a real kind, so callers
// must ask whether there is a value, not whether the number is nonzero.
std::optional<std::size_t> flower_kind(const Icons& icons, IconHandle icon) {
    for (std::size_t i = 0; i < icons.flowers.size(); ++i) {
        if (icons.flowers[i] == icon) {
            return i;
        }
    }
    return std::nullopt;
}

// Open for the player: what the game rules let the craft fly onto.
bool is_opened(const Icons& icons, const Cell& cell) {
    return cell.icon == icons.blank || flower_kind(icons, cell.icon).has_value();
}

// Pictures of the playfield, one character per cell:
//   #  wall, solid (2)     q  wall, queued (3)     r  wall, reached room (4)
//   u  wall, unreached (5) w  wall, untouched (6)  .  blank, open (0)
//   A, B, C  the first, second and third flower, solid (2)
// Anything else shows as '?'.
char symbol(const Icons& icons, const Cell& cell) {
    // The icon alone does not decide: the colour of a wall carries the build's progress, and one
    // that fits no stage gives '?', so a wrong code shows up in a picture comparison just as a
    // wrong icon does.
    if (cell.icon == icons.wall) {
        switch (cell.colour) {
            case maze_code::SOLID:
                return '#';
            case maze_code::QUEUED:
                return 'q';
            case maze_code::REACHED:
                return 'r';
            case maze_code::UNREACHED:
                return 'u';
            case maze_code::UNTOUCHED:
                return 'w';
            default:
                return '?';
        }
    }
    if (cell.icon == icons.blank) {
        return cell.colour == maze_code::OPEN ? '.' : '?';
    }
    // A flower counts as drawn correctly only with the solid code, while a blank opening has the
    // open code. The test of kind comes first because the optional may be empty.
    if (const auto kind = flower_kind(icons, cell.icon); kind && cell.colour == maze_code::SOLID) {
        return static_cast<char>('A' + *kind);
    }
    return '?';
}

// The inverse of symbol for the nine characters it can name. Keep the two switches in step: a
// letter known to only one of them would break the round trip that the carving cases depend on.
Cell cell_for(const Icons& icons, char c) {
    switch (c) {
        case '#':
            return {icons.wall, maze_code::SOLID};
        case 'q':
            return {icons.wall, maze_code::QUEUED};
        case 'r':
            return {icons.wall, maze_code::REACHED};
        case 'u':
            return {icons.wall, maze_code::UNREACHED};
        case 'w':
            return {icons.wall, maze_code::UNTOUCHED};
        case '.':
            return {icons.blank, maze_code::OPEN};
        case 'A':
        case 'B':
        case 'C':
            return {icons.flowers[static_cast<std::size_t>(c - 'A')], maze_code::SOLID};
        default:
            // A mistyped picture fails the running test but does not stop it, so a cell must still
            // be returned. The craft is used because no picture character stands for it.
            ADD_FAILURE() << "no cell for '" << c << "'";
            return {icons.craft, colour::WHITE};
    }
}

// One string per row, top to bottom, so a failed comparison prints something that can be read as a
// map. The status column is left out here and compared separately through status_column.
Picture render(const Icons& icons, const GameDisplay& grid) {
    Picture rows;
    for (std::size_t y = 0; y < GRID_HEIGHT; ++y) {
        std::string row;
        for (std::size_t x = 0; x < PLAYFIELD_WIDTH; ++x) {
            row += symbol(icons, grid.cells[y][x]);
        }
        rows.push_back(row);
    }
    return rows;
}

// What the status column shows while the playfield is rebuilt: digits in
// cyan, the very code an untouched wall has, so a builder that strayed into
// column 19 would take them for walls of its own.
void paint_status_column(const Icons& icons, GameDisplay& grid) {
    for (std::size_t y = 0; y < GRID_HEIGHT; ++y) {
        // The digit changes from one row to the next, so a status cell overwritten by its
        // neighbour would be noticed as well.
        grid.cells[y][STATUS_COLUMN] = Cell{icons.digits[y % icons.digits.size()], colour::CYAN};
    }
}

// Returns copies, so the result still holds the old cells after the grid has been stepped and can
// be compared with a later call.
std::vector<Cell> status_column(const GameDisplay& grid) {
    std::vector<Cell> column;
    column.reserve(GRID_HEIGHT);
    for (std::size_t y = 0; y < GRID_HEIGHT; ++y) {
        column.push_back(grid.cells[y][STATUS_COLUMN]);
    }
    return column;
}

// A grid left over from a level in play: the craft everywhere in the
// playfield, so that every cell the fill paints visibly changes.
GameDisplay played_grid(const Icons& icons) {
    GameDisplay grid(icons.blank);
    for (std::size_t y = 0; y < GRID_HEIGHT; ++y) {
        for (std::size_t x = 0; x < PLAYFIELD_WIDTH; ++x) {
            grid.cells[y][x] = Cell{icons.craft, colour::WHITE};
        }
    }
    paint_status_column(icons, grid);
    return grid;
}

// A picture of the top-left corner of the playfield; the rest is solid wall.
GameDisplay drawn_grid(const Icons& icons, const Picture& corner) {
    GameDisplay grid(icons.blank);
    for (std::size_t y = 0; y < GRID_HEIGHT; ++y) {
        for (std::size_t x = 0; x < PLAYFIELD_WIDTH; ++x) {
            // The row is tested before its length is read, since corner[y] exists only for drawn
            // rows. Rows may differ in length, and an empty picture gives a playfield of solid
            // wall.
            const bool drawn = y < corner.size() && x < corner[y].size();
            grid.cells[y][x] = cell_for(icons, drawn ? corner[y][x] : '#');
        }
    }
    paint_status_column(icons, grid);
    return grid;
}

// Scans the full grid width, status column included, so a write outside the playfield is reported
// too. Cells are compared by value: painting a cell with what it already shows does not count as a
// change. The result is in row order, left to right.
std::vector<CellPos> changed_cells(const Cells& before, const Cells& after) {
    std::vector<CellPos> changed;
    for (std::size_t y = 0; y < GRID_HEIGHT; ++y) {
        for (std::size_t x = 0; x < GRID_WIDTH; ++x) {
            if (before[y][x] != after[y][x]) {
                changed.push_back({x, y});
            }
        }
    }
    return changed;
}

// One call, reporting which cells it changed.
std::vector<CellPos> step_and_diff(MazeGenerator& generator, GameDisplay& grid, const Icons& icons,
                                   Random& random) {
    // The copy has to be taken before the step, which changes the grid in place.
    const Cells before = grid.cells;
    generator.step(grid, icons, random);
    return changed_cells(before, grid.cells);
}

// The border entries in the order the builder lists them, written out so that
// a slip in the builder's loops cannot slip into the expectation too. Each
// entry is {from, via, to}: the border cell twice, then the room inside it.
std::vector<FrontierWall> expected_border() {
    // The order is part of what is tested, because the start and the goal are drawn as indices
    // into this list. North holds 0 to 8, south 9 to 17, west 18 to 24 and east 25 to 31; index
    // 21, for example, is the fourth west entry, (0, 7).
    return {
        // North, left to right: row 0, towards row 1.
        {{1, 0}, {1, 0}, {1, 1}},
        {{3, 0}, {3, 0}, {3, 1}},
        {{5, 0}, {5, 0}, {5, 1}},
        {{7, 0}, {7, 0}, {7, 1}},
        {{9, 0}, {9, 0}, {9, 1}},
        {{11, 0}, {11, 0}, {11, 1}},
        {{13, 0}, {13, 0}, {13, 1}},
        {{15, 0}, {15, 0}, {15, 1}},
        {{17, 0}, {17, 0}, {17, 1}},
        // South, left to right: row 14, towards row 13.
        {{1, 14}, {1, 14}, {1, 13}},
        {{3, 14}, {3, 14}, {3, 13}},
        {{5, 14}, {5, 14}, {5, 13}},
        {{7, 14}, {7, 14}, {7, 13}},
        {{9, 14}, {9, 14}, {9, 13}},
        {{11, 14}, {11, 14}, {11, 13}},
        {{13, 14}, {13, 14}, {13, 13}},
        {{15, 14}, {15, 14}, {15, 13}},
        {{17, 14}, {17, 14}, {17, 13}},
        // West, top to bottom: column 0, towards column 1.
        {{0, 1}, {0, 1}, {1, 1}},
        {{0, 3}, {0, 3}, {1, 3}},
        {{0, 5}, {0, 5}, {1, 5}},
        {{0, 7}, {0, 7}, {1, 7}},
        {{0, 9}, {0, 9}, {1, 9}},
        {{0, 11}, {0, 11}, {1, 11}},
        {{0, 13}, {0, 13}, {1, 13}},
        // East, top to bottom: column 18, towards column 17.
        {{18, 1}, {18, 1}, {17, 1}},
        {{18, 3}, {18, 3}, {17, 3}},
        {{18, 5}, {18, 5}, {17, 5}},
        {{18, 7}, {18, 7}, {17, 7}},
        {{18, 9}, {18, 9}, {17, 9}},
        {{18, 11}, {18, 11}, {17, 11}},
        {{18, 13}, {18, 13}, {17, 13}},
    };
}

std::string describe(CellPos pos) {
    std::ostringstream out;
    PrintTo(pos, &out);
    return out.str();
}

// Everything a finished maze must satisfy; empty when all holds.
std::vector<std::string> maze_faults(const Icons& icons, const GameDisplay& grid, CellPos start,
                                     CellPos goal) {
    // Faults are collected instead of asserted one by one, so a bad maze reports everything wrong
    // with it at once and the caller can add the number of the build.
    std::vector<std::string> faults;
    const auto cell = [&grid](CellPos pos) -> const Cell& { return grid.cells[pos.y][pos.x]; };
    const Cell solid_wall{icons.wall, maze_code::SOLID};

    if (start == goal) {
        faults.push_back("start and goal are the same cell " + describe(start));
    }
    for (const CellPos end : {start, goal}) {
        // Stops at the first end that is out of place: the checks below read the grid at both
        // ends, and an end outside the playfield could lie outside the grid as well.
        if (!is_border_wall(end)) {
            faults.push_back(describe(end) + " is an end but not a border wall of the playfield");
            return faults;
        }
    }
    if (!is_opened(icons, cell(start))) {
        faults.push_back("the start " + describe(start) + " is not open");
    }
    // The goal keeps the solid code although the player can enter it, as is_opened goes by the
    // icon and accepts a flower of whatever code.
    if (!flower_kind(icons, cell(goal).icon) || cell(goal).colour != maze_code::SOLID) {
        faults.push_back("the goal " + describe(goal) + " holds no flower with code 2");
    }

    for (std::size_t y = 0; y < GRID_HEIGHT; ++y) {
        for (std::size_t x = 0; x < PLAYFIELD_WIDTH; ++x) {
            const CellPos pos{x, y};
            const Cell& here = cell(pos);
            // By the end each queued, reached, unreached or untouched cell must have been settled.
            // A q left over, for example, would be a frontier entry that was dropped without a
            // decision.
            if (symbol(icons, here) != '.' && symbol(icons, here) != '#' &&
                !flower_kind(icons, here.icon)) {
                faults.push_back(describe(pos) + " still shows '" + symbol(icons, here) + "'");
            }
            // The ends are the only two border walls exempt from this check. The full cell is
            // compared, so a wall with the right icon but an unfinished code fails as well.
            if ((is_pillar(pos) || (is_border_wall(pos) && pos != start && pos != goal)) &&
                here != solid_wall) {
                faults.push_back(describe(pos) + " should be a solid wall");
            }
            if (is_room(pos)) {
                const auto neighbours = orthogonal_neighbours(pos);
                // Counts the ways out of the room. The start and the goal count too: room (1, 1)
                // with the start at (1, 0) needs just one opened inner wall to reach two.
                const auto opened =
                    std::count_if(neighbours.begin(), neighbours.end(),
                                  [&](CellPos n) { return is_opened(icons, cell(n)); });
                if (!is_opened(icons, here) || opened < 2) {
                    faults.push_back("room " + describe(pos) + " is closed or a dead end");
                }
            }
        }
    }

    // Everything open hangs together with the start.
    std::array<std::array<bool, PLAYFIELD_WIDTH>, GRID_HEIGHT> seen{};
    // A depth-first flood from the start, with a vector as the stack. The ends were checked above,
    // so the start is a valid index here.
    std::vector<CellPos> pending{start};
    seen[start.y][start.x] = true;
    while (!pending.empty()) {
        const CellPos pos = pending.back();
        pending.pop_back();
        for (const CellPos n : orthogonal_neighbours(pos)) {
            // A cell is marked when it is pushed, not when it is popped. Otherwise a cell with
            // several open neighbours could be queued more than once, and the loops that braiding
            // makes would add repeated work.
            if (!seen[n.y][n.x] && is_opened(icons, cell(n))) {
                seen[n.y][n.x] = true;
                pending.push_back(n);
            }
        }
    }
    for (std::size_t y = 0; y < GRID_HEIGHT; ++y) {
        for (std::size_t x = 0; x < PLAYFIELD_WIDTH; ++x) {
            // The goal counts as open here, so a goal whose room cannot be reached from the start
            // is reported by this loop.
            if (is_opened(icons, cell({x, y})) && !seen[y][x]) {
                faults.push_back(describe({x, y}) + " is open but cut off from the start");
            }
        }
    }
    return faults;
}

// start and goal are meaningful only for a build that finished on time. On the early returns of
// build_maze they stay (0, 0), a pillar, and faults is not empty, so check faults before using
// them.
struct Build {
    CellPos start;
    CellPos goal;
    std::vector<std::string> faults;
};

// A whole build from a fresh generator, watched call by call.
Build build_maze(const Icons& icons, GameDisplay& grid, Random& random) {
    Build build{{0, 0}, {0, 0}, {}};
    // Taken before the first step, as the comparison after the last one needs the untouched
    // column.
    const auto status = status_column(grid);
    MazeGenerator generator;
    for (std::size_t call = 1; call <= BUILD_CALLS; ++call) {
        const auto changed = step_and_diff(generator, grid, icons, random);
        // Before carving a call may change nothing, since the grid still shows the previous maze:
        // a corner that is already solid is painted solid again. While carving, a call without a
        // change would break the fixed call count. The last call, 668, is left out because it only
        // discovers the empty frontier.
        const bool carving = call >= FIRST_CARVING_CALL && call < BUILD_CALLS;
        // Carving changes a cell on every call but the one that finds the
        // frontier empty; a call that handed over to Choose still decides.
        if (changed.size() > 1 || (carving && changed.size() != 1)) {
            build.faults.emplace_back("call " + std::to_string(call) + " changed " +
                                      std::to_string(changed.size()) + " cells");
        }
        // get_if gives null outside Carving, so the size is looked at only in that state. The
        // limit holds because an inner wall enters the frontier once, when it turns from untouched
        // to queued.
        if (const auto* state = std::get_if<MazeGenerator::Carving>(&generator.state());
            state != nullptr && state->frontier.size() > FRONTIER_LIMIT) {
            build.faults.push_back("frontier of " + std::to_string(state->frontier.size()));
        }
        // Being done is allowed on call 668 alone. Returning here leaves the endpoints unset and
        // skips the maze checks, so the report names the early finish without a trail of later
        // faults.
        if (call < BUILD_CALLS && generator.get_endpoints_if_done()) {
            build.faults.push_back("done early, on call " + std::to_string(call));
            return build;
        }
    }
    const auto endpoints = generator.get_endpoints_if_done();
    if (!endpoints) {
        build.faults.push_back("not done after " + std::to_string(BUILD_CALLS) + " calls");
        return build;
    }
    if (status_column(grid) != status) {
        build.faults.emplace_back("the status column changed");
    }
    build.start = endpoints->first;
    build.goal = endpoints->second;
    const auto faults = maze_faults(icons, grid, build.start, build.goal);
    // The faults found call by call come first and those of the finished maze after them, so the
    // earliest sign of trouble heads the report.
    build.faults.insert(build.faults.end(), faults.begin(), faults.end());
    return build;
}

// Gives an empty string for an empty list. Tests compare the result with \"\", so a failure prints
// the faults themselves, one per line, and not just their number.
std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + '\n';
    }
    return text;
}

// Random mazes whose yes/no draw always gives the same answer.
class PinnedYesNo final : public Random {
public:
    explicit PinnedYesNo(bool yes) : yes_(yes) {}

    bool one_in_five() override { return yes_; }
    // Picks and pairs still come from the system source, so the mazes differ from build to build
    // and only the flower decision is pinned.
    std::size_t index(std::size_t n) override { return system_.index(n); }
    std::pair<std::size_t, std::size_t> distinct_pair(std::size_t n) override {
        return system_.distinct_pair(n);
    }

private:
    bool yes_;
    SystemRandom system_;
};

// Follows the fill cell by cell, then looks at the state it hands to Marking. The grid starts full
// of craft so that each painted cell counts as a change.
TEST(MazeGenerator, FillPaintsThePlayfieldRowByRowByRole) {
    const Picture filled = {
        "#w#w#w#w#w#w#w#w#w#", "wuwuwuwuwuwuwuwuwuw", "#w#w#w#w#w#w#w#w#w#", "wuwuwuwuwuwuwuwuwuw",
        "#w#w#w#w#w#w#w#w#w#", "wuwuwuwuwuwuwuwuwuw", "#w#w#w#w#w#w#w#w#w#", "wuwuwuwuwuwuwuwuwuw",
        "#w#w#w#w#w#w#w#w#w#", "wuwuwuwuwuwuwuwuwuw", "#w#w#w#w#w#w#w#w#w#", "wuwuwuwuwuwuwuwuwuw",
        "#w#w#w#w#w#w#w#w#w#", "wuwuwuwuwuwuwuwuwuw", "#w#w#w#w#w#w#w#w#w#",
    };
    Icons icons;
    GameDisplay grid = played_grid(icons);
    const auto status = status_column(grid);
    ScriptedRandom random;
    MazeGenerator generator;
    ASSERT_TRUE(std::holds_alternative<MazeGenerator::Filling>(generator.state()));
    EXPECT_EQ(std::get<MazeGenerator::Filling>(generator.state()).x, 0u);
    EXPECT_EQ(std::get<MazeGenerator::Filling>(generator.state()).y, 0u);

    for (std::size_t call = 0; call < FILL_CALLS; ++call) {
        // call counts from 0 here: call 20 paints column 20 % 19 = 1 of row 20 / 19 = 1, the room
        // (1, 1).
        const CellPos painted{call % PLAYFIELD_WIDTH, call / PLAYFIELD_WIDTH};
        ASSERT_EQ(step_and_diff(generator, grid, icons, random), std::vector<CellPos>{painted})
            << "call " << call + 1;
        EXPECT_FALSE(generator.get_endpoints_if_done());
        // The last fill call already leaves the generator in Marking, so the position of the next
        // cell and the absence of draws can be checked only on the 284 calls before it.
        if (call + 1 < FILL_CALLS) {
            const auto* filling = std::get_if<MazeGenerator::Filling>(&generator.state());
            ASSERT_NE(filling, nullptr) << "call " << call + 1;
            EXPECT_EQ(filling->x, (call + 1) % PLAYFIELD_WIDTH);
            EXPECT_EQ(filling->y, (call + 1) / PLAYFIELD_WIDTH);
            EXPECT_EQ(random.yes_no_draws + random.index_draws + random.pair_draws, 0u);
        }
    }

    EXPECT_EQ(render(icons, grid), filled);
    EXPECT_EQ(status_column(grid), status);
    // The last fill call draws the start and the goal, and nothing else.
    EXPECT_EQ(random.pair_draws, 1u);
    EXPECT_EQ(random.yes_no_draws + random.index_draws, 0u);
    // The border is listed as soon as marking begins, but no entry has been sealed yet. The
    // picture above agrees: border walls still show w, the same as inner walls.
    const auto* marking = std::get_if<MazeGenerator::Marking>(&generator.state());
    ASSERT_NE(marking, nullptr);
    EXPECT_EQ(marking->border, expected_border());
    EXPECT_EQ(marking->marked, 0u);
    EXPECT_EQ(marking->next, 0u);
}

TEST(MazeGenerator, MarksSealsAndCarvesOnFixedCalls) {
    constexpr std::size_t GOAL_FLOWER = 2;
    constexpr std::size_t FLOWERS = 3;
    // The draw of a broken source that must stop the build, if any.
    enum class Stop { NEVER, AT_THE_PAIR, AT_THE_GOAL_FLOWER, AT_THE_FIRST_CHOICE };
    struct Case {
        const char* name;
        std::pair<std::size_t, std::size_t> drawn;  // indices into the border list
        CellPos start;
        CellPos goal;
        Stop stop = Stop::NEVER;
        const char* failure = "";               // the stopping check's message
        std::size_t goal_flower = GOAL_FLOWER;  // index into the flowers
        std::size_t first_choice = 0;           // into the frontier, the start alone
    };
    const Case cases[] = {
        {"north start, west goal, beside the same corner room", {0, 18}, {1, 0}, {0, 1}},
        {"east start, south goal, beside the same corner room", {31, 17}, {18, 13}, {17, 14}},
        {"south start, north goal", {13, 4}, {9, 14}, {9, 0}},
        {"west start, east goal", {21, 28}, {0, 7}, {18, 7}},
        // From a broken source: each draw one past the end of its list, or
        // the pair not distinct.
        {"a start drawn past the border list",
         {BORDER_WALLS, 4},
         {},
         {},
         Stop::AT_THE_PAIR,
         "start and goal are not two distinct border walls"},
        {"a goal drawn past the border list",
         {4, BORDER_WALLS},
         {},
         {},
         Stop::AT_THE_PAIR,
         "start and goal are not two distinct border walls"},
        {"the goal drawn on the start",
         {4, 4},
         {},
         {},
         Stop::AT_THE_PAIR,
         "start and goal are not two distinct border walls"},
        {"the goal's flower drawn past the flowers",
         {13, 4},
         {9, 14},
         {9, 0},
         Stop::AT_THE_GOAL_FLOWER,
         "random pick outside its list",
         FLOWERS},
        {"the first frontier index drawn past the frontier",
         {13, 4},
         {9, 14},
         {9, 0},
         Stop::AT_THE_FIRST_CHOICE,
         "frontier index out of range",
         GOAL_FLOWER,
         1},
    };
    Icons icons;
    ASSERT_EQ(icons.flowers.size(), FLOWERS);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameDisplay grid = played_grid(icons);
        const auto status = status_column(grid);
        ScriptedRandom random;  // every yes/no draw is no, every index 0 ...
        random.pairs = {c.drawn};
        random.clamp_pairs = false;
        random.indices = {c.goal_flower, c.first_choice};  // ... but these
        random.clamp_indices = false;
        MazeGenerator generator;
        // The call where the case's broken draw comes must stop the build.
        const auto stops = [&](const char* draw) {
            try {
                generator.step(grid, icons, random);
                ADD_FAILURE() << "the build went on past " << draw;
            } catch (const FatalError& error) {
                EXPECT_EQ(error.failure(), std::string_view(c.failure));
            }
        };
        for (std::size_t call = 1; call < FILL_CALLS; ++call) {
            generator.step(grid, icons, random);
        }
        // The last fill call draws the pair.
        if (c.stop == Stop::AT_THE_PAIR) {
            stops("the pair");
            continue;
        }
        generator.step(grid, icons, random);

        const auto& marking = std::get<MazeGenerator::Marking>(generator.state());
        const std::vector<FrontierWall> border = expected_border();
        EXPECT_EQ(marking.start_wall, border[c.drawn.first]);
        EXPECT_EQ(marking.goal_wall, border[c.drawn.second]);
        EXPECT_EQ(marking.start_wall.via, c.start);
        EXPECT_EQ(marking.goal_wall.via, c.goal);

        // Call 286: the start, queued but still a wall.
        EXPECT_EQ(step_and_diff(generator, grid, icons, random), std::vector<CellPos>{c.start});
        EXPECT_EQ(grid.cells[c.start.y][c.start.x], (Cell{icons.wall, maze_code::QUEUED}));
        if (c.stop == Stop::AT_THE_GOAL_FLOWER) {
            stops("the goal's flower");
            continue;
        }
        // Call 287: the goal gets the flower drawn.
        EXPECT_EQ(step_and_diff(generator, grid, icons, random), std::vector<CellPos>{c.goal});
        EXPECT_EQ(grid.cells[c.goal.y][c.goal.x],
                  (Cell{icons.flowers[GOAL_FLOWER], maze_code::SOLID}));
        // Calls 288 to 319: one border entry each, in list order.
        for (const FrontierWall& entry : border) {
            const auto changed = step_and_diff(generator, grid, icons, random);
            if (entry.via == c.start || entry.via == c.goal) {
                EXPECT_TRUE(changed.empty()) << describe(entry.via);
            } else {
                EXPECT_EQ(changed, std::vector<CellPos>{entry.via});
                EXPECT_EQ(grid.cells[entry.via.y][entry.via.x],
                          (Cell{icons.wall, maze_code::SOLID}));
            }
        }
        // Call 320: the switch alone.
        EXPECT_TRUE(step_and_diff(generator, grid, icons, random).empty());
        const auto* carving = std::get_if<MazeGenerator::Carving>(&generator.state());
        ASSERT_NE(carving, nullptr);
        EXPECT_EQ(carving->frontier, std::vector<FrontierWall>{border[c.drawn.first]});
        EXPECT_EQ(carving->phase, MazeGenerator::CarvingPhase{MazeGenerator::Choose{}});
        EXPECT_EQ(carving->start, c.start);
        EXPECT_EQ(carving->goal, c.goal);
        if (c.stop == Stop::AT_THE_FIRST_CHOICE) {
            stops("the first frontier index");
            continue;
        }
        // Call 321: the start opens, without a flower on a no.
        EXPECT_EQ(step_and_diff(generator, grid, icons, random), std::vector<CellPos>{c.start});
        EXPECT_EQ(grid.cells[c.start.y][c.start.x], (Cell{icons.blank, maze_code::OPEN}));

        for (std::size_t call = FIRST_CARVING_CALL + 1; call < BUILD_CALLS; ++call) {
            EXPECT_LE(step_and_diff(generator, grid, icons, random).size(), 1u);
            ASSERT_FALSE(generator.get_endpoints_if_done()) << "call " << call;
        }
        EXPECT_TRUE(step_and_diff(generator, grid, icons, random).empty());
        const auto endpoints = generator.get_endpoints_if_done();
        ASSERT_TRUE(endpoints) << "not done on call " << BUILD_CALLS;
        EXPECT_EQ(*endpoints, std::pair(c.start, c.goal));
        EXPECT_TRUE(std::holds_alternative<MazeGenerator::Done>(generator.state()));
        EXPECT_EQ(joined(maze_faults(icons, grid, c.start, c.goal)), "");

        // Done is final and still.
        for (int call = 0; call < 5; ++call) {
            EXPECT_TRUE(step_and_diff(generator, grid, icons, random).empty());
            EXPECT_EQ(generator.get_endpoints_if_done(), endpoints);
        }
        EXPECT_EQ(status_column(grid), status);
    }
}

// Sets up one carving state per case, makes a single call and compares the picture, the phase and
// the frontier. A case that queues or picks a wall thus also pins the order in which it happens.
TEST(MazeGenerator, EachCarvingCallDoesOneThing) {
    using Choose = MazeGenerator::Choose;
    using Advance = MazeGenerator::Advance;
    using Braid = MazeGenerator::Braid;
    // Walls around two rooms side by side, and around the room at (3, 3).
    const FrontierWall across{{1, 1}, {2, 1}, {3, 1}};
    const FrontierWall down{{1, 1}, {1, 2}, {1, 3}};
    const FrontierWall further{{3, 1}, {4, 1}, {5, 1}};
    const FrontierWall from_north{{3, 1}, {3, 2}, {3, 3}};
    const FrontierWall from_west{{1, 3}, {2, 3}, {3, 3}};
    // The four walls as seen from the room (3, 3), which is where a wall queued on arrival starts.
    // west and from_west name the same cell (2, 3) in opposite directions and are not equal.
    const FrontierWall west{{3, 3}, {2, 3}, {1, 3}};
    const FrontierWall east{{3, 3}, {4, 3}, {5, 3}};
    const FrontierWall north{{3, 3}, {3, 2}, {3, 1}};
    const FrontierWall south{{3, 3}, {3, 4}, {3, 5}};

    struct Case {
        const char* name;
        Picture before;
        MazeGenerator::CarvingPhase phase;
        std::vector<FrontierWall> frontier;
        // A draw with no entry left here gives 0, so cases that should not draw leave the list
        // empty.
        std::deque<std::size_t> indices;  // the frontier pick, then a flower
        bool yes;
        Picture after;
        MazeGenerator::CarvingPhase phase_after;
        std::vector<FrontierWall> frontier_after;
    };
    // Choose removes the picked entry and moves the last one into the gap: index 0 of {west, east,
    // north} leaves {north, east}. The wall opens if the far room is unreached, or if a reached
    // room at either side has no other queued wall left; otherwise it is closed. Advance opens the
    // near room, reaches the far one and queues its untouched walls west, east, north, south, one
    // change per call. Braid opens the waiting rooms beside the wall. When either has nothing left
    // to do, the same call goes on to choose.
    const Case cases[] = {
        {"choose: a wall into an unreached room opens and the build advances",
         {"#.#####", "#rqu###"},
         Choose{},
         {across},
         {0},
         false,
         {"#.#####", "#r.u###"},
         Advance{across},
         {}},
        {"choose: an opening on a yes gets the flower drawn",
         {"#.#####", "#rqu###"},
         Choose{},
         {across},
         {0, 1},
         true,
         {"#.#####", "#rBu###"},
         Advance{across},
         {}},
        {"choose: the first entry drawn, the last moves into its place",
         {"#######", "###u###", "###q###", "#uqrqu#", "###.###"},
         Choose{},
         {west, east, north},
         {0},
         false,
         {"#######", "###u###", "###q###", "#u.rqu#", "###.###"},
         Advance{west},
         {north, east}},
        {"choose: the middle entry drawn",
         {"#######", "###u###", "###q###", "#uqrqu#", "###.###"},
         Choose{},
         {west, east, north},
         {1},
         false,
         {"#######", "###u###", "###q###", "#uqr.u#", "###.###"},
         Advance{east},
         {west, north}},
        {"choose: the last entry drawn",
         {"#######", "###u###", "###q###", "#uqrqu#", "###.###"},
         Choose{},
         {west, east, north},
         {2},
         false,
         {"#######", "###u###", "###.###", "#uqrqu#", "###.###"},
         Advance{north},
         {west, east}},
        {"choose: the last queued wall of a waiting near room opens",
         {"#.#####", "#rq.###"},
         Choose{},
         {across},
         {0},
         false,
         {"#.#####", "#r..###"},
         Braid{across},
         {}},
        {"choose: the last queued wall of a waiting far room opens",
         {"#.#####", "#.qr###"},
         Choose{},
         {across},
         {0},
         false,
         {"#.#####", "#..r###"},
         Braid{across},
         {}},
        {"choose: the far room's last wall opens though the near room has more",
         {"#.#####", "#rqr###", "#q#####"},
         Choose{},
         {across, down},
         {0},
         false,
         {"#.#####", "#r.r###", "#q#####"},
         Braid{across},
         {down}},
        {"choose: a waiting room with another queued wall gets this one closed",
         {"#.#####", "#rq.###", "#q#####"},
         Choose{},
         {across, down},
         {0},
         false,
         {"#.#####", "#r#.###", "#q#####"},
         Choose{},
         {down}},
        {"choose: a wall between two opened rooms is closed",
         {"#.#####", "#.q.###"},
         Choose{},
         {across},
         {0},
         false,
         {"#.#####", "#.#.###"},
         Choose{},
         {}},
        {"choose: a far room opened with a flower counts as opened",
         {"#.#####", "#.qA###"},
         Choose{},
         {across},
         {0},
         false,
         {"#.#####", "#.#A###"},
         Choose{},
         {}},
        {"advance: the waiting near room opens first",
         {"#######", "###r###", "###.###", "#uwuwu#", "###w###"},
         Advance{from_north},
         {},
         {},
         false,
         {"#######", "###.###", "###.###", "#uwuwu#", "###w###"},
         Advance{from_north},
         {}},
        {"advance: then the far room is reached",
         {"#######", "###.###", "###.###", "#uwuwu#", "###w###"},
         Advance{from_north},
         {},
         {},
         false,
         {"#######", "###.###", "###.###", "#uwrwu#", "###w###"},
         Advance{from_north},
         {}},
        {"advance: the west wall is queued first",
         {"#######", "###.###", "###.###", "#uwrwu#", "###w###"},
         Advance{from_north},
         {},
         {},
         false,
         {"#######", "###.###", "###.###", "#uqrwu#", "###w###"},
         Advance{from_north},
         {west}},
        {"advance: then east, before south",
         {"#######", "###.###", "###.###", "#uqrwu#", "###w###"},
         Advance{from_north},
         {west},
         {},
         false,
         {"#######", "###.###", "###.###", "#uqrqu#", "###w###"},
         Advance{from_north},
         {west, east}},
        {"advance: north before south",
         {"#######", "###u###", "###w###", "#..r#u#", "###w###"},
         Advance{from_west},
         {},
         {},
         false,
         {"#######", "###u###", "###q###", "#..r#u#", "###w###"},
         Advance{from_west},
         {north}},
        {"advance: south last",
         {"#######", "###u###", "###q###", "#..rqu#", "###w###"},
         Advance{from_west},
         {north, east},
         {},
         false,
         {"#######", "###u###", "###q###", "#..rqu#", "###q###"},
         Advance{from_west},
         {north, east, south}},
        {"advance: nothing left to queue, so the same call chooses",
         {"#######", "###.###", "###.###", "#uqr#.#", "###.###"},
         Advance{from_north},
         {west},
         {0},
         false,
         {"#######", "###.###", "###.###", "#u.r#.#", "###.###"},
         Advance{west},
         {}},
        {"braid: the waiting near room opens first",
         {"#.#####", "#r.r###"},
         Braid{across},
         {},
         {},
         false,
         {"#.#####", "#..r###"},
         Braid{across},
         {}},
        {"braid: then the waiting far room",
         {"#.#####", "#..r###"},
         Braid{across},
         {},
         {},
         false,
         {"#.#####", "#...###"},
         Braid{across},
         {}},
        {"braid: nobody waits, so the same call chooses",
         {"#.#####", "#...q.#"},
         Braid{across},
         {further},
         {0},
         false,
         {"#.#####", "#...#.#"},
         Choose{},
         {}},
    };

    Icons icons;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameDisplay grid = drawn_grid(icons, c.before);
        const auto status = status_column(grid);
        ScriptedRandom random(c.yes);
        random.indices = c.indices;
        // Starting directly in Carving leaves out the fill and the marking, so the picture is
        // exactly what the one step sees.
        MazeGenerator generator(MazeGenerator::Carving{c.frontier, c.phase, {1, 0}, {0, 13}});

        generator.step(grid, icons, random);

        // The expected corner is filled out with solid wall in the same way, so the comparison
        // covers the full playfield and a change far from the corner fails as well.
        EXPECT_EQ(render(icons, grid), render(icons, drawn_grid(icons, c.after)));
        EXPECT_EQ(status_column(grid), status);
        const auto* carving = std::get_if<MazeGenerator::Carving>(&generator.state());
        ASSERT_NE(carving, nullptr);
        EXPECT_EQ(carving->phase, c.phase_after);
        EXPECT_EQ(carving->frontier, c.frontier_after);
        EXPECT_FALSE(generator.get_endpoints_if_done());
    }
}

// The phase is a Braid whose rooms are both open already, so the call has nothing to braid, goes
// on to choose and finds no entry.
TEST(MazeGenerator, AnEmptyFrontierFinishesTheBuildWithoutAChange) {
    Icons icons;
    GameDisplay grid = drawn_grid(icons, {"#.#####", "#...###"});
    ScriptedRandom random;
    const CellPos start{1, 0};
    const CellPos goal{0, 13};
    MazeGenerator generator(
        MazeGenerator::Carving{{}, MazeGenerator::Braid{{{1, 1}, {2, 1}, {3, 1}}}, start, goal});

    EXPECT_TRUE(step_and_diff(generator, grid, icons, random).empty());
    const auto* done = std::get_if<MazeGenerator::Done>(&generator.state());
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->start, start);
    EXPECT_EQ(done->goal, goal);
    EXPECT_EQ(generator.get_endpoints_if_done(), std::pair(start, goal));
    // A pick out of zero entries has no valid answer, so the empty frontier must be noticed before
    // an index is drawn.
    EXPECT_EQ(random.index_draws, 0u);
}

// Each edge is tested from both sides, once with the far cell just inside the playfield and once
// just beyond it.
TEST(MazeGenerator, APositionBeyondThePlayfieldStopsTheBuildUntouched) {
    // One step west of column 0 or north of row 0, as the builder's own
    // neighbour arithmetic gives it.
    constexpr std::size_t BEFORE_FIRST = std::size_t{0} - 1;
    // A single frontier entry whose far cell lies on each side of each edge
    // of the playfield; the far cell is the first thing the choice reads.
    struct Case {
        const char* name;
        FrontierWall wall;
        bool inside;
    };
    // The status column is the telling case: column 19 exists in the grid, so a check against the
    // size of the array would let it through. West and north go past zero and arrive as the
    // largest size_t, which an upper limit catches without a separate test for negatives.
    const Case cases[] = {
        {"east: the last playfield column", {{16, 1}, {17, 1}, {LAST_COLUMN, 1}}, true},
        {"east: the status column", {{17, 1}, {18, 1}, {STATUS_COLUMN, 1}}, false},
        {"south: the last row", {{1, 12}, {1, 13}, {1, LAST_ROW}}, true},
        {"south: a row below the grid", {{1, 13}, {1, 14}, {1, GRID_HEIGHT}}, false},
        {"west: the first column", {{2, 1}, {1, 1}, {0, 1}}, true},
        {"west: a column before the grid", {{1, 1}, {0, 1}, {BEFORE_FIRST, 1}}, false},
        {"north: the first row", {{1, 2}, {1, 1}, {1, 0}}, true},
        {"north: a row above the grid", {{1, 1}, {1, 0}, {1, BEFORE_FIRST}}, false},
    };
    Icons icons;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameDisplay grid = drawn_grid(icons, {});
        if (c.inside) {
            // An unreached far cell, so that reading it shows: the wall opens.
            grid.cells[c.wall.to.y][c.wall.to.x] = cell_for(icons, 'u');
        }
        const Cells before = grid.cells;
        ScriptedRandom random;
        MazeGenerator generator(
            MazeGenerator::Carving{{c.wall}, MazeGenerator::Choose{}, {1, 0}, {0, 1}});

        if (c.inside) {
            EXPECT_EQ(step_and_diff(generator, grid, icons, random),
                      std::vector<CellPos>{c.wall.via});
            const auto* carving = std::get_if<MazeGenerator::Carving>(&generator.state());
            ASSERT_NE(carving, nullptr);
            EXPECT_EQ(carving->phase, MazeGenerator::CarvingPhase{MazeGenerator::Advance{c.wall}});
        } else {
            // The throw must come before a change: the picked wall may not be opened or closed
            // first. The comparison with the copy taken above shows this.
            EXPECT_THROW(generator.step(grid, icons, random), FatalError);
            EXPECT_TRUE(changed_cells(before, grid.cells).empty());
        }
    }
}

TEST(MazeGenerator, RandomBuildsAreSoundMazes) {
    constexpr int BUILDS = 2000;
    Icons icons;
    // One grid for all builds, as in the game: each maze paints over the last.
    GameDisplay grid = played_grid(icons);
    SystemRandom random;
    std::array<int, BORDER_WALLS> starts{};
    std::array<int, BORDER_WALLS> goals{};
    std::array<int, 3> flowers{};
    int blanks = 0;
    const std::vector<FrontierWall> border = expected_border();
    // Gives 32 when the position is not in the list, one past the end of the counters. Both calls
    // come after the assertion that the build has no faults, which includes that the ends are
    // border walls.
    const auto border_index = [&border](CellPos pos) {
        return static_cast<std::size_t>(
            std::find_if(border.begin(), border.end(),
                         [pos](const FrontierWall& entry) { return entry.via == pos; }) -
            border.begin());
    };

    for (int i = 0; i < BUILDS; ++i) {
        const Build build = build_maze(icons, grid, random);
        // An ASSERT, as the counting below indexes with the ends of this build and would have no
        // meaning for a failed one.
        ASSERT_EQ(joined(build.faults), "") << "build " << i;
        ++starts[border_index(build.start)];
        ++goals[border_index(build.goal)];
        for (std::size_t y = 0; y < GRID_HEIGHT; ++y) {
            for (std::size_t x = 0; x < PLAYFIELD_WIDTH; ++x) {
                const Cell& cell = grid.cells[y][x];
                // The goal has a flower whatever the yes/no draw says. Counted in, it would add
                // one flower per maze and push the share above one in five.
                if (CellPos{x, y} == build.goal) {
                    continue;
                }
                if (cell.icon == icons.blank) {
                    ++blanks;
                } else if (const auto kind = flower_kind(icons, cell.icon)) {
                    ++flowers[*kind];
                }
            }
        }
    }

    // Over this many builds every border wall serves as start and as goal,
    // and about one opening in five gets a flower, of every kind.
    for (std::size_t i = 0; i < BORDER_WALLS; ++i) {
        // With even draws a wall is expected 2000 / 32 = 62.5 times in each role, so a count of 0
        // points to an index that cannot be drawn, not to bad luck.
        EXPECT_GT(starts[i], 0) << describe(border[i].via);
        EXPECT_GT(goals[i], 0) << describe(border[i].via);
    }
    const int flowered = flowers[0] + flowers[1] + flowers[2];
    const double share = flowered / double(flowered + blanks);
    // A maze has at least 63 rooms, the 62 inner openings needed to connect them, and the start:
    // 126 draws, or 252,000 in 2000 builds. The share then strays by about 0.0008, so a margin of
    // 0.01 leaves chance failures out of the question while a rate of one in four or six still
    // fails.
    EXPECT_NEAR(share, 0.2, 0.01);
    for (const int count : flowers) {
        EXPECT_NEAR(count / double(flowered), 1.0 / 3.0, 0.02);
    }
}

// Pins the yes/no draw to one answer and expects each opened cell, rooms and the start included,
// to follow it. A cell that was opened without asking would stand out in one of the two cases.
TEST(MazeGenerator, FlowersFollowTheYesNoDraw) {
    struct Case {
        const char* name;
        bool yes;
    };
    const Case cases[] = {{"never a flower but the goal", false},
                          {"a flower in every opening", true}};
    constexpr int BUILDS = 300;
    Icons icons;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameDisplay grid = played_grid(icons);
        PinnedYesNo random(c.yes);
        for (int i = 0; i < BUILDS; ++i) {
            const Build build = build_maze(icons, grid, random);
            ASSERT_EQ(joined(build.faults), "") << "build " << i;
            for (std::size_t y = 0; y < GRID_HEIGHT; ++y) {
                for (std::size_t x = 0; x < PLAYFIELD_WIDTH; ++x) {
                    const Cell& cell = grid.cells[y][x];
                    // Walls have no flower decision, and the goal gets its flower without one, so
                    // neither can say anything about the draw.
                    if (!is_opened(icons, cell) || CellPos{x, y} == build.goal) {
                        continue;
                    }
                    const bool flower = flower_kind(icons, cell.icon).has_value();
                    ASSERT_EQ(flower, c.yes) << describe({x, y}) << " in build " << i;
                }
            }
        }
    }
}

}  // namespace
