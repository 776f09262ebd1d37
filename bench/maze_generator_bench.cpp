// What building a maze costs: the whole build, and one call of step averaged
// over all the calls of a build.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>

#include "rules/game_display.hpp"
#include "rules/icons.hpp"
#include "rules/maze_generator.hpp"
#include "rules/random.hpp"

namespace {

// Filling, marking and carving together.
constexpr std::size_t BUILD_CALLS = 668;

// A fresh generator each time on the same grid, as the game builds each level
// over the last one.
void whole_build(benchmark::State& state) {
    const Icons icons;
    GameDisplay grid(icons.blank);
    SystemRandom random;
    for (auto _ : state) {
        MazeGenerator generator;
        for (std::size_t call = 0; call < BUILD_CALLS; ++call) {
            generator.step(grid, icons, random);
        }
        benchmark::DoNotOptimize(generator.get_endpoints_if_done());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(BUILD_CALLS));
}
BENCHMARK(whole_build);

// One call at a time, through build after build; starting the next build
// costs no more than making a generator, which belongs to a build anyway.
void one_step(benchmark::State& state) {
    const Icons icons;
    GameDisplay grid(icons.blank);
    SystemRandom random;
    MazeGenerator generator;
    std::size_t calls = 0;
    for (auto _ : state) {
        generator.step(grid, icons, random);
        if (++calls == BUILD_CALLS) {
            generator = MazeGenerator();
            calls = 0;
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(one_step);

}  // namespace
