#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <variant>

#include "harness/game_figures.hpp"
#include "ignored_keys.hpp"
#include "rules/game_display.hpp"
#include "rules/game_logic.hpp"
#include "rules/icons.hpp"
#include "rules/level_flow.hpp"
#include "rules/maze_generator.hpp"
#include "scripted_random.hpp"

namespace {

constexpr std::uint32_t EVERY_KIND_OF_KEY[] = {
    keys::LEFT,  keys::RIGHT,          keys::UP,        keys::DOWN, keys::ENTER,
    keys::SPACE, ignored_keys::ESCAPE, ignored_keys::A,
};

const MazeGenerator& generator_of(const GamePhase& phase) {
    return std::get<Generating>(phase.state()).generator;
}

const GameLogic& logic_of(const GamePhase& phase) {
    return std::get<Playing>(phase.state()).logic;
}

// A phase on its grid, and a second grid to compare it with. Both take the
// same draws: every yes/no is yes, so each opening is a flower and a build
// is easy to tell from an untouched grid.
class GamePhaseTest : public ::testing::Test {
protected:
    // Every kind of key, each on its own; the grid must stay as it was.
    void press_every_key(GamePhase& target) {
        const GameDisplay before = grid;
        for (const std::uint32_t key : EVERY_KIND_OF_KEY) {
            target.key(key, grid, icons, progress, random);
        }
        ASSERT_TRUE(grid.cells == before.cells) << "a key changed the grid while building";
    }

    const Icons icons;
    GameDisplay grid{icons.blank};
    GameDisplay reference{icons.blank};
    Progress progress;
    ScriptedRandom random{true};
    ScriptedRandom reference_random{true};
    GamePhase phase;
};

TEST_F(GamePhaseTest, BuildsOneStepPerTickThenHandsOverOnTheNextTick) {
    MazeGenerator generator;
    for (int tick = 1; tick <= BUILD_TICKS; ++tick) {
        ASSERT_FALSE(generator_of(phase).get_endpoints_if_done()) << "tick " << tick;
        phase.step(grid, icons, progress, random);
        generator.step(reference, icons, reference_random);
        ASSERT_TRUE(grid.cells == reference.cells) << "tick " << tick;
    }
    const auto endpoints = generator.get_endpoints_if_done();
    ASSERT_TRUE(endpoints);
    const auto [start, goal] = *endpoints;
    EXPECT_EQ(generator_of(phase).get_endpoints_if_done(), endpoints);

    // The hand-over tick: the craft appears on the start and nothing else
    // changes; neither the builder nor the level takes a step (no draws).
    const std::size_t draws = random.yes_no_draws + random.index_draws + random.pair_draws;
    phase.step(grid, icons, progress, random);
    ASSERT_TRUE(std::holds_alternative<Playing>(phase.state()));
    const GameLogic& logic = logic_of(phase);
    EXPECT_EQ((CellPos{logic.x(), logic.y()}), start);
    EXPECT_EQ((CellPos{logic.goal_x(), logic.goal_y()}), goal);
    reference.at(start.x, start.y) = Cell{icons.craft, colour::WHITE};
    EXPECT_TRUE(grid.cells == reference.cells);
    EXPECT_EQ(random.yes_no_draws + random.index_draws + random.pair_draws, draws);
    EXPECT_EQ(progress.level, 0u);
    EXPECT_EQ(progress.score, 0u);
    EXPECT_EQ(progress.best, 0u);
}

TEST_F(GamePhaseTest, KeysWhileBuildingAreDroppedUpToTheHandOver) {
    for (int tick = 0; tick < BUILD_TICKS; ++tick) {
        press_every_key(phase);
        phase.step(grid, icons, progress, random);
    }
    // The builder has made its last step; keys before the hand-over tick are
    // still dropped, not kept for the level.
    const auto endpoints = generator_of(phase).get_endpoints_if_done();
    ASSERT_TRUE(endpoints);
    press_every_key(phase);
    phase.step(grid, icons, progress, random);

    const GameLogic& logic = logic_of(phase);
    EXPECT_EQ((CellPos{logic.x(), logic.y()}), endpoints->first) << "the craft moved";
    EXPECT_TRUE(logic.trail().empty());
    EXPECT_FALSE(logic.crashed());
    EXPECT_TRUE(std::holds_alternative<GameLogic::Flying>(logic.state()));
    EXPECT_EQ(grid.at(logic.x(), logic.y()), (Cell{icons.craft, colour::WHITE}));
    EXPECT_EQ(progress.score, 0u);
}

// A level on a hand-made corridor: walls everywhere, the craft at (1, 1)
// with open cells to its right. The walls are white, a colour the builder
// never paints, so every builder step shows.
class PlayingPhaseTest : public GamePhaseTest {
protected:
    void SetUp() override {
        for (auto& row : grid.cells) {
            for (std::size_t x = 0; x < PLAYFIELD_WIDTH; ++x) {
                row[x] = Cell{icons.wall, colour::WHITE};
            }
        }
        grid.at(2, 1) = Cell{icons.blank, colour::BLACK};
        grid.at(3, 1) = Cell{icons.blank, colour::BLACK};
        phase = GamePhase(Playing{GameLogic(grid, icons, {1, 1}, {0, 5}, progress.level)});
    }

    // Ticks until the banner stands (the level is well over by then).
    void tick_until_banner_stands() {
        for (int tick = 0; tick < 100; ++tick) {
            phase.step(grid, icons, progress, random);
        }
        const auto* finished = std::get_if<GameLogic::Finished>(&logic_of(phase).state());
        ASSERT_NE(finished, nullptr);
        ASSERT_EQ(finished->row, 3u);
    }
};

TEST_F(PlayingPhaseTest, PassesKeysAndTicksToTheLevel) {
    phase.key(keys::RIGHT, grid, icons, progress, random);
    EXPECT_EQ(logic_of(phase).x(), 2u);
    EXPECT_EQ(grid.at(2, 1).icon, icons.craft);
    EXPECT_EQ(grid.at(1, 1).icon, icons.craft) << "lettered before the tick";

    phase.step(grid, icons, progress, random);
    EXPECT_EQ(grid.at(1, 1), (Cell{icons.letters['H' - 'A'], colour::WHITE}));
}

TEST_F(PlayingPhaseTest, EnterAfterTheBannerStartsTheNextMazeOnTheNextTick) {
    progress = Progress{.level = 4, .score = 3, .best = 9};
    phase.key(keys::UP, grid, icons, progress, random);  // into the wall
    ASSERT_TRUE(logic_of(phase).crashed());
    tick_until_banner_stands();

    const GameDisplay before = grid;
    phase.key(keys::ENTER, grid, icons, progress, random);
    ASSERT_TRUE(std::holds_alternative<Generating>(phase.state()));
    EXPECT_TRUE(grid.cells == before.cells) << "the grid is never cleared between levels";
    EXPECT_EQ(progress.level, 0u);
    EXPECT_EQ(progress.score, 0u);
    EXPECT_EQ(progress.best, 9u);

    // Keys are dropped again, and the next tick is the first builder step,
    // painted over the old level.
    press_every_key(phase);
    reference = grid;
    MazeGenerator fresh;
    fresh.step(reference, icons, reference_random);
    phase.step(grid, icons, progress, random);
    EXPECT_TRUE(grid.cells == reference.cells);
    EXPECT_FALSE(grid.cells == before.cells);
}

TEST_F(GamePhaseTest, TheHandedOverLevelLettersTheMessageOfTheCurrentLevel) {
    progress.level = 3;  // "IN THE ZIRK ..."
    for (int tick = 0; tick <= BUILD_TICKS; ++tick) {
        phase.step(grid, icons, progress, random);
    }
    const GameLogic& logic = logic_of(phase);
    // Every opening is a flower in this build, so wherever the craft goes
    // first it is not a wall; find an open or flowered neighbour.
    const struct {
        std::uint32_t key;
        int dx;
        int dy;
    } moves[] = {{keys::LEFT, -1, 0}, {keys::RIGHT, 1, 0}, {keys::UP, 0, -1}, {keys::DOWN, 0, 1}};
    const CellPos start{logic.x(), logic.y()};
    for (const auto& move : moves) {
        // A step off the top or left edge wraps to a huge value, which the
        // bounds below refuse.
        const std::size_t nx = start.x + static_cast<std::size_t>(move.dx);
        const std::size_t ny = start.y + static_cast<std::size_t>(move.dy);
        if (nx < PLAYFIELD_WIDTH && ny < GRID_HEIGHT && grid.at(nx, ny).icon != icons.wall) {
            phase.key(move.key, grid, icons, progress, random);
            break;
        }
    }
    ASSERT_EQ(logic.trail().size(), 1u);
    phase.step(grid, icons, progress, random);
    EXPECT_EQ(grid.at(start.x, start.y), (Cell{icons.letters['I' - 'A'], colour::WHITE}));
}

}  // namespace
