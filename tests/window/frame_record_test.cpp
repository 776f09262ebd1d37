// The frame loop judged by the game's own calls, written down in order by a
// preloaded recorder (frame_recorder.cpp) while the real game shows its first
// frames: each frame's cells go out as one held batch, released before the
// flip, and the first frame, the blank grid, is shown before the game first
// waits for an event. A capture of the window cannot see either: unheld draws
// leave the same pixels, and the first frame is gone before any capture.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "game_process.hpp"
#include "running_game.hpp"
#include "screen_cells.hpp"
#include "x_connection.hpp"
#include "xvfb_server.hpp"

namespace {

// Enough frames to see the loop at its pace, past the first.
constexpr std::size_t FRAMES = 10;
constexpr Milliseconds POLL_INTERVAL{10};
constexpr std::size_t CELLS = GRID_WIDTH * GRID_HEIGHT;
constexpr int RUNS = 3;

enum class Kind : std::uint8_t { HOLD, DRAW, FLIP, WAIT, EMPTY };

// One line of the record; see frame_recorder.cpp for its format.
struct Call {
    Kind kind = Kind::WAIT;
    std::size_t line = 0;  // from 1, for messages
    // hold: its argument; draw and flip: whether drawing was held; empty: the
    // answer
    bool flag = false;
    double x = 0, y = 0, w = 0, h = 0;  // a draw's rectangle on the screen
};

std::string whole_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Flips only reach the file whole: the recorder flushes it at each one.
std::size_t flips_in(const std::string& record) {
    std::size_t flips = 0;
    std::istringstream lines(record);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("flip ")) {
            ++flips;
        }
    }
    return flips;
}

std::vector<Call> parse_record(const std::string& record) {
    std::vector<Call> calls;
    std::istringstream lines(record);
    std::size_t number = 0;
    for (std::string text; std::getline(lines, text);) {
        std::istringstream in(text);
        std::string word;
        int flag = 0;
        Call call{Kind::WAIT, ++number, false};
        in >> word;
        if (word == "hold") {
            call.kind = Kind::HOLD;
            in >> flag;
        } else if (word == "draw") {
            call.kind = Kind::DRAW;
            in >> flag >> call.x >> call.y >> call.w >> call.h;
        } else if (word == "flip") {
            call.kind = Kind::FLIP;
            in >> flag;
        } else if (word == "empty") {
            call.kind = Kind::EMPTY;
            in >> flag;
        } else if (word != "wait") {
            in.setstate(std::ios::failbit);
        }
        if (!in) {
            ADD_FAILURE() << "record line " << number << " unreadable: " << text;
            continue;
        }
        call.flag = flag != 0;
        calls.push_back(call);
    }
    return calls;
}

// The grid cell whose whole rectangle a draw covers, or nothing.
std::optional<std::size_t> cell_drawn(const Call& draw) {
    for (std::size_t row = 0; row < GRID_HEIGHT; ++row) {
        for (std::size_t column = 0; column < GRID_WIDTH; ++column) {
            if (draw.x == static_cast<double>(column * CELL_PIXELS) &&
                draw.y == static_cast<double>(row * CELL_PIXELS) && draw.w == CELL_PIXELS &&
                draw.h == CELL_PIXELS) {
                return row * GRID_WIDTH + column;
            }
        }
    }
    return std::nullopt;
}

std::string cell_name(std::size_t cell) {
    return "cell " + std::to_string(cell % GRID_WIDTH) + ", " + std::to_string(cell / GRID_WIDTH);
}

// The game run with the recorder for FRAMES frames, then closed; the record
// and the image of the first frame of the last run are kept beside the
// captures.
class RecordedFrames : public ::testing::Test {
protected:
    void SetUp() override {
        // Named as the captures are; the recorder adds ".ppm" for the image.
        record_path_ = std::filesystem::path(capture_path("frames")).replace_extension().string();
        image_path_ = record_path_ + ".ppm";
    }

    // One run; its calls land in calls_.
    void record_run() {
        // A run that records nothing must not be judged by an older run's files.
        std::filesystem::remove(record_path_);
        std::filesystem::remove(image_path_);
        calls_.clear();
        XConnection x(server_.display_name());
        GameProcess game({"/usr/bin/env", std::string("LD_PRELOAD=") + PETALWING_FRAME_RECORDER,
                          "PWR_FRAME_RECORD=" + record_path_, PETALWING_BINARY},
                         server_.display_name());
        const std::optional<Window> window = game_window(x, game);
        ASSERT_TRUE(window);
        std::optional<ProcessEnd> ended;
        ASSERT_TRUE(poll_until(SHOW_TIMEOUT, Milliseconds{0},
                               [&] {
                                   if (flips_in(whole_file(record_path_)) >= FRAMES) {
                                       return true;
                                   }
                                   ended = game.wait_exit(POLL_INTERVAL);
                                   return ended.has_value();
                               }) &&
                    !ended)
            << "fewer than " << FRAMES << " flips recorded within " << SHOW_TIMEOUT.count()
            << " ms of the window"
            << (ended ? ", the game ended by itself; stderr: " + game.stderr_text() : "");
        ASSERT_NO_FATAL_FAILURE(expect_clean_close(x, *window, game));
        calls_ = parse_record(whole_file(record_path_));
    }

    // The calls from the first up to each flip, the flip included.
    std::vector<std::vector<Call>> frames() const {
        std::vector<std::vector<Call>> split(1);
        for (const Call& call : calls_) {
            split.back().push_back(call);
            if (call.kind == Kind::FLIP) {
                split.emplace_back();
            }
        }
        split.pop_back();  // after the last flip: the waits up to the close
        return split;
    }

    // The first call of `kind`, or nothing.
    std::optional<Call> first(Kind kind) const {
        const auto found =
            std::ranges::find_if(calls_, [kind](const Call& call) { return call.kind == kind; });
        return found == calls_.end() ? std::nullopt : std::optional<Call>(*found);
    }

    std::string record_path_;
    std::string image_path_;
    XvfbServer server_;
    std::vector<Call> calls_;
};

// How a frame's calls hold drawing around its cells: one hold before the
// first cell, one release after the last and none in between make one batch.
// Empty if so, otherwise what breaks it.
std::string held_batch_problem(const std::vector<Call>& frame) {
    const auto is_cell = [](const Call& call) {
        return call.kind == Kind::DRAW && cell_drawn(call).has_value();
    };
    const auto first_cell = std::ranges::find_if(frame, is_cell);
    if (first_cell == frame.end()) {
        return "no cell drawn";
    }
    const auto last_cell = std::ranges::find_if(frame.rbegin(), frame.rend(), is_cell).base() - 1;
    std::ostringstream problem;
    const auto holds = [](auto from, auto to, bool flag) {
        return std::count_if(from, to, [flag](const Call& call) {
            return call.kind == Kind::HOLD && call.flag == flag;
        });
    };
    if (const auto taken = holds(frame.begin(), first_cell, true); taken != 1) {
        problem << "drawing held " << taken << " times before the first cell (record line "
                << first_cell->line << "), not once; ";
    }
    if (const auto released = holds(last_cell + 1, frame.end(), false); released != 1) {
        problem << "drawing released " << released << " times after the last cell (record line "
                << last_cell->line << "), not once; ";
    }
    const auto between = std::find_if(first_cell, last_cell,
                                      [](const Call& call) { return call.kind == Kind::HOLD; });
    if (between != last_cell) {
        problem << "drawing " << (between->flag ? "held" : "released") << " again on record line "
                << between->line << ", between the first cell and the last: the cells went out "
                << "in more than one batch";
    }
    return problem.str();
}

TEST_F(RecordedFrames, EachFrameDrawsEveryCellWhileDrawingIsHeld) {
    ASSERT_NO_FATAL_FAILURE(record_run());
    const std::vector<std::vector<Call>> recorded = frames();
    ASSERT_GE(recorded.size(), FRAMES);
    for (std::size_t f = 0; f < recorded.size(); ++f) {
        SCOPED_TRACE("frame " + std::to_string(f + 1) + " of " + std::to_string(recorded.size()));
        const std::vector<Call>& frame = recorded[f];
        std::array<bool, CELLS> drawn{};
        std::size_t unheld = 0;
        std::optional<Call> first_unheld;
        for (const Call& call : frame) {
            if (call.kind != Kind::DRAW) {
                continue;
            }
            if (const std::optional<std::size_t> cell = cell_drawn(call)) {
                drawn[*cell] = true;
            }
            if (!call.flag && unheld++ == 0) {
                first_unheld = call;
            }
        }
        const auto missing = std::ranges::find(drawn, false);
        EXPECT_EQ(missing, drawn.end())
            << std::ranges::count(drawn, false) << " cells never drawn onto their square, "
            << cell_name(static_cast<std::size_t>(missing - drawn.begin()))
            << " the first (the recorder sees al_draw_tinted_scaled_bitmap only)";
        EXPECT_EQ(unheld, 0u) << "draws made while drawing was not held, the first on record line "
                              << first_unheld->line << ": each went out on its own";
        EXPECT_EQ(held_batch_problem(frame), "");
        EXPECT_FALSE(frame.back().flag)
            << "drawing still held at the flip on record line " << frame.back().line
            << ": the batch must be released before the frame is shown";
        if (HasFailure()) {
            break;  // the first frame that breaks a rule says it all
        }
    }
}

TEST_F(RecordedFrames, FirstFrameShowsTheBlankGridBeforeTheFirstWait) {
    // The loop draws only when no event is waiting, and on a loaded machine
    // the first tick can come before its first look: such a run cannot show
    // the first frame, and another is made.
    for (int run = 1;; ++run) {
        ASSERT_NO_FATAL_FAILURE(record_run());
        const std::optional<Call> ask = first(Kind::EMPTY);
        const std::optional<Call> wait = first(Kind::WAIT);
        ASSERT_TRUE(ask && wait) << "the record holds no look at the queue or no wait";
        ASSERT_LT(ask->line, wait->line)
            << "the game waited for an event (record line " << wait->line
            << ") before it first looked whether it could draw (line " << ask->line
            << "): the blank grid was never shown on its own";
        if (ask->flag) {
            break;
        }
        ASSERT_LT(run, RUNS) << "in " << RUNS << " runs, an event was always waiting when the "
                             << "game first looked; its first frame could not be seen";
    }
    const std::optional<Call> flip = first(Kind::FLIP);
    const std::optional<Call> wait = first(Kind::WAIT);
    ASSERT_TRUE(flip) << "the record holds no flip";
    EXPECT_LT(flip->line, wait->line)
        << "with no event waiting, the game waited for one (record line " << wait->line
        << ") before its first flip (line " << flip->line << ")";

    const std::optional<Capture> image = Capture::read_ppm(image_path_);
    ASSERT_TRUE(image) << "no readable image of the first frame at " << image_path_;
    ASSERT_EQ((WindowSize{image->width(), image->height()}), SCREEN_SIZE);
    std::string shown;
    for (int row = 0; row < ROWS; ++row) {
        for (int column = 0; column < COLUMNS; ++column) {
            if (!is_blank(read_cell(*image, column, row))) {
                shown += "\n  " + cell_name(static_cast<std::size_t>(row) * GRID_WIDTH +
                                            static_cast<std::size_t>(column));
            }
        }
    }
    EXPECT_EQ(shown, "") << "cells not blank in the first frame (" << image_path_
                         << "):" << playfield_picture(*image);
}

}  // namespace
