// What the status column costs per tick: the steady state, where every row is
// already right and the whole column is scanned, and a fill after a change of
// both numbers.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "rules/game_display.hpp"
#include "rules/game_logic.hpp"
#include "rules/icons.hpp"
#include "rules/status_column.hpp"

namespace {

void settled_column(benchmark::State& state) {
    const Icons icons;
    GameDisplay grid(icons.blank);
    const Progress progress{0, 12345, 67890};
    for (int tick = 0; tick < 200; ++tick) {
        update_status_column(grid, icons, progress);
    }
    for (auto _ : state) {
        update_status_column(grid, icons, progress);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(settled_column);

// The 86 ticks that write a fresh column, then a reset to blank for the next.
void filling_column(benchmark::State& state) {
    const Icons icons;
    GameDisplay grid(icons.blank);
    const Progress progress{0, 0, 0};
    int ticks = 0;
    for (auto _ : state) {
        update_status_column(grid, icons, progress);
        if (++ticks == 86) {
            state.PauseTiming();
            grid = GameDisplay(icons.blank);
            ticks = 0;
            state.ResumeTiming();
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(filling_column);

}  // namespace
