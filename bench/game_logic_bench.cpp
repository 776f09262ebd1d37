// What the game rules cost per call: one lettering tick in the middle of a
// long pass, the tick that trims the trail at the end of a pass, and a move
// of the craft onto an open cell or between flowers.
//
// The craft flies in an open playfield, shuttling between two neighbouring
// cells of the top row; the goal lies far away, so no tick ends the level.
// The cell the craft leaves keeps showing it until a pass letters it, so each
// cell is reopened (one store) just before the craft enters it again: the
// trail repeats those two cells, which costs the rules nothing extra.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <variant>
#include <vector>

#include "rules/game_display.hpp"
#include "rules/game_logic.hpp"
#include "rules/icons.hpp"
#include "rules/level_messages.hpp"
#include "rules/random.hpp"

namespace {

constexpr std::size_t ROW = 0;
constexpr std::size_t LEFT_X = 0;
constexpr std::size_t RIGHT_X = 1;
constexpr std::size_t GOAL_X = PLAYFIELD_WIDTH - 1;
constexpr std::size_t GOAL_Y = GRID_HEIGHT - 1;

// "HELLO": five lettered cells, every older trail entry is blanked.
constexpr std::uint64_t SHORT_LEVEL = 0;
// The longest message, with no colour codes: each tick takes one character.
constexpr std::uint64_t LONG_LEVEL = LEVEL_COUNT - 1;

// Trail entries prepared per refill: 1 MiB of trail, so a refill (untimed)
// comes once per 65536 ticks or moves and its pause costs next to nothing.
constexpr std::size_t BATCH_ENTRIES = std::size_t{1} << 16;

std::size_t other_x(std::size_t x) {
    return x == LEFT_X ? RIGHT_X : LEFT_X;
}

void put(GameDisplay& grid, std::size_t x, IconHandle icon) {
    grid.cells[ROW][x] = Cell{icon, colour::BLACK};
}

// Appends `moves` entries to the trail, each move restarting the pass.
void shuttle(GameLogic& logic, GameDisplay& grid, const Icons& icons, std::size_t moves,
             Progress& progress, Random& random) {
    for (std::size_t move = 0; move < moves; ++move) {
        const std::size_t nx = other_x(logic.x());
        put(grid, nx, icons.blank);
        logic.move_player(grid, icons, nx, ROW, progress, random);
    }
}

GameLogic logic_with_trail(GameDisplay& grid, const Icons& icons, std::size_t entries,
                           std::uint64_t level, Progress& progress, Random& random) {
    GameLogic logic(grid, icons, {LEFT_X, ROW}, {GOAL_X, GOAL_Y}, level);
    shuttle(logic, grid, icons, entries, progress, random);
    return logic;
}

const GameLogic::Flying* flying(const GameLogic& logic) {
    return std::get_if<GameLogic::Flying>(&logic.state());
}

// A pass over `entries` trail entries has exactly `entries` lettering ticks;
// the tick after them is the trim, which is measured on its own below. So
// each copy of a freshly shuttled logic serves exactly `entries` ticks, and
// the batch of copies is refilled, with the clock paused, once it is spent.
// Every timed iteration is one step that letters (or blanks) one cell.
void pass_ticks(benchmark::State& state, std::size_t entries, std::uint64_t level) {
    const Icons icons;
    GameDisplay grid(icons.blank);
    Progress progress;
    SystemRandom random;
    const GameLogic fresh = logic_with_trail(grid, icons, entries, level, progress, random);
    if (fresh.trail().size() != entries || flying(fresh) == nullptr ||
        flying(fresh)->cursor != entries) {
        state.SkipWithError("the shuttle did not build a pass over the whole trail");
        return;
    }
    const std::size_t copies = entries < BATCH_ENTRIES ? BATCH_ENTRIES / entries : 1;
    std::vector<GameLogic> logics(copies, fresh);
    std::size_t current = 0;
    std::size_t ticks_left = entries;
    for (auto _ : state) {
        logics[current].step(grid, icons);
        benchmark::DoNotOptimize(grid.cells.data());
        benchmark::ClobberMemory();
        if (--ticks_left > 0) {
            continue;
        }
        ticks_left = entries;
        if (++current < copies) {
            continue;
        }
        state.PauseTiming();
        const GameLogic& spent = logics.back();
        if (spent.trail().size() != entries || flying(spent) == nullptr ||
            flying(spent)->cursor != 0) {
            state.SkipWithError("a timed tick was not a lettering tick");
            break;
        }
        for (GameLogic& logic : logics) {
            logic = fresh;
        }
        current = 0;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations());
}

// Mostly blanking ticks past the short message's reach; the cost must not
// depend on the trail's length.
void step_in_long_pass(benchmark::State& state) {
    pass_ticks(state, static_cast<std::size_t>(state.range(0)), SHORT_LEVEL);
}
BENCHMARK(step_in_long_pass)->Arg(64)->Arg(1024)->Arg(16384);

// A trail exactly as long as the longest message: every tick takes a character
// of it (a space letters a blank), none blanks a cell past the message's end.
void step_lettering(benchmark::State& state) {
    pass_ticks(state, message_cells(level_message(LONG_LEVEL)), LONG_LEVEL);
}
BENCHMARK(step_lettering);

// The trim erases the trail entries the message no longer reached, here all
// but the five that "HELLO" lettered. Erasing a prefix of plain entries only
// shifts the kept ones down, so the fit is expected to come out flat rather
// than linear; the trail lengths show whether it does.
//
// Only the trim tick is timed, yet each one needs a fresh pass over a full
// trail, which costs as much as the trail is long. So the iteration count is
// fixed (at any other, the untimed refills would run for minutes), and the
// time is taken with our own clock, read once per batch of trims so that
// neither the refill nor a pause lands inside it. A batch is booked in one go
// on its last iteration: the benchmark sums the times it is given, so the
// run must end on a batch boundary. The batch is small so that its trails,
// 4 MiB at the longest, stay in the caches as play's single trail does (with
// 64 trails of 16384 entries the trim paid for misses play never sees); one
// clock read, some 30 ns here, then adds about 2 ns to each trim.
constexpr std::size_t TRIM_BATCH = 16;
constexpr std::size_t TRIMS = 512 * TRIM_BATCH;
static_assert(TRIMS % TRIM_BATCH == 0);

void trim_tick(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const auto entries = static_cast<std::size_t>(state.range(0));
    const std::size_t kept = message_cells(level_message(SHORT_LEVEL));
    const Icons icons;
    GameDisplay grid(icons.blank);
    Progress progress;
    SystemRandom random;
    GameLogic fresh = logic_with_trail(grid, icons, entries, SHORT_LEVEL, progress, random);
    for (std::size_t tick = 0; tick < entries; ++tick) {
        fresh.step(grid, icons);
    }
    if (flying(fresh) == nullptr || flying(fresh)->cursor != 0 ||
        flying(fresh)->keep_from != entries - kept || fresh.trail().size() != entries) {
        state.SkipWithError("the pass did not end one tick before a trim");
        return;
    }
    std::vector<GameLogic> logics(TRIM_BATCH, fresh);
    // In play the pass has just read both ends of the trail when the trim
    // comes: the kept entries on its first ticks, entry 0 on the last. The
    // refill's copy leaves them wherever it left them, so they are read
    // again here, untimed, and the trim does not pay for cache misses that
    // play would not have.
    const auto warm = [&logics, kept] {
        // A sum, because DoNotOptimize on an entry in memory need not load it.
        std::size_t sum = 0;
        for (const GameLogic& logic : logics) {
            const std::vector<CellPos>& trail = logic.trail();
            for (std::size_t i = 0; i < kept; ++i) {
                sum += trail[i].x + trail[trail.size() - kept + i].x;
            }
        }
        benchmark::DoNotOptimize(sum);
    };
    warm();
    std::size_t next = 0;
    Clock::time_point batch_start;
    for (auto _ : state) {
        if (next == 0) {
            batch_start = Clock::now();
        }
        logics[next].step(grid, icons);
        benchmark::DoNotOptimize(grid.cells.data());
        benchmark::ClobberMemory();
        if (++next < TRIM_BATCH) {
            continue;
        }
        const Clock::time_point batch_end = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>(batch_end - batch_start).count());
        // Paused only so the CPU column leaves the refill out; the reported
        // time is the batch clock's.
        state.PauseTiming();
        if (logics.back().trail().size() != kept) {
            state.SkipWithError("a timed tick was not a trim");
            break;
        }
        for (GameLogic& logic : logics) {
            logic = fresh;
        }
        warm();
        next = 0;
        state.ResumeTiming();
    }
    state.SetComplexityN(static_cast<std::int64_t>(entries));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(trim_tick)
    ->RangeMultiplier(4)
    ->Range(64, 16384)
    ->Iterations(TRIMS)
    ->UseManualTime()
    ->Complexity();

// One move onto an open cell: the cell left joins the trail and a new pass
// starts. The trail grows by one per move, so it is cut back, with the clock
// paused, every BATCH_ENTRIES moves; a first untimed round grows its storage
// to that size, as in play the trail's storage outlives its trims.
void move_onto_open_cell(benchmark::State& state) {
    const Icons icons;
    GameDisplay grid(icons.blank);
    Progress progress;
    SystemRandom random;
    const GameLogic fresh(grid, icons, {LEFT_X, ROW}, {GOAL_X, GOAL_Y}, SHORT_LEVEL);
    GameLogic logic = fresh;
    shuttle(logic, grid, icons, BATCH_ENTRIES, progress, random);
    logic = fresh;
    std::size_t moves_left = BATCH_ENTRIES;
    for (auto _ : state) {
        const std::size_t nx = other_x(logic.x());
        put(grid, nx, icons.blank);
        logic.move_player(grid, icons, nx, ROW, progress, random);
        benchmark::DoNotOptimize(grid.cells.data());
        benchmark::ClobberMemory();
        if (--moves_left > 0) {
            continue;
        }
        state.PauseTiming();
        if (logic.trail().size() != BATCH_ENTRIES || logic.crashed()) {
            state.SkipWithError("a timed move did not join the trail");
            break;
        }
        logic = fresh;
        moves_left = BATCH_ENTRIES;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(move_onto_open_cell);

// One move off a flower onto another: the flower left blooms afresh (two
// draws from the random source, colour and shape), the one entered counts
// towards the score, and neither joins the trail nor restarts the pass, so
// the logic never needs refilling.
void move_flower_to_flower(benchmark::State& state) {
    const Icons icons;
    GameDisplay grid(icons.blank);
    Progress progress;
    SystemRandom random;
    GameLogic logic(grid, icons, {LEFT_X, ROW}, {GOAL_X, GOAL_Y}, SHORT_LEVEL);
    put(grid, RIGHT_X, icons.flowers[0]);
    logic.move_player(grid, icons, RIGHT_X, ROW, progress, random);
    std::size_t flower = 0;
    for (auto _ : state) {
        const std::size_t nx = other_x(logic.x());
        put(grid, nx, icons.flowers[flower]);
        logic.move_player(grid, icons, nx, ROW, progress, random);
        benchmark::DoNotOptimize(grid.cells.data());
        benchmark::ClobberMemory();
        flower = flower + 1 < icons.flowers.size() ? flower + 1 : 0;
    }
    if (logic.trail().size() != 1 || !logic.bloom_pending() || logic.crashed()) {
        state.SkipWithError("a timed move joined the trail or missed a flower");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(move_flower_to_flower);

// A visit, two moves: from an open cell onto a flower (the open cell joins
// the trail, a pass starts, the score rises) and off it onto an open cell
// again (the flower blooms afresh). The trail grows by one per visit, so it
// is cut back as in move_onto_open_cell.
void move_flower_visit(benchmark::State& state) {
    const Icons icons;
    GameDisplay grid(icons.blank);
    Progress progress;
    SystemRandom random;
    const GameLogic fresh(grid, icons, {LEFT_X, ROW}, {GOAL_X, GOAL_Y}, SHORT_LEVEL);
    GameLogic logic = fresh;
    shuttle(logic, grid, icons, BATCH_ENTRIES, progress, random);
    logic = fresh;
    std::size_t visits_left = BATCH_ENTRIES;
    for (auto _ : state) {
        const std::size_t flower_x = other_x(logic.x());
        put(grid, flower_x, icons.flowers[0]);
        logic.move_player(grid, icons, flower_x, ROW, progress, random);
        const std::size_t open_x = other_x(flower_x);
        put(grid, open_x, icons.blank);
        logic.move_player(grid, icons, open_x, ROW, progress, random);
        benchmark::DoNotOptimize(grid.cells.data());
        benchmark::ClobberMemory();
        if (--visits_left > 0) {
            continue;
        }
        state.PauseTiming();
        if (logic.trail().size() != BATCH_ENTRIES || logic.bloom_pending() || logic.crashed()) {
            state.SkipWithError("a timed visit was not one trail entry and one bloom");
            break;
        }
        logic = fresh;
        visits_left = BATCH_ENTRIES;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(move_flower_visit);

}  // namespace
