// A headless soak of the game rules: the level flow and the status column
// driven tick by tick and key by key the way the frame loop drives them, for
// a million ticks and more, with every rule that can be judged from outside
// checked after every single call. One driver mashes keys at random; the other
// flies like a player who knows the way, so the late levels and their long
// messages are played too, and the run wraps round to the first level.
//
// Each run draws a fresh seed and prints it; PWR_SOAK_SEED=<seed> repeats the
// run on the same machine (the drivers' <random> distributions are not the
// same across library versions, which a soak does not need).
// PWR_SOAK_TICKS=<ticks> sets the length of each run.
#include <allegro5/keycodes.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "harness/game_figures.hpp"
#include "rules/fatal.hpp"
#include "rules/game_display.hpp"
#include "rules/game_logic.hpp"
#include "rules/icons.hpp"
#include "rules/level_flow.hpp"
#include "rules/level_messages.hpp"
#include "rules/maze_generator.hpp"
#include "rules/random.hpp"
#include "rules/status_column.hpp"

namespace {

// A maze takes this many builder steps, one per tick; the tick after the last
// one hands the maze over to play.
constexpr auto BUILDER_STEPS = static_cast<std::uint64_t>(BUILD_TICKS);

// Each driver's run, unless PWR_SOAK_TICKS says otherwise: over a thousand
// levels.
constexpr std::uint64_t DEFAULT_TICKS = 1000000;

// A number from the environment, or `fallback` when the variable is unset.
std::uint64_t number_from_environment(const char* name, std::uint64_t fallback) {
    const char* text = std::getenv(name);
    if (text == nullptr) {
        return fallback;
    }
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 0);
    check(*text != '\0' && *end == '\0' && errno == 0,
          std::string(name) + " is not a number: " + text);
    return value;
}

// PWR_SOAK_SEED when set, else a fresh one from the operating system.
std::uint64_t soak_seed() {
    std::random_device entropy;
    const std::uint64_t fresh = (std::uint64_t{entropy()} << 32) | entropy();
    return number_from_environment("PWR_SOAK_SEED", fresh);
}

// The driver and the game draw from engines of their own, so that how often
// the driver draws never shifts the mazes; both come from the one seed.
constexpr std::uint64_t GAME_STREAM = 0x9e3779b97f4a7c15;

bool same(const Progress& a, const Progress& b) {
    return a.level == b.level && a.score == b.score && a.best == b.best;
}

std::string describe(const Progress& progress) {
    return "level " + std::to_string(progress.level) + ", score " + std::to_string(progress.score) +
           ", best " + std::to_string(progress.best);
}

// The four arrows and where each one sends the craft.
struct Move {
    std::uint32_t keycode;
    int dx;
    int dy;
};
constexpr std::array<Move, 4> MOVES = {{
    {ALLEGRO_KEY_LEFT, -1, 0},
    {ALLEGRO_KEY_RIGHT, 1, 0},
    {ALLEGRO_KEY_UP, 0, -1},
    {ALLEGRO_KEY_DOWN, 0, 1},
}};

// The playfield cell a move leads to from `from`; nothing off the playfield.
std::optional<CellPos> neighbour(CellPos from, const Move& move) {
    const std::size_t x = from.x + static_cast<std::size_t>(move.dx);
    const std::size_t y = from.y + static_cast<std::size_t>(move.dy);
    if (x >= PLAYFIELD_WIDTH || y >= GRID_HEIGHT) {
        return std::nullopt;  // includes stepping below 0, which wraps
    }
    return CellPos{x, y};
}

// Where an arrow key sends the craft; nothing for other keys and for arrows
// that would leave the playfield.
std::optional<CellPos> key_target(CellPos from, std::uint32_t keycode) {
    for (const Move& move : MOVES) {
        if (move.keycode == keycode) {
            return neighbour(from, move);
        }
    }
    return std::nullopt;
}

bool is_one_of(IconHandle icon, const auto& icons) {
    return std::find(icons.begin(), icons.end(), icon) != icons.end();
}

bool is_flower(const Icons& icons, IconHandle icon) {
    return is_one_of(icon, icons.flowers);
}

// What the craft may fly into: an open cell, a flower or a bloom. Walls,
// lettered trail and the craft's own image (the cell it just left, until the
// next tick letters it) are crashes.
bool passable(const Icons& icons, IconHandle icon) {
    return icon == icons.blank || is_flower(icons, icon) || is_one_of(icon, icons.blooms);
}

// What a run covered.
struct Coverage {
    std::uint64_t ticks = 0;
    std::uint64_t keys = 0;
    std::uint64_t levels_started = 1;  // builds begun, the first one included
    std::uint64_t max_level = 0;       // highest level handed over to play
    std::uint64_t wraps = 0;           // WELL DONE on the last level
    std::uint64_t crashes = 0;         // levels ended by GAME OVER
    std::uint64_t wins = 0;            // levels ended by WELL DONE
    std::uint64_t flowers = 0;         // flowers watered
    std::uint64_t longest_trail = 0;   // trail entries, at any time
    std::uint64_t trims = 0;           // passes that dropped the trail's far end
    std::uint64_t longest_level = 0;   // ticks from a build's first step to its level's end key
};

// The game as the shell holds it (grid, progress, level flow, chance), called
// exactly as the frame loop calls it: per tick the phase's step and then the
// status column, per key the phase's key. After every call the rules are
// checked; the first broken one is reported with everything needed to repeat
// the run, and failed() tells the drivers to stop.
class CheckedGame {
public:
    CheckedGame(const Icons& icons, std::uint64_t seed)
        : icons_(icons),
          grid_(icons.blank),
          shadow_(icons.blank),
          random_(seed ^ GAME_STREAM),
          seed_(seed) {
        for (const IconHandle icon :
             {icons.blank, icons.wall, icons.craft, icons.crash_small, icons.crash_large}) {
            known_icons_.push_back(icon);
        }
        known_icons_.insert(known_icons_.end(), icons.flowers.begin(), icons.flowers.end());
        known_icons_.insert(known_icons_.end(), icons.blooms.begin(), icons.blooms.end());
        known_icons_.insert(known_icons_.end(), icons.letters.begin(), icons.letters.end());
        known_icons_.insert(known_icons_.end(), icons.digits.begin(), icons.digits.end());
        bool distinct = known_icons_.size() == static_cast<std::size_t>(ICON_COUNT);
        for (std::size_t i = 0; i < known_icons_.size(); ++i) {
            for (std::size_t j = i + 1; j < known_icons_.size(); ++j) {
                distinct = distinct && known_icons_[i] != known_icons_[j];
            }
        }
        expect(distinct, "the icon record does not hold 48 distinct icons");
    }

    void tick() {
        ++coverage_.ticks;
        ++level_ticks_;
        last_call_ = "tick";
        const Progress before = progress_;
        const Generating* generating = std::get_if<Generating>(&phase_.state());
        const bool building = generating != nullptr;
        const bool hand_over = building && generating->generator.get_endpoints_if_done();
        if (building && !hand_over) {
            ++builder_steps_;
        }
        const std::size_t trail_before =
            building ? 0 : std::get<Playing>(phase_.state()).logic.trail().size();

        phase_.step(grid_, icons_, progress_, random_);
        check_cells(Writer::RULES);
        expect(same(progress_, before), "a tick changed the progress record");
        const bool playing = std::holds_alternative<Playing>(phase_.state());
        if (building && !hand_over) {
            expect(builder_steps_ <= BUILDER_STEPS, "the build ran past its 668 steps");
            expect(!playing, "a level started before its maze was done");
        } else if (building) {
            expect(builder_steps_ == BUILDER_STEPS, "the build took other than 668 steps");
            expect(playing, "the hand-over tick left the finished maze unplayed");
            coverage_.max_level = std::max(coverage_.max_level, progress_.level);
        } else {
            expect(playing, "a tick ended a level");
        }
        if (playing) {
            check_trail();
            if (!building &&
                std::get<Playing>(phase_.state()).logic.trail().size() < trail_before) {
                ++coverage_.trims;
            }
        }

        last_call_ = "status column";
        update_status_column(grid_, icons_, progress_);
        check_cells(Writer::STATUS_COLUMN);
    }

    void key(std::uint32_t keycode) {
        ++coverage_.keys;
        last_call_ = "key " + std::to_string(keycode);
        const Progress before = progress_;

        // What the rules say this key must do, worked out before the call.
        Progress expected = progress_;
        bool playing = false;
        bool ends_level = false;
        bool was_crashed = false;
        CellPos craft{0, 0};
        std::optional<CellPos> move;
        bool waters = false;
        bool into_obstacle = false;
        if (const Playing* play = std::get_if<Playing>(&phase_.state())) {
            const GameLogic& logic = play->logic;
            playing = true;
            was_crashed = logic.crashed();
            craft = CellPos{logic.x(), logic.y()};
            const bool on_goal = logic.x() == logic.goal_x() && logic.y() == logic.goal_y();
            if (std::holds_alternative<GameLogic::Flying>(logic.state()) && !was_crashed &&
                !on_goal) {
                move = key_target(craft, keycode);
                if (move) {
                    const IconHandle icon = grid_.at(move->x, move->y).icon;
                    waters = is_flower(icons_, icon);
                    into_obstacle = !passable(icons_, icon);
                }
            } else if (std::holds_alternative<GameLogic::Finished>(logic.state()) &&
                       (keycode == ALLEGRO_KEY_ENTER || keycode == ALLEGRO_KEY_SPACE)) {
                ends_level = true;
                if (was_crashed) {
                    expected.best = std::max(before.best, before.score);
                    expected.score = 0;
                    expected.level = 0;
                } else {
                    expected.level = (before.level + 1) % LEVEL_COUNT;
                }
            }
        }
        if (waters) {
            ++expected.score;
            ++coverage_.flowers;
        }

        phase_.key(keycode, grid_, icons_, progress_, random_);
        const bool building = std::holds_alternative<Generating>(phase_.state());
        if (playing && building) {
            builder_steps_ = 0;  // the next maze, not one step built yet
        }
        const std::size_t changed = check_cells(Writer::RULES);
        if (!same(progress_, expected)) {
            expect(false, "the progress record went from " + describe(before) + " to " +
                              describe(progress_) + " where the rules give " + describe(expected));
        }
        if (!playing) {
            expect(building && changed == 0, "a key during a build was not dropped");
            return;
        }
        if (ends_level) {
            expect(building, "the end key did not start the next maze");
            expect(changed == 0, "the grid changed between levels before the next build");
            end_level(was_crashed, before.level);
            return;
        }
        expect(!building, "a key ended a level that was not over");
        if (building) {
            return;
        }
        const GameLogic& logic = std::get<Playing>(phase_.state()).logic;
        const CellPos now{logic.x(), logic.y()};
        expect(now == move.value_or(craft), "the craft did not go where the key sent it");
        expect(logic.crashed() == (was_crashed || into_obstacle),
               into_obstacle ? "flying into a wall or lettered trail was no crash"
                             : "the craft crashed flying into an open cell");
        coverage_.longest_trail =
            std::max<std::uint64_t>(coverage_.longest_trail, logic.trail().size());
    }

    const GamePhase& phase() const noexcept { return phase_; }
    const GameDisplay& grid() const noexcept { return grid_; }
    const Progress& progress() const noexcept { return progress_; }
    bool failed() const noexcept { return failed_; }
    // Ticks since the current level's build began.
    std::uint64_t level_ticks() const noexcept { return level_ticks_; }
    Coverage coverage() const {
        Coverage so_far = coverage_;
        so_far.longest_level = std::max(so_far.longest_level, level_ticks_);
        return so_far;
    }

private:
    enum class Writer { RULES, STATUS_COLUMN };

    // Records the first broken rule; later ones would only be its echoes.
    void expect(bool holds, std::string_view rule) {
        if (holds || failed_) {
            return;
        }
        failed_ = true;
        ADD_FAILURE() << rule << "\n  after " << last_call_ << ", tick " << coverage_.ticks
                      << ", key " << coverage_.keys << ", " << describe(progress_) << ", "
                      << phase_text() << "\n  repeat with PWR_SOAK_SEED=" << seed_;
    }

    std::string phase_text() const {
        if (std::holds_alternative<Generating>(phase_.state())) {
            return "building, step " + std::to_string(builder_steps_);
        }
        const GameLogic& logic = std::get<Playing>(phase_.state()).logic;
        std::ostringstream text;
        text << "playing at (" << logic.x() << ", " << logic.y() << "), goal (" << logic.goal_x()
             << ", " << logic.goal_y() << "), trail " << logic.trail().size() << ", "
             << (logic.crashed() ? "crashed, " : "")
             << std::visit(
                    [](const auto& state) -> std::string {
                        using S = std::decay_t<decltype(state)>;
                        if constexpr (std::is_same_v<S, GameLogic::Flying>) {
                            return "flying, cursor " + std::to_string(state.cursor) +
                                   ", keep_from " + std::to_string(state.keep_from);
                        } else if constexpr (std::is_same_v<S, GameLogic::Crashing>) {
                            return "crashing";
                        } else {
                            return "finished";
                        }
                    },
                    logic.state());
        return text.str();
    }

    bool is_known(const Cell& cell) const {
        return cell.colour <= colour::WHITE && is_one_of(cell.icon, known_icons_);
    }

    // Compares the grid with its state before the call. Every changed cell
    // must show one of the 48 icons in a colour 0 .. 7 (the grid starts that
    // way, so the whole grid always does), and lie where the caller may
    // write: the rules never touch column 19, the status column touches only
    // it, at most one cell per tick. Returns how many cells changed.
    std::size_t check_cells(Writer writer) {
        std::size_t changed = 0;
        std::size_t status_changes = 0;
        bool known = true;
        for (std::size_t y = 0; y < GRID_HEIGHT; ++y) {
            for (std::size_t x = 0; x < GRID_WIDTH; ++x) {
                const Cell& cell = grid_.cells[y][x];
                if (cell == shadow_.cells[y][x]) {
                    continue;
                }
                ++changed;
                known = known && is_known(cell);
                if (x == STATUS_COLUMN) {
                    ++status_changes;
                }
            }
        }
        expect(known, "a cell holds an unknown icon or a colour above 7");
        if (writer == Writer::RULES) {
            expect(status_changes == 0, "the game rules wrote the status column");
        } else {
            expect(status_changes == changed, "the status column wrote the playfield");
            expect(changed <= 1, "the status column wrote more than one cell in a tick");
        }
        if (changed > 0) {
            shadow_ = grid_;
        }
        return changed;
    }

    // Once a lettering pass is complete the trail is no longer than the
    // message: the entries the message no longer reached were trimmed. A
    // crash or the goal ends the level only on such a tick, and the trail
    // stays as it is from then on.
    void check_trail() {
        const GameLogic& logic = std::get<Playing>(phase_.state()).logic;
        const auto* flying = std::get_if<GameLogic::Flying>(&logic.state());
        const bool pass_complete =
            flying == nullptr || (flying->cursor == 0 && flying->keep_from == 0);
        if (pass_complete) {
            expect(logic.trail().size() <= message_cells(MESSAGES[progress_.level]),
                   "the trail outgrew the level's message after a complete pass");
        }
    }

    void end_level(bool crashed, std::uint64_t level) {
        coverage_.longest_level = std::max(coverage_.longest_level, level_ticks_);
        level_ticks_ = 0;
        ++coverage_.levels_started;
        if (crashed) {
            ++coverage_.crashes;
        } else {
            ++coverage_.wins;
            if (level + 1 == LEVEL_COUNT) {
                ++coverage_.wraps;
            }
        }
    }

    const Icons& icons_;
    GameDisplay grid_;
    GameDisplay shadow_;  // the grid as the previous call left it
    Progress progress_;
    SystemRandom random_;
    GamePhase phase_;
    std::vector<IconHandle> known_icons_;
    std::uint64_t seed_;
    std::uint64_t builder_steps_ = 0;
    std::uint64_t level_ticks_ = 0;
    Coverage coverage_;
    std::string last_call_ = "start";
    bool failed_ = false;
};

void report(const Coverage& coverage) {
    const std::pair<const char*, std::uint64_t> figures[] = {
        {"ticks", coverage.ticks},
        {"keys", coverage.keys},
        {"levels_started", coverage.levels_started},
        {"max_level", coverage.max_level},
        {"wraps", coverage.wraps},
        {"crashes", coverage.crashes},
        {"wins", coverage.wins},
        {"flowers_watered", coverage.flowers},
        {"longest_trail", coverage.longest_trail},
        {"trims", coverage.trims},
        {"longest_level_ticks", coverage.longest_level},
    };
    std::cout << "[ soak     ]";
    for (const auto& [name, value] : figures) {
        std::cout << ' ' << name << '=' << value;
        ::testing::Test::RecordProperty(name, std::to_string(value));
    }
    std::cout << '\n';
}

class SoakTest : public ::testing::Test {
protected:
    void SetUp() override {
        seed = soak_seed();
        RecordProperty("seed", std::to_string(seed));
        // Flushed at once: a run that crashes must still have shown its seed.
        std::cout << "[ soak     ] seed " << seed << " (PWR_SOAK_SEED=" << seed
                  << " repeats this run)\n"
                  << std::flush;
    }

    const Icons icons;
    std::uint64_t seed = 0;
};

// What the random driver types: mostly arrows, ENTER and SPACE often enough
// to end every level soon after its banner, and keys the game ignores.
constexpr std::uint32_t MASHED_KEYS[] = {
    ALLEGRO_KEY_LEFT,  ALLEGRO_KEY_LEFT,   ALLEGRO_KEY_LEFT,      ALLEGRO_KEY_LEFT,
    ALLEGRO_KEY_RIGHT, ALLEGRO_KEY_RIGHT,  ALLEGRO_KEY_RIGHT,     ALLEGRO_KEY_RIGHT,
    ALLEGRO_KEY_UP,    ALLEGRO_KEY_UP,     ALLEGRO_KEY_UP,        ALLEGRO_KEY_UP,
    ALLEGRO_KEY_DOWN,  ALLEGRO_KEY_DOWN,   ALLEGRO_KEY_DOWN,      ALLEGRO_KEY_DOWN,
    ALLEGRO_KEY_ENTER, ALLEGRO_KEY_ENTER,  ALLEGRO_KEY_SPACE,     ALLEGRO_KEY_SPACE,
    ALLEGRO_KEY_A,     ALLEGRO_KEY_ESCAPE, ALLEGRO_KEY_PAD_ENTER, ALLEGRO_KEY_0,
    ALLEGRO_KEY_TAB,
};

// A level of the random run: the build and hand-over (669 ticks), then
// random flying, which crashes within a few dozen arrows (half the ways out
// of most cells are walls, and the way back is lettered), the crash and the
// banner (under 60 ticks), and an ENTER or SPACE, which the driver types
// within a few hundred ticks. This bound leaves a wide margin over all that.
constexpr std::uint64_t RANDOM_LEVEL_TICK_LIMIT = 6000;

TEST_F(SoakTest, RandomKeysInBurstsAndPausesNeverBreakTheRules) {
    const std::uint64_t ticks = number_from_environment("PWR_SOAK_TICKS", DEFAULT_TICKS);
    std::mt19937_64 driver(seed);
    std::uniform_int_distribution<std::size_t> pick_key(0, std::size(MASHED_KEYS) - 1);
    std::bernoulli_distribution pause(0.4);
    std::uniform_int_distribution<int> pause_ticks(1, 120);
    std::uniform_int_distribution<int> burst_ticks(1, 30);
    // Several keys between two ticks, as when auto-repeat outruns the timer.
    std::uniform_int_distribution<int> keys_per_tick(1, 3);

    CheckedGame game(icons, seed);
    while (game.coverage().ticks < ticks && !game.failed()) {
        if (pause(driver)) {
            for (int i = pause_ticks(driver); i > 0 && !game.failed(); --i) {
                game.tick();
            }
            continue;
        }
        for (int i = burst_ticks(driver); i > 0 && !game.failed(); --i) {
            for (int k = keys_per_tick(driver); k > 0 && !game.failed(); --k) {
                game.key(MASHED_KEYS[pick_key(driver)]);
            }
            game.tick();
        }
    }
    const Coverage coverage = game.coverage();
    report(coverage);
    ASSERT_FALSE(game.failed());

    EXPECT_LE(coverage.longest_level, RANDOM_LEVEL_TICK_LIMIT) << "a level did not end";
    // Every level ends within the bound and none is shorter than its build.
    EXPECT_GE(coverage.levels_started, coverage.ticks / RANDOM_LEVEL_TICK_LIMIT);
    EXPECT_LE(coverage.levels_started, coverage.ticks / (BUILDER_STEPS + 1) + 1);
    // Each level but the current one ended one way or the other.
    EXPECT_EQ(coverage.crashes + coverage.wins, coverage.levels_started - 1);
    EXPECT_GT(coverage.crashes, 0u);
}

// Flies like a player who knows the maze: the shortest way to the goal the
// grid leaves open, on some levels by way of the nearest flowers first, and
// on a few into a wall or the lettered trail on purpose.
class Pilot {
public:
    Pilot(const Icons& icons, std::mt19937_64& driver) : icons_(icons), driver_(driver) {}

    // A new level was handed over: decide how to fly it.
    void plan_level() {
        moves_ = 0;
        gardening_ = std::bernoulli_distribution(0.3)(driver_);
        crash_after_.reset();
        if (std::bernoulli_distribution(0.05)(driver_)) {
            crash_after_ = std::uniform_int_distribution<std::uint64_t>(0, 60)(driver_);
        }
    }

    // The next arrow for a craft in flight.
    std::uint32_t next_key(const GameDisplay& grid, const GameLogic& logic) {
        ++moves_;
        const CellPos craft{logic.x(), logic.y()};
        if (crash_after_ && moves_ > *crash_after_) {
            return crash_key(grid, craft);
        }
        const CellPos goal{logic.goal_x(), logic.goal_y()};
        std::optional<std::uint32_t> key;
        if (gardening_) {
            key = first_key_towards(grid, craft, [&](CellPos at) {
                return is_flower(icons_, grid.at(at.x, at.y).icon);
            });
        }
        if (!key) {
            key = first_key_towards(grid, craft, [&](CellPos at) { return at == goal; });
        }
        if (!key) {
            ++trapped;  // the trail cut the way off: no way on but a crash
            return crash_key(grid, craft);
        }
        return *key;
    }

    std::uint64_t trapped = 0;

private:
    // The first arrow of a shortest way from `from` to a cell `wanted`
    // accepts, through cells the craft may enter; nothing when none is
    // reachable. A breadth-first search over the playfield.
    template <class Wanted>
    std::optional<std::uint32_t> first_key_towards(const GameDisplay& grid, CellPos from,
                                                   Wanted wanted) const {
        constexpr std::size_t CELLS = PLAYFIELD_WIDTH * GRID_HEIGHT;
        constexpr std::uint32_t UNSEEN = 0;
        std::array<std::uint32_t, CELLS> first_key{};  // per cell, the arrow that began its way
        std::array<CellPos, CELLS> queue{};
        std::size_t head = 0;
        std::size_t tail = 0;
        const auto index = [](CellPos at) { return at.y * PLAYFIELD_WIDTH + at.x; };
        for (const Move& move : MOVES) {
            const std::optional<CellPos> next = neighbour(from, move);
            if (next && passable(icons_, grid.at(next->x, next->y).icon)) {
                first_key[index(*next)] = move.keycode;
                queue[tail++] = *next;
            }
        }
        first_key[index(from)] = ALLEGRO_KEY_MAX;  // seen, never entered again
        while (head < tail) {
            const CellPos at = queue[head++];
            if (wanted(at)) {
                return first_key[index(at)];
            }
            for (const Move& move : MOVES) {
                const std::optional<CellPos> next = neighbour(at, move);
                if (next && first_key[index(*next)] == UNSEEN &&
                    passable(icons_, grid.at(next->x, next->y).icon)) {
                    first_key[index(*next)] = first_key[index(at)];
                    queue[tail++] = *next;
                }
            }
        }
        return std::nullopt;
    }

    // An arrow into a wall or the lettered trail, the trail when it can;
    // failing both, any arrow that stays on the playfield.
    std::uint32_t crash_key(const GameDisplay& grid, CellPos craft) {
        std::optional<std::uint32_t> wall;
        std::vector<std::uint32_t> anywhere;
        for (const Move& move : MOVES) {
            const std::optional<CellPos> next = neighbour(craft, move);
            if (!next) {
                continue;
            }
            anywhere.push_back(move.keycode);
            const IconHandle icon = grid.at(next->x, next->y).icon;
            if (icon == icons_.wall) {
                wall = move.keycode;
            } else if (!passable(icons_, icon)) {
                return move.keycode;
            }
        }
        if (wall) {
            return *wall;
        }
        return anywhere[std::uniform_int_distribution<std::size_t>(0,
                                                                   anywhere.size() - 1)(driver_)];
    }

    const Icons& icons_;
    std::mt19937_64& driver_;
    std::uint64_t moves_ = 0;
    bool gardening_ = false;
    std::optional<std::uint64_t> crash_after_;  // arrows before the planned crash
};

// A level of the pilot's run: the build and hand-over (669 ticks), a flight
// of at most a few hundred arrows at one to three ticks each (no way through
// the 19 x 15 playfield is longer than its 285 cells; flower detours add a
// few of those), the crash and the banner (under 60 ticks) and then ENTER.
constexpr std::uint64_t PILOT_LEVEL_TICK_LIMIT = 3000;

TEST_F(SoakTest, APilotReachesTheLastLevelAndWrapsRoundWithinTheRules) {
    // Long enough for dozens of wraps; the coverage asked for below comes far
    // sooner, and should it not, the run goes on a while for it.
    const std::uint64_t ticks = number_from_environment("PWR_SOAK_TICKS", DEFAULT_TICKS);
    const std::uint64_t tick_cap = 4 * ticks;
    constexpr std::uint64_t WANTED_WRAPS = 2;
    constexpr std::uint64_t WANTED_CRASHES = 10;

    std::mt19937_64 driver(seed);
    std::bernoulli_distribution two_keys(0.25);  // between two ticks
    std::uniform_int_distribution<int> rest_ticks(0, 2);
    std::bernoulli_distribution one_in_eight(0.125);
    CheckedGame game(icons, seed);
    Pilot pilot(icons, driver);
    std::uint64_t last_level_start = 0;

    const auto covered = [&] {
        const Coverage so_far = game.coverage();
        return so_far.wraps >= WANTED_WRAPS && so_far.crashes >= WANTED_CRASHES;
    };
    while (!game.failed() && game.coverage().ticks < tick_cap &&
           (game.coverage().ticks < ticks || !covered())) {
        const auto* playing = std::get_if<Playing>(&game.phase().state());
        if (playing == nullptr) {
            // Keys during a build are dropped; type one now and then.
            if (one_in_eight(driver) && one_in_eight(driver)) {
                game.key(ALLEGRO_KEY_RIGHT);
            }
            game.tick();
            continue;
        }
        if (game.coverage().levels_started != last_level_start) {
            last_level_start = game.coverage().levels_started;
            pilot.plan_level();
        }
        const GameLogic& logic = playing->logic;
        const bool on_goal = logic.x() == logic.goal_x() && logic.y() == logic.goal_y();
        if (const auto* finished = std::get_if<GameLogic::Finished>(&logic.state())) {
            // Mostly once the banner stands, sometimes while it is written.
            if (finished->row == 3 || one_in_eight(driver)) {
                game.key(one_in_eight(driver) ? ALLEGRO_KEY_SPACE : ALLEGRO_KEY_ENTER);
            } else if (one_in_eight(driver)) {
                game.key(ALLEGRO_KEY_PAD_ENTER);  // not the key that ends it
            }
            game.tick();
            continue;
        }
        if (std::holds_alternative<GameLogic::Flying>(logic.state()) && !logic.crashed() &&
            !on_goal) {
            const int keys = two_keys(driver) ? 2 : 1;
            for (int k = 0; k < keys && !game.failed(); ++k) {
                const GameLogic& now = std::get<Playing>(game.phase().state()).logic;
                if (now.crashed() || (now.x() == now.goal_x() && now.y() == now.goal_y())) {
                    break;
                }
                game.key(pilot.next_key(game.grid(), now));
            }
            for (int i = rest_ticks(driver); i > 0 && !game.failed(); --i) {
                game.tick();
            }
        } else if (one_in_eight(driver)) {
            // Crashed or on the goal while the level winds down: arrows do
            // nothing now.
            game.key(ALLEGRO_KEY_LEFT);
        }
        game.tick();
    }
    const Coverage coverage = game.coverage();
    report(coverage);
    std::cout << "[ soak     ] trapped by the trail " << pilot.trapped << " times\n";
    ASSERT_FALSE(game.failed());

    EXPECT_LE(coverage.longest_level, PILOT_LEVEL_TICK_LIMIT) << "a level did not end";
    EXPECT_EQ(coverage.max_level, LEVEL_COUNT - 1);
    EXPECT_GE(coverage.wraps, WANTED_WRAPS);
    EXPECT_GE(coverage.crashes, WANTED_CRASHES);
    EXPECT_GE(coverage.wins, WANTED_WRAPS * LEVEL_COUNT);
    EXPECT_EQ(coverage.crashes + coverage.wins, coverage.levels_started - 1);
    EXPECT_GT(coverage.flowers, 0u);
    // Trails outgrew their messages, and passes blanked and dropped the far end.
    EXPECT_GT(coverage.trims, 0u);
}

}  // namespace
