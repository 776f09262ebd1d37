// The maze and the status column as the player sees them build up: cells read
// back from the window's pixels and recognised by their icon's shape and
// colour, nothing taken from inside the game.
#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <queue>
#include <string>
#include <vector>

#include "running_game.hpp"
#include "screen_cells.hpp"

namespace {

// The maze alone stands for one tick before the craft is put on its start,
// and a loaded machine may never draw that frame; from then on the craft
// covers the start.
bool maze_is_finished(const Capture& capture) {
    return read_finished_maze(capture).has_value();
}

// The game running, closed cleanly once the test has looked.
class GameOnScreen : public RunningGame {
protected:
    void TearDown() override {
        if (window_) {
            expect_clean_close();
        }
    }
};

TEST_F(GameOnScreen, StatusColumnReadsScoreAndBestAfterTwoSeconds) {
    // 86 ticks fill the column: a little under 1.5 s after the first frame.
    const std::optional<Capture> shown = x_.wait_for_capture(
        *window_, SHOW_TIMEOUT,
        [](const Capture& capture) { return status_text(capture) == "SC00000 HI00000"; });
    if (!shown) {
        if (const std::optional<Capture> last = x_.capture(*window_)) {
            last->save_ppm(capture_path("last"));
            FAIL() << "the status column reads \"" << status_text(*last) << '"';
        }
        FAIL() << "the window could not be captured";
    }
}

TEST_F(GameOnScreen, BuildEndsInACompleteMaze) {
    const std::optional<Capture> maze =
        x_.wait_for_capture(*window_, BUILD_TIMEOUT, maze_is_finished);
    if (!maze) {
        if (const std::optional<Capture> last = x_.capture(*window_)) {
            last->save_ppm(capture_path("last"));
        }
        FAIL() << "no finished maze on screen within " << BUILD_TIMEOUT.count() << " ms";
    }
    maze->save_ppm(capture_path("maze"));

    const FinishedMaze finished = *read_finished_maze(*maze);
    const auto cell = [&](int column, int row) -> const SeenCell& {
        return finished.field.at({column, row});
    };
    // The craft's cell is the start, an opening under it.
    const auto open = [&](int column, int row) {
        const Spot spot{column, row};
        return in_playfield(spot) && (is_open(cell(column, row)) || finished.craft == spot);
    };

    int border_openings = 0;
    int border_flowers = 0;
    for (int row = 0; row < ROWS; ++row) {
        for (int column = 0; column < PLAYFIELD_COLUMNS; ++column) {
            const bool odd_x = column % 2 == 1;
            const bool odd_y = row % 2 == 1;
            const bool border =
                column == 0 || row == 0 || column == PLAYFIELD_COLUMNS - 1 || row == ROWS - 1;
            SCOPED_TRACE(testing::Message() << "cell " << column << ", " << row);
            if (!odd_x && !odd_y) {
                EXPECT_TRUE(is_wall(cell(column, row))) << "pillars stay walls";
            } else if (border) {
                border_openings += open(column, row) ? 1 : 0;
                border_flowers += is_flower(cell(column, row)) ? 1 : 0;
            } else if (odd_x && odd_y) {
                EXPECT_TRUE(open(column, row)) << "every room is opened";
                const int exits = (open(column - 1, row) ? 1 : 0) +
                                  (open(column + 1, row) ? 1 : 0) +
                                  (open(column, row - 1) ? 1 : 0) + (open(column, row + 1) ? 1 : 0);
                EXPECT_GE(exits, 2) << "a dead end";
            }
        }
    }
    // The start and the goal, and the goal always holds a flower.
    EXPECT_EQ(border_openings, 2);
    EXPECT_GE(border_flowers, 1);

    // Everything open hangs together.
    std::vector<bool> reached_cells(PLAYFIELD_CELLS, false);
    const auto reached = [&](int column, int row) {
        return reached_cells[playfield_index({column, row})];
    };
    std::queue<std::pair<int, int>> todo;
    int open_cells = 0;
    for (int row = 0; row < ROWS; ++row) {
        for (int column = 0; column < PLAYFIELD_COLUMNS; ++column) {
            if (open(column, row)) {
                ++open_cells;
                if (todo.empty()) {
                    todo.emplace(column, row);
                    reached(column, row) = true;
                }
            }
        }
    }
    int connected = 0;
    while (!todo.empty()) {
        const auto [column, row] = todo.front();
        todo.pop();
        ++connected;
        const std::pair<int, int> next[] = {
            {column - 1, row}, {column + 1, row}, {column, row - 1}, {column, row + 1}};
        for (const auto& [c, r] : next) {
            if (open(c, r) && !reached(c, r)) {
                reached(c, r) = true;
                todo.emplace(c, r);
            }
        }
    }
    EXPECT_EQ(connected, open_cells);
    EXPECT_EQ(status_text(*maze), "SC00000 HI00000");
}

}  // namespace
