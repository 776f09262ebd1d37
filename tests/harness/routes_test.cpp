// The window tests' ways through a maze, held to every maze the builder can
// make: for each of the 992 ordered start and goal pairs, mazes from the game's
// own builder (the pair scripted, every other draw random) are painted as the
// game paints them, read back as the window tests read the screen, and each
// way the tests would take is flown through the game's own rules, headless.
// A rule that fails here would fail a window test on some run.
//
// Each run draws a new seed and prints it; PWR_ROUTES_SEED=<seed> repeats it
// (with the same standard library).
#include <allegro5/allegro.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "routes.hpp"
#include "rules/game_display.hpp"
#include "rules/game_logic.hpp"
#include "rules/icons.hpp"
#include "rules/level_messages.hpp"
#include "rules/maze_generator.hpp"
#include "rules/random.hpp"
#include "screen_cells.hpp"

namespace {

constexpr std::size_t BORDER_ENTRIES = 32;
// Mazes per start and goal pair: some four thousand in all, a few seconds.
constexpr int MAZES_PER_PAIR = 4;
// What the memcheck test asks of its way into a wall.
constexpr int MOVES_BEFORE_THE_CRASH = 3;
// Ticks between two moves: the window tests leave a few between their keys.
constexpr int TICKS_PER_MOVE = 2;
// Enough for any lettering pass, the crash and the banner to run out.
constexpr int TICKS_TO_SETTLE = 200;

// The builder's draws: the start and goal pair as scripted, the rest from a
// seeded generator.
class PairedRandom final : public Random {
public:
    PairedRandom(std::pair<std::size_t, std::size_t> pair, std::uint64_t seed)
        : pair_(pair), rest_(seed) {}

    bool one_in_five() override { return rest_.one_in_five(); }
    std::size_t index(std::size_t n) override { return rest_.index(n); }
    std::pair<std::size_t, std::size_t> distinct_pair(std::size_t) override { return pair_; }

private:
    std::pair<std::size_t, std::size_t> pair_;
    SystemRandom rest_;
};

std::uint64_t chosen_seed() {
    if (const char* given = std::getenv("PWR_ROUTES_SEED"); given != nullptr && *given != '\0') {
        return std::strtoull(given, nullptr, 10);
    }
    std::random_device device;
    return (std::uint64_t{device()} << 32) | device();
}

// Every icon's handle with the pattern it is drawn from.
std::vector<std::pair<IconHandle, std::uint64_t>> icon_patterns(const Icons& icons) {
    std::vector<std::pair<IconHandle, std::uint64_t>> patterns = {
        {icons.blank, glyphs::BLANK},
        {icons.wall, glyphs::WALL},
        {icons.craft, glyphs::CRAFT},
        {icons.crash_small, glyphs::CRASH_SMALL},
        {icons.crash_large, glyphs::CRASH_LARGE},
    };
    for (std::size_t i = 0; i < icons.flowers.size(); ++i) {
        patterns.emplace_back(icons.flowers[i], glyphs::FLOWERS[i]);
    }
    for (std::size_t i = 0; i < icons.blooms.size(); ++i) {
        patterns.emplace_back(icons.blooms[i], glyphs::BLOOMS[i]);
    }
    for (std::size_t i = 0; i < icons.letters.size(); ++i) {
        patterns.emplace_back(icons.letters[i], glyphs::LETTERS[i]);
    }
    for (std::size_t i = 0; i < icons.digits.size(); ++i) {
        patterns.emplace_back(icons.digits[i], glyphs::DIGITS[i]);
    }
    return patterns;
}

// The window as the game would draw the grid into it: each icon pixel a
// 4 x 4 square, lit ones in the colour index's tint, the rest black.
Capture painted(const GameDisplay& grid,
                const std::vector<std::pair<IconHandle, std::uint64_t>>& patterns) {
    std::vector<Rgb> pixels(static_cast<std::size_t>(SCREEN_WIDTH) * SCREEN_HEIGHT, BLACK);
    for (std::size_t row = 0; row < GRID_HEIGHT; ++row) {
        for (std::size_t column = 0; column < GRID_WIDTH; ++column) {
            const Cell& cell = grid.cells[row][column];
            std::uint64_t pattern = 0;
            for (const auto& [icon, bits] : patterns) {
                if (icon == cell.icon) {
                    pattern = bits;
                }
            }
            const auto channel = [&](int bit) {
                return static_cast<std::uint8_t>((cell.colour >> bit) & 1u ? 255 : 0);
            };
            const Rgb tint{channel(0), channel(1), channel(2)};
            for (int y = 0; y < CELL_PIXELS; ++y) {
                for (int x = 0; x < CELL_PIXELS; ++x) {
                    if (glyphs::pixel(pattern, x / 4, y / 4)) {
                        const std::size_t screen_x =
                            column * CELL_PIXELS + static_cast<std::size_t>(x);
                        const std::size_t screen_y =
                            row * CELL_PIXELS + static_cast<std::size_t>(y);
                        pixels[screen_y * SCREEN_WIDTH + screen_x] = tint;
                    }
                }
            }
        }
    }
    return {SCREEN_WIDTH, SCREEN_HEIGHT, std::move(pixels)};
}

Spot spot_of(CellPos pos) {
    return {static_cast<int>(pos.x), static_cast<int>(pos.y)};
}

template <std::size_t N>
bool is_one_of(IconHandle icon, const std::array<IconHandle, N>& icons) {
    return std::find(icons.begin(), icons.end(), icon) != icons.end();
}

std::uint32_t allegro_key(const Move& move) {
    if (move.columns < 0) {
        return ALLEGRO_KEY_LEFT;
    }
    if (move.columns > 0) {
        return ALLEGRO_KEY_RIGHT;
    }
    return move.rows < 0 ? ALLEGRO_KEY_UP : ALLEGRO_KEY_DOWN;
}

// One level of the game's own rules on a copy of the finished maze, flown
// move by move with ticks in between, as the window tests fly it.
class Flight {
public:
    Flight(const GameDisplay& maze, const Icons& icons, CellPos start, CellPos goal)
        : grid_(maze), icons_(icons), logic_(grid_, icons, start, goal, 0) {}

    void fly(const Move& move) {
        logic_.key(grid_, icons_, allegro_key(move), progress_, random_);
        tick(TICKS_PER_MOVE);
    }
    void fly_along(const std::vector<Spot>& cells) {
        for (std::size_t i = 1; i < cells.size(); ++i) {
            fly(move_between(cells[i - 1], cells[i]));
        }
    }
    // As the icon tests fly a lap: the move once the cell ahead shows open
    // (blank, a flower or a bloom), which must come while the game ticks on
    // by itself; false if it never does.
    bool fly_once_open(const Move& move) {
        const Spot ahead = after(craft(), move);
        for (int i = 0; i <= TICKS_TO_SETTLE; ++i) {
            const IconHandle icon = icon_at(ahead);
            if (icon == icons_.blank || is_one_of(icon, icons_.flowers) ||
                is_one_of(icon, icons_.blooms)) {
                fly(move);
                return true;
            }
            tick(1);
        }
        return false;
    }
    bool blooms_at(Spot spot) const { return is_one_of(icon_at(spot), icons_.blooms); }
    void tick(int ticks) {
        for (int i = 0; i < ticks; ++i) {
            logic_.step(grid_, icons_);
        }
    }

    const GameLogic& logic() const { return logic_; }
    Spot craft() const { return {static_cast<int>(logic_.x()), static_cast<int>(logic_.y())}; }
    bool finished() const { return std::holds_alternative<GameLogic::Finished>(logic_.state()); }

private:
    IconHandle icon_at(Spot spot) const {
        return grid_.at(static_cast<std::size_t>(spot.column), static_cast<std::size_t>(spot.row))
            .icon;
    }

    GameDisplay grid_;
    const Icons& icons_;
    GameLogic logic_;
    Progress progress_;
    SystemRandom random_{1};
};

// What goes wrong with the window tests' ways on one maze; empty when all
// holds.
std::vector<std::string> route_faults(
    const GameDisplay& built, const Icons& icons,
    const std::vector<std::pair<IconHandle, std::uint64_t>>& patterns, CellPos start_pos,
    CellPos goal_pos, int& short_laps) {
    std::vector<std::string> faults;
    const auto fault = [&](const auto&... parts) {
        std::ostringstream out;
        (out << ... << parts);
        faults.push_back(out.str());
    };
    const Spot start = spot_of(start_pos);
    const Spot goal = spot_of(goal_pos);

    // The screen as play begins: the craft on the start.
    GameDisplay shown = built;
    const GameLogic placed(shown, icons, start_pos, goal_pos, 0);
    const Capture screen = painted(shown, patterns);
    const std::optional<FinishedMaze> maze = read_finished_maze(screen);
    if (!maze || maze->craft != start) {
        fault("not read back as a finished maze with the craft on the start", ":",
              playfield_picture(screen));
        return faults;
    }
    const SeenPlayfield& field = maze->field;

    // The goal, found as the tests find it.
    const std::vector<Spot> goals = border_flowers(field);
    if (goals != std::vector<Spot>{goal}) {
        fault(goals.size(), " flowers in the outer wall, not the goal alone");
        return faults;
    }

    // The way to the goal: two moves on it before the goal (the Wayland
    // test's), then WELL DONE without a crash (the play test's).
    const std::vector<Spot> way = shortest_path(field, start, goal);
    if (way.size() < 3) {
        fault("the way to the goal has ", way.size(), " cells");
        return faults;
    }
    {
        Flight flight(built, icons, start_pos, goal_pos);
        flight.fly(move_between(way[0], way[1]));
        flight.fly(move_between(way[1], way[2]));
        if (flight.craft() != way[2] || flight.logic().crashed()) {
            fault("two moves along the way do not take the craft to ", way[2]);
        }
    }
    {
        Flight flight(built, icons, start_pos, goal_pos);
        flight.fly_along(way);
        flight.tick(TICKS_TO_SETTLE);
        if (flight.craft() != goal || flight.logic().crashed() || !flight.finished()) {
            fault("the way to the goal does not end WELL DONE on it");
        }
    }

    // A crash straight from the start (the play, kill-key, flood and close
    // tests').
    if (const Move* into_wall = move_into_wall(field, start); into_wall == nullptr) {
        fault("no wall beside the start");
    } else {
        Flight flight(built, icons, start_pos, goal_pos);
        flight.fly(*into_wall);
        if (!flight.logic().crashed() || flight.craft() != after(start, *into_wall)) {
            fault("the move ", into_wall->name, " from the start is no crash");
        }
    }

    // A crash some moves in, the wreck in sight (the memcheck test's): on
    // every maze there is a wall that far, so it never settles for less.
    const std::optional<CrashRoute> crash = crash_route(field, start, goal, MOVES_BEFORE_THE_CRASH);
    if (!crash) {
        fault("no way into a wall");
        return faults;
    }
    if (crash->cells.size() < MOVES_BEFORE_THE_CRASH + 1) {
        fault("the way into a wall is ", crash->cells.size() - 1, " moves long");
    }
    if (in_banner(crash->wall)) {
        fault("the wall ", crash->wall, " lies under the banner");
    }
    Flight flight(built, icons, start_pos, goal_pos);
    flight.fly_along(crash->cells);
    if (flight.logic().crashed() || flight.craft() != crash->cells.back()) {
        fault("the way into a wall crashes before its end, ", crash->cells.back());
    }
    flight.fly(crash->into_wall);
    flight.tick(TICKS_TO_SETTLE);
    if (!flight.logic().crashed() || flight.craft() != crash->wall || !flight.finished()) {
        fault("the move ", crash->into_wall.name, " into ", crash->wall,
              " does not end GAME OVER there");
    }

    // Laps round a flower, each move once the cell ahead shows open, then a
    // crash from where they end, round the trail they leave (the icon
    // test's).
    const std::optional<BloomLaps> laps =
        bloom_laps(field, start, goal, message_cells(MESSAGES[0]), BLOOM_DEPARTURES);
    if (!laps || laps->departures < BLOOM_DEPARTURES) {
        ++short_laps;
    }
    if (!laps) {
        return faults;
    }
    Flight round(built, icons, start_pos, goal_pos);
    int departures = 0;
    for (std::size_t i = 1; i < laps->cells.size(); ++i) {
        if (!round.fly_once_open(move_between(laps->cells[i - 1], laps->cells[i]))) {
            fault("the laps wait for ever for ", laps->cells[i], " to open");
            return faults;
        }
        if (round.logic().crashed() || round.craft() != laps->cells[i]) {
            fault("the laps crash on ", laps->cells[i], ", move ", i);
            return faults;
        }
        if (laps->cells[i - 1] == laps->flower) {
            departures += round.blooms_at(laps->flower) ? 1 : 0;
        }
    }
    if (departures != laps->departures) {
        fault("the laps left ", departures, " blooms, not ", laps->departures);
    }
    const CrashRoute* const after_laps = &laps->crash;
    for (std::size_t i = 1; i < after_laps->cells.size(); ++i) {
        if (!round.fly_once_open(move_between(after_laps->cells[i - 1], after_laps->cells[i])) ||
            round.logic().crashed()) {
            fault("the way into a wall after the laps stops short of ", after_laps->cells[i]);
            return faults;
        }
    }
    // Moves made at once as a cell opens leave no tick for the trail to be
    // trimmed: it may have grown long, and the crash waits for its lettering.
    round.fly(after_laps->into_wall);
    round.tick(TICKS_TO_SETTLE + static_cast<int>(round.logic().trail().size()));
    if (!round.logic().crashed() || round.craft() != after_laps->wall || !round.finished()) {
        fault("the crash after the laps does not end GAME OVER on ", after_laps->wall);
    }
    return faults;
}

// A maze on which the memcheck test once found no wall to crash into: its
// start (18, 1) and goal (17, 0) share the corner room (17, 1), and the way
// between them has no wall beside it. '#' wall, ' ' open, 'f' flower, '^' the
// craft on the start, as its failure message drew the playfield.
constexpr std::array<const char*, GRID_HEIGHT> CORNER_ROOM_MAZE = {{
    "#################f#",
    "#  f      #   ff f^",
    "# ###f### # # # #f#",
    "# f ff#f   f# #   #",
    "# # # #f##### #####",
    "#f  # #   ff      #",
    "##### ####### # # #",
    "#f f#         # # #",
    "# # # # ###f# # # #",
    "# # f # #ff # # f #",
    "# # ### #f# # # ###",
    "# # f   # #f# # f #",
    "# #f### #f# # # # #",
    "#         # f   f #",
    "###################",
}};

// A finished maze as drawn above, the craft's cell left open.
GameDisplay maze_of(const Icons& icons, const std::array<const char*, GRID_HEIGHT>& picture) {
    GameDisplay grid(icons.blank);
    for (std::size_t row = 0; row < GRID_HEIGHT; ++row) {
        for (std::size_t column = 0; column < PLAYFIELD_WIDTH; ++column) {
            const char shown = picture[row][column];
            grid.cells[row][column] = shown == '#'   ? Cell{icons.wall, colour::GREEN}
                                      : shown == 'f' ? Cell{icons.flowers[0], colour::GREEN}
                                                     : Cell{icons.blank, colour::BLACK};
        }
    }
    return grid;
}

TEST(Routes, CornerRoomMazeOfAFailedRunHasAWayIntoAWallSomeMovesIn) {
    const Icons icons;
    const GameDisplay grid = maze_of(icons, CORNER_ROOM_MAZE);
    const CellPos start{18, 1};
    const CellPos goal{17, 0};
    int short_laps = 0;
    const std::vector<std::string> faults =
        route_faults(grid, icons, icon_patterns(icons), start, goal, short_laps);
    for (const std::string& fault : faults) {
        ADD_FAILURE() << fault;
    }
    // The way to the goal alone is three cells, with no wall beside it.
    const std::optional<FinishedMaze> maze =
        read_finished_maze(painted(grid, icon_patterns(icons)));
    ASSERT_TRUE(maze);
    EXPECT_EQ(shortest_path(maze->field, spot_of(start), spot_of(goal)).size(), 3u);
}

// A maze on which the way into a wall after twelve laps round the flower
// (16, 3) once went back to (15, 2): left on the way to the flower and
// hundreds of trail cells old by then, it stayed lettered longer than the
// icon test waits.
constexpr std::array<const char*, GRID_HEIGHT> OLD_TRAIL_MAZE = {{
    "###################",
    "#     #   #ff #   ^",
    "# # # #f# # # # ###",
    "#  f#       f   f #",
    "### # ###f##### # #",
    "#      f# #     # #",
    "# #f### #f# #f### #",
    "# #f  #     # #   #",
    "# # # # # # # # ###",
    "#fff#    f#f#     #",
    "# ######### # ### #",
    "#f  fff       ff  #",
    "# ####### ### #f# #",
    "#        f  f #   #",
    "###f###############",
}};

TEST(Routes, OldTrailMazeOfAFailedRunEndsItsLapsInAWall) {
    const Icons icons;
    const GameDisplay grid = maze_of(icons, OLD_TRAIL_MAZE);
    int short_laps = 0;
    const std::vector<std::string> faults =
        route_faults(grid, icons, icon_patterns(icons), {18, 1}, {3, 14}, short_laps);
    for (const std::string& fault : faults) {
        ADD_FAILURE() << fault;
    }
    EXPECT_EQ(short_laps, 0) << "fewer than " << BLOOM_DEPARTURES << " blooms";
}

TEST(Routes, EveryWayTheWindowTestsTakeExistsOnEveryStartAndGoalPair) {
    const std::uint64_t seed = chosen_seed();
    std::printf("seed %llu (PWR_ROUTES_SEED=%llu repeats these mazes)\n",
                static_cast<unsigned long long>(seed), static_cast<unsigned long long>(seed));
    const Icons icons;
    const std::vector<std::pair<IconHandle, std::uint64_t>> patterns = icon_patterns(icons);
    std::mt19937_64 seeds(seed);
    int mazes = 0;
    int failed = 0;
    int short_laps = 0;
    for (std::size_t first = 0; first < BORDER_ENTRIES; ++first) {
        for (std::size_t second = 0; second < BORDER_ENTRIES; ++second) {
            if (first == second) {
                continue;
            }
            for (int k = 0; k < MAZES_PER_PAIR; ++k) {
                const std::uint64_t maze_seed = seeds();
                PairedRandom random({first, second}, maze_seed);
                GameDisplay grid(icons.blank);
                MazeGenerator generator;
                while (!generator.get_endpoints_if_done()) {
                    generator.step(grid, icons, random);
                }
                const auto [start, goal] = *generator.get_endpoints_if_done();
                ++mazes;
                const std::vector<std::string> faults =
                    route_faults(grid, icons, patterns, start, goal, short_laps);
                if (!faults.empty() && ++failed <= 5) {
                    std::ostringstream all;
                    for (const std::string& f : faults) {
                        all << "\n  " << f;
                    }
                    ADD_FAILURE() << "border entries " << first << " and " << second << " (start "
                                  << spot_of(start) << ", goal " << spot_of(goal) << "), maze seed "
                                  << maze_seed << ":" << all.str()
                                  << "\nplayfield:" << playfield_picture(painted(grid, patterns));
                }
            }
        }
    }
    std::printf(
        "%d mazes, %d with a way the window tests could not take, %d with fewer than %d "
        "blooms on the icon test's laps\n",
        mazes, failed, short_laps, BLOOM_DEPARTURES);
    EXPECT_EQ(failed, 0) << "of " << mazes << " mazes (seed " << seed << ")";
}

}  // namespace
