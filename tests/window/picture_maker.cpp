// Makes the README's pictures from the real game: one run under a private
// Xvfb, its window captured on a steady beat from the first cells of the build
// through a flight that waters flowers to the WELL DONE banner. Every capture
// is saved as a numbered PPM for the animation, and the flight's capture that
// best shows the trail spelling the message is saved for the still picture;
// scripts/make-pictures turns them into docs/play.gif and docs/screenshot.png.
// Driven like the window tests and built with them, but CTest never runs it.
//
// Usage: picture_maker OUTPUT_DIR BEAT_MS [--any-maze]
// Without --any-maze it passes over a maze that makes a poor still picture:
// it ends the game and reports its test skipped, with no screenshot.ppm.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

#include "game_process.hpp"
#include "rules/level_messages.hpp"
#include "running_game.hpp"
#include "screen_cells.hpp"
#include "watched_game.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// A fresh run starts on the first level; its trail spells this.
constexpr std::string_view FIRST_MESSAGE = MESSAGES.front();

// Moves the flight may take beyond the shortest way, to water flowers: room
// for several detours without the animation dragging on.
constexpr std::size_t DETOUR_MOVES = 40;
// The planner weighs flights that go on to one of this many nearest flowers
// at each step, and stops after this many flights: enough to find one that
// ends with the message in plain view, in a fraction of a second.
constexpr std::size_t FLOWER_CHOICES = 4;
constexpr std::size_t MOST_FLIGHTS = 10000;

// Some mazes leave no flight a good still picture, such as those whose goal
// lies a few moves from the start, walled off from the rest; the script then
// asks for a fresh maze. A good one has the message left to right in one row,
// most of the way flown, and this many blooms at least.
constexpr int FEWEST_BLOOMS = 5;

// Once the banner stands, the score's new digits still climb colour by colour
// for some ticks; the animation ends after they have settled.
constexpr int SETTLE_BEATS = 8;

// The trail cells that show the message with the craft on route[at] once the
// lettering pass has ended, first letter first: the newest cell, just behind
// the craft, comes first, and the flowers flown over bloom instead and take
// no letter. Nothing when the trail is still shorter than the message.
std::optional<std::vector<Spot>> lettered_behind(const SeenPlayfield& field,
                                                 const std::vector<Spot>& route, std::size_t at) {
    std::vector<Spot> lettered;
    for (std::size_t i = at; i-- > 0 && lettered.size() < FIRST_MESSAGE.size();) {
        if (i == 0 || !is_flower(field.at(route[i]))) {
            lettered.push_back(route[i]);
        }
    }
    if (lettered.size() < FIRST_MESSAGE.size()) {
        return std::nullopt;
    }
    return lettered;
}

// How well the moment with the craft on route[at] would do as the still
// picture; a greater score is better. Most of the way flown comes first, then
// how well the message reads, then the blooms, then the later moment.
using StillScore = std::tuple<bool, int, int, std::size_t>;

std::optional<StillScore> still_score(const SeenPlayfield& field, const std::vector<Spot>& route,
                                      std::size_t at) {
    const std::optional<std::vector<Spot>> lettered = lettered_behind(field, route, at);
    if (!lettered) {
        return std::nullopt;
    }
    const Spot craft = route[at];
    // Left to right in the craft's row, best with no bloom between letters;
    // else straight down from it.
    bool in_row = true;
    bool side_by_side = true;
    bool down_column = true;
    Spot before = craft;
    for (const Spot spot : *lettered) {
        in_row = in_row && spot.row == craft.row && spot.column > before.column;
        side_by_side = side_by_side && spot == Spot{before.column + 1, before.row};
        down_column = down_column && spot == Spot{before.column, before.row + 1};
        before = spot;
    }
    const int reads = in_row && side_by_side ? 3 : in_row ? 2 : down_column ? 1 : 0;
    int watered = 0;
    for (std::size_t i = 1; i < at; ++i) {
        watered += is_flower(field.at(route[i])) ? 1 : 0;
    }
    const bool most_of_the_way = 3 * at >= 2 * (route.size() - 1);
    return StillScore{most_of_the_way, reads, watered, at};
}

// Whether `shot` shows the moment as planned: the craft on route[at] and the
// whole message behind it.
bool shows_message(const Capture& shot, const SeenPlayfield& field, const std::vector<Spot>& route,
                   std::size_t at) {
    const std::optional<std::vector<Spot>> lettered = lettered_behind(field, route, at);
    if (!lettered || !is_craft(read_cell(shot, route[at]))) {
        return false;
    }
    for (std::size_t k = 0; k < lettered->size(); ++k) {
        if (shown_char(read_cell(shot, (*lettered)[k]), WHITE, WHITE) != FIRST_MESSAGE[k]) {
            return false;
        }
    }
    return true;
}

// A whole flight's worth: its best moment for the still picture, then the
// fewer moves, so the animation is no longer than it needs to be.
using FlightValue = std::tuple<bool, int, int, int>;

FlightValue flight_value(const SeenPlayfield& field, const std::vector<Spot>& route) {
    StillScore best{};
    for (std::size_t at = 1; at + 1 < route.size(); ++at) {
        if (const std::optional<StillScore> score = still_score(field, route, at)) {
            best = std::max(best, *score);
        }
    }
    return {std::get<0>(best), std::get<1>(best), std::get<2>(best),
            -static_cast<int>(route.size())};
}

bool worth_picturing(const FlightValue& value) {
    return std::get<0>(value) && std::get<1>(value) >= 2 && std::get<2>(value) >= FEWEST_BLOOMS;
}

// Plans a flight from the start to the goal that never comes back to a cell,
// so the lettered trail behind the craft is never in its way, and that
// waters flowers on the way. The flights it weighs head from flower to
// flower, each time for one of the FLOWER_CHOICES nearest it can still reach
// with the goal reachable after it and the whole flight within DETOUR_MOVES
// of the shortest way; it keeps the one flight_value rates highest.
class FlightPlanner {
public:
    FlightPlanner(const SeenPlayfield& field, Spot start, Spot goal)
        : field_(field), goal_(goal), taken_(PLAYFIELD_CELLS, false), route_{start} {
        taken_[playfield_index(start)] = true;
    }

    // The cells flown over, the start and the goal included; the start alone
    // when the goal cannot be reached.
    std::vector<Spot> plan() {
        if (const std::optional<std::vector<Spot>> direct = leg(route_.back(), goal_)) {
            explore(direct->size() + DETOUR_MOVES);
        }
        return best_ ? *best_ : route_;
    }

private:
    // Each cell the craft can reach over free cells: the moves it takes (-1
    // where it cannot) and the cell it comes from.
    struct Reach {
        std::vector<int> moves;
        std::vector<Spot> previous;
    };

    bool is_free(Spot spot) const {
        return in_playfield(spot) && !taken_[playfield_index(spot)] && is_open(field_.at(spot));
    }

    Reach reach_from(Spot from) const {
        Reach reach{std::vector<int>(PLAYFIELD_CELLS, -1),
                    std::vector<Spot>(PLAYFIELD_CELLS, from)};
        reach.moves[playfield_index(from)] = 0;
        std::vector<Spot> wave{from};
        for (int moves = 1; !wave.empty(); ++moves) {
            std::vector<Spot> next_wave;
            for (const Spot here : wave) {
                for (const Move& move : MOVES) {
                    const Spot next = after(here, move);
                    if (is_free(next) && reach.moves[playfield_index(next)] < 0) {
                        reach.moves[playfield_index(next)] = moves;
                        reach.previous[playfield_index(next)] = here;
                        next_wave.push_back(next);
                    }
                }
            }
            wave = std::move(next_wave);
        }
        return reach;
    }

    // The cells after `from` on the fewest moves to `to`, which `reach` reaches.
    static std::vector<Spot> way_to(const Reach& reach, Spot from, Spot to) {
        std::vector<Spot> way;
        for (Spot at = to; at != from; at = reach.previous[playfield_index(at)]) {
            way.push_back(at);
        }
        std::reverse(way.begin(), way.end());
        return way;
    }

    std::optional<std::vector<Spot>> leg(Spot from, Spot to) const {
        const Reach reach = reach_from(from);
        if (reach.moves[playfield_index(to)] < 0) {
            return std::nullopt;
        }
        return way_to(reach, from, to);
    }

    void mark(const std::vector<Spot>& way, bool taken) {
        for (const Spot spot : way) {
            taken_[playfield_index(spot)] = taken;
        }
    }

    // Weighs the flight that heads for the goal from the route's end, then
    // those that first go on to one of the nearest flowers.
    void explore(std::size_t most_moves) {
        const Spot here = route_.back();
        const Reach reach = reach_from(here);
        if (reach.moves[playfield_index(goal_)] < 0) {
            return;
        }
        std::vector<Spot> flight = route_;
        const std::vector<Spot> last = way_to(reach, here, goal_);
        flight.insert(flight.end(), last.begin(), last.end());
        const FlightValue value = flight_value(field_, flight);
        if (!best_ || value > best_value_) {
            best_ = std::move(flight);
            best_value_ = value;
        }
        ++flights_;

        std::vector<Spot> flowers;
        for (int row = 0; row < ROWS; ++row) {
            for (int column = 0; column < PLAYFIELD_COLUMNS; ++column) {
                const Spot spot{column, row};
                // The goal is the one flower in the outer wall.
                if (reach.moves[playfield_index(spot)] > 0 && !on_border(spot) &&
                    is_flower(field_.at(spot))) {
                    flowers.push_back(spot);
                }
            }
        }
        std::stable_sort(flowers.begin(), flowers.end(), [&](Spot a, Spot b) {
            return reach.moves[playfield_index(a)] < reach.moves[playfield_index(b)];
        });
        std::size_t choices = 0;
        for (const Spot flower : flowers) {
            if (choices == FLOWER_CHOICES || flights_ >= MOST_FLIGHTS) {
                break;
            }
            const std::vector<Spot> way = way_to(reach, here, flower);
            mark(way, true);
            const std::optional<std::vector<Spot>> onward = leg(flower, goal_);
            if (onward && route_.size() - 1 + way.size() + onward->size() <= most_moves) {
                ++choices;
                const std::size_t length = route_.size();
                route_.insert(route_.end(), way.begin(), way.end());
                explore(most_moves);
                route_.resize(length);
            }
            mark(way, false);
        }
    }

    const SeenPlayfield& field_;
    Spot goal_;
    std::vector<bool> taken_;
    std::vector<Spot> route_;  // from the start to where the flight weighed now branches
    std::optional<std::vector<Spot>> best_;
    FlightValue best_value_{};
    std::size_t flights_ = 0;
};

// One run of the game recorded: a frame on every beat, from the window's
// first appearance to the banner.
class PictureRun : public RunningGame {
public:
    // With `any_maze` false, a maze that makes no good still picture is left
    // unflown and nothing is saved but the build's frames.
    PictureRun(std::string out_dir, Milliseconds beat, bool any_maze)
        : out_dir_(std::move(out_dir)), beat_(beat), any_maze_(any_maze) {}

    void TestBody() override {
        next_beat_ = Clock::now();
        const FinishedMaze maze = record_build();
        const Spot start = *maze.craft;
        const std::vector<Spot> goals = border_flowers(maze.field);
        ASSERT_EQ(goals.size(), 1u) << "goal flowers on the finished maze";
        const std::vector<Spot> route = FlightPlanner(maze.field, start, goals.front()).plan();
        ASSERT_GE(route.size(), 2u)
            << "no way from the craft on " << start << " to the goal on " << goals.front();
        if (!any_maze_ && !worth_picturing(flight_value(maze.field, route))) {
            expect_clean_close();
            GTEST_SKIP() << "no flight through this maze makes a good still picture";
        }
        FlightFrames flight = record_flight(maze.field, route);
        if (!flight.still && any_maze_) {
            // Some mazes leave no flight to the goal long enough to spell the
            // whole message, such as one whose start and goal share a corner
            // room; the last maze tried is taken as it comes, with the trail
            // as far as it goes.
            std::cout << "no flight through this maze spells the whole message; the still "
                         "picture is the last frame before the goal\n";
            flight.still = std::move(flight.last);
        }
        ASSERT_TRUE(flight.still) << "no capture in flight showed the trail spelling "
                                  << FIRST_MESSAGE;
        flight.still->save_ppm(out_dir_ + "/screenshot.ppm");
        record_banner();
        std::cout << frames_ << " frames, one every " << beat_.count() << " ms\n";
        expect_clean_close();
    }

private:
    // Sleeps until the next beat; throws if the game ends meanwhile. Beats
    // are counted from the first, so the frames keep a steady rate; only a
    // beat missed altogether starts the count afresh, rather than catching
    // up with a burst of frames the animation would show too slowly.
    void await_beat() {
        next_beat_ = std::max(next_beat_ + beat_, Clock::now());
        const auto left = std::chrono::duration_cast<Milliseconds>(next_beat_ - Clock::now());
        if (const std::optional<ProcessEnd> end = game_.wait_exit(left)) {
            std::ostringstream message;
            message << "the game ended, " << *end << "; stderr: " << game_.stderr_text();
            throw std::runtime_error(message.str());
        }
    }

    // The window as it is now, saved as the animation's next frame.
    Capture take_frame() {
        std::optional<Capture> shot = x_.capture(*window_);
        if (!shot) {
            throw std::runtime_error("the game's window could not be captured");
        }
        char name[32];
        std::snprintf(name, sizeof name, "/frame-%04d.ppm", frames_++);
        shot->save_ppm(out_dir_ + name);
        return std::move(*shot);
    }

    // Frames from the first cells of the build to the craft on its start.
    FinishedMaze record_build() {
        std::optional<Capture> frame;
        const std::optional<FinishedMaze> maze =
            poll_until(BUILD_TIMEOUT, Milliseconds{0}, [&]() -> std::optional<FinishedMaze> {
                await_beat();
                frame = take_frame();
                std::optional<FinishedMaze> seen = read_finished_maze(*frame);
                return seen && seen->craft ? seen : std::nullopt;
            });
        if (!maze) {
            throw std::runtime_error("no finished maze with the craft on it within " +
                                     std::to_string(BUILD_TIMEOUT.count()) +
                                     " ms; playfield:" + playfield_picture(*frame));
        }
        return *maze;
    }

    // The frames of a flight worth keeping: the best for the still picture,
    // if any spelled the message, and the last before the goal.
    struct FlightFrames {
        std::optional<Capture> still;
        std::optional<Capture> last;
    };

    // One move on each beat, after that beat's frame: a beat is long enough
    // for the lettering pass a move starts to end before the next, so each
    // frame shows a settled trail.
    FlightFrames record_flight(const SeenPlayfield& field, const std::vector<Spot>& route) {
        int flowers = 0;
        for (std::size_t i = 1; i < route.size(); ++i) {
            flowers += is_flower(field.at(route[i])) ? 1 : 0;
        }
        std::cout << "flight of " << route.size() - 1 << " moves over " << flowers - 1
                  << " flowers and the goal\n";

        FlightFrames frames;
        StillScore best{};
        for (std::size_t at = 0; at + 1 < route.size(); ++at) {
            await_beat();
            Capture frame = take_frame();
            const std::optional<StillScore> score = still_score(field, route, at);
            if (score && (!frames.still || *score > best) &&
                shows_message(frame, field, route, at)) {
                best = *score;
                frames.still = frame;
            }
            frames.last = std::move(frame);
            x_.press_key(*window_, move_between(route[at], route[at + 1]).key);
        }
        if (frames.still) {
            std::cout << "still picture before move " << std::get<3>(best) + 1 << '\n';
        }
        return frames;
    }

    // Frames until the WELL DONE banner stands and the score has settled.
    void record_banner() {
        std::optional<Capture> frame;
        if (!poll_until(SHOW_TIMEOUT, Milliseconds{0}, [&] {
                await_beat();
                frame = take_frame();
                return banner_reads(*frame, WELL_DONE_BANNER);
            })) {
            throw std::runtime_error("no WELL DONE banner within " +
                                     std::to_string(SHOW_TIMEOUT.count()) +
                                     " ms of the goal; playfield:" + playfield_picture(*frame));
        }
        for (int i = 0; i < SETTLE_BEATS; ++i) {
            await_beat();
            take_frame();
        }
    }

    std::string out_dir_;
    Milliseconds beat_;
    bool any_maze_;
    Clock::time_point next_beat_{};
    int frames_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    int beat_ms = 0;
    const bool arguments_fit =
        argc == 3 || (argc == 4 && std::string_view(argv[3]) == "--any-maze");
    const std::string_view beat_text = arguments_fit ? argv[2] : "";
    const auto [end, error] =
        std::from_chars(beat_text.data(), beat_text.data() + beat_text.size(), beat_ms);
    if (!arguments_fit || error != std::errc{} || end != beat_text.data() + beat_text.size() ||
        beat_ms <= 0) {
        std::cerr << "usage: picture_maker OUTPUT_DIR BEAT_MS [--any-maze]\n";
        return 2;
    }
    const std::string out_dir = argv[1];
    const bool any_maze = argc == 4;
    testing::RegisterTest(
        "Pictures", "BuildAndFlightToWellDone", nullptr, nullptr, __FILE__, __LINE__,
        // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): gtest takes the raw pointer and owns it
        [=]() -> PictureRun* { return new PictureRun(out_dir, Milliseconds{beat_ms}, any_maze); });
    return RUN_ALL_TESTS();
}
