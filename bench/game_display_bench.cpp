// What drawing a frame costs: all 300 cells, tinted and scaled, onto an
// off-screen 640 x 480 bitmap. Without a display Allegro draws memory bitmaps
// in software, so these figures are the CPU's share of a frame on the slowest
// path; the real program draws on the graphics driver, which the side-by-side
// measurement against the floor program covers.
#include <allegro5/allegro.h>
#include <benchmark/benchmark.h>

#include "desktop/allegro_ptr.hpp"
#include "desktop/game_display.hpp"
#include "rules/icons.hpp"
#include "rules/maze_generator.hpp"
#include "rules/random.hpp"

namespace {

// A frame as the player sees it most of the time: a finished maze.
GameDisplay finished_maze(const Icons& icons) {
    GameDisplay grid(icons.blank);
    SystemRandom random;
    MazeGenerator generator;
    while (!generator.get_endpoints_if_done()) {
        generator.step(grid, icons, random);
    }
    return grid;
}

void draw_frame(benchmark::State& state, const GameDisplay& grid) {
    const IconBitmaps bitmaps;
    const AllegroPtr<ALLEGRO_BITMAP> frame(al_create_bitmap(SCREEN_WIDTH, SCREEN_HEIGHT));
    if (!frame) {
        state.SkipWithError("no off-screen bitmap");
        return;
    }
    al_set_target_bitmap(frame.get());
    for (auto _ : state) {
        draw(grid, bitmaps);
        benchmark::ClobberMemory();
    }
    al_set_target_bitmap(nullptr);
    state.SetItemsProcessed(state.iterations() * static_cast<long>(GRID_WIDTH * GRID_HEIGHT));
}

void draw_blank_grid(benchmark::State& state) {
    const Icons icons;
    draw_frame(state, GameDisplay(icons.blank));
}
BENCHMARK(draw_blank_grid)->Unit(benchmark::kMicrosecond);

void draw_finished_maze(benchmark::State& state) {
    const Icons icons;
    draw_frame(state, finished_maze(icons));
}
BENCHMARK(draw_finished_maze)->Unit(benchmark::kMicrosecond);

}  // namespace
