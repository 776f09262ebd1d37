#include <allegro5/keycodes.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <variant>

#include "game_display.hpp"
#include "game_logic.hpp"
#include "icons.hpp"
#include "main.hpp"
#include "maze_generator.hpp"
#include "scripted_random.hpp"

namespace {

// A maze takes this many generator steps, one per tick.
constexpr int BUILD_TICKS = 668;

const MazeGenerator& generator_of(const GamePhase& phase) {
    return std::get<Generating>(phase.state()).generator;
}

// A phase on its grid, and a second grid to compare it with. Both take the
// same draws: every yes/no is yes, so each opening is a flower and a build
// is easy to tell from an untouched grid.
class GamePhaseTest : public ::testing::Test {
protected:
    const Icons icons;
    GameDisplay grid{icons.blank};
    GameDisplay reference{icons.blank};
    Progress progress;
    ScriptedRandom random{true};
    ScriptedRandom reference_random{true};
    GamePhase phase;
};

TEST_F(GamePhaseTest, StartsBuildingAndStepsTheBuilderOncePerTick) {
    MazeGenerator generator;

    for (int tick = 1; tick <= BUILD_TICKS; ++tick) {
        ASSERT_FALSE(generator_of(phase).get_endpoints_if_done()) << "tick " << tick;
        phase.step(grid, icons, progress, random);
        generator.step(reference, icons, reference_random);
        ASSERT_TRUE(grid.cells == reference.cells) << "tick " << tick;
    }
    EXPECT_EQ(generator_of(phase).get_endpoints_if_done(), generator.get_endpoints_if_done());
    EXPECT_TRUE(generator_of(phase).get_endpoints_if_done());

    // The finished maze stays as it is, and the progress record is untouched.
    phase.step(grid, icons, progress, random);
    EXPECT_TRUE(grid.cells == reference.cells);
    EXPECT_EQ(progress.level, 0u);
    EXPECT_EQ(progress.score, 0u);
    EXPECT_EQ(progress.best, 0u);
}

TEST_F(GamePhaseTest, KeysWhileBuildingAreDroppedNotKept) {
    GamePhase reference_phase;
    const int keys[] = {ALLEGRO_KEY_LEFT,  ALLEGRO_KEY_RIGHT, ALLEGRO_KEY_UP,    ALLEGRO_KEY_DOWN,
                        ALLEGRO_KEY_ENTER, ALLEGRO_KEY_SPACE, ALLEGRO_KEY_ESCAPE};

    for (int tick = 0; tick < BUILD_TICKS + 2; ++tick) {
        const GameDisplay before = grid;
        for (const int key : keys) {
            phase.key(key, grid, icons, progress, random);
        }
        ASSERT_TRUE(grid.cells == before.cells) << "a key changed the grid at tick " << tick;
        phase.step(grid, icons, progress, random);
        reference_phase.step(reference, icons, progress, reference_random);
        ASSERT_TRUE(grid.cells == reference.cells) << "tick " << tick;
    }
    EXPECT_EQ(random.yes_no_draws, reference_random.yes_no_draws);
}

}  // namespace
