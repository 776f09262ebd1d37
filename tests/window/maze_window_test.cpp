// The maze and the status column as the player sees them build up: cells read
// back from the window's pixels and recognised by their icon's shape and
// colour, nothing taken from inside the game.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <queue>
#include <string>
#include <vector>

#include "game_display.hpp"
#include "icons.hpp"
#include "running_game.hpp"
#include "x11_harness.hpp"

namespace {

constexpr int COLUMNS = 20;
constexpr int ROWS = 15;
constexpr int PLAYFIELD_COLUMNS = 19;

// One cell as it looks: the shape its lit pixels make and their colour.
struct SeenCell {
    std::uint64_t pattern = 0;  // bit layout of the icon patterns
    Rgb colour = BLACK;         // of the lit pixels; black when none are lit
    bool uniform = true;        // every lit pixel had the same colour

    bool shows(std::uint64_t icon, Rgb tint) const {
        return uniform && pattern == icon && (icon == 0 || colour == tint);
    }
};

constexpr Rgb GREEN{0, 255, 0};
constexpr Rgb YELLOW{255, 255, 0};
constexpr Rgb CYAN{0, 255, 255};

// Each icon pixel covers 4 x 4 screen pixels; one sample from the middle of
// each is enough to read the icon back.
SeenCell read_cell(const Capture& capture, int column, int row) {
    SeenCell seen;
    bool first = true;
    for (int y = 0; y < ICON_SIZE; ++y) {
        for (int x = 0; x < ICON_SIZE; ++x) {
            const Rgb pixel =
                capture.pixel(column * CELL_PIXELS + 4 * x + 2, row * CELL_PIXELS + 4 * y + 2);
            if (pixel == BLACK) {
                continue;
            }
            seen.pattern |= std::uint64_t{1} << (8 * y + 7 - x);
            if (first) {
                seen.colour = pixel;
                first = false;
            } else if (pixel != seen.colour) {
                seen.uniform = false;
            }
        }
    }
    return seen;
}

bool is_flower(const SeenCell& cell) {
    for (const std::uint64_t flower : glyphs::FLOWERS) {
        if (cell.shows(flower, GREEN)) {
            return true;
        }
    }
    return false;
}

bool is_wall(const SeenCell& cell) {
    return cell.shows(glyphs::WALL, GREEN);
}
bool is_open(const SeenCell& cell) {
    return cell.shows(glyphs::BLANK, BLACK) || is_flower(cell);
}

// The status column as text ('?' for anything unexpected), judged with the
// colours it settles in: yellow labels, cyan digits, a black gap.
std::string status_text(const Capture& capture) {
    std::string text;
    for (int row = 0; row < ROWS; ++row) {
        const SeenCell cell = read_cell(capture, COLUMNS - 1, row);
        char shown = '?';
        if (cell.shows(glyphs::BLANK, BLACK)) {
            shown = ' ';
        }
        for (std::size_t i = 0; i < glyphs::LETTERS.size(); ++i) {
            if (cell.shows(glyphs::LETTERS[i], YELLOW)) {
                shown = static_cast<char>('A' + i);
            }
        }
        for (std::size_t i = 0; i < glyphs::DIGITS.size(); ++i) {
            if (cell.shows(glyphs::DIGITS[i], CYAN)) {
                shown = static_cast<char>('0' + i);
            }
        }
        text += shown;
    }
    return text;
}

// A finished maze: every playfield cell is a green wall, a black open cell or
// a green flower, no building colour is left, and the pillars stand (which
// tells it from the black screen before the build).
bool maze_is_finished(const Capture& capture) {
    for (int row = 0; row < ROWS; ++row) {
        for (int column = 0; column < PLAYFIELD_COLUMNS; ++column) {
            const SeenCell cell = read_cell(capture, column, row);
            const bool pillar = column % 2 == 0 && row % 2 == 0;
            if (pillar ? !is_wall(cell) : !is_wall(cell) && !is_open(cell)) {
                return false;
            }
        }
    }
    return true;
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
        *window_, Milliseconds{4000},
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
    // 668 ticks, about 11 s; allow for a slow machine.
    const std::optional<Capture> maze =
        x_.wait_for_capture(*window_, Milliseconds{25000}, maze_is_finished);
    if (!maze) {
        if (const std::optional<Capture> last = x_.capture(*window_)) {
            last->save_ppm(capture_path("last"));
        }
        FAIL() << "no finished maze on screen within 25 s";
    }
    maze->save_ppm(capture_path("maze"));

    std::vector<SeenCell> seen_cells;
    for (int row = 0; row < ROWS; ++row) {
        for (int column = 0; column < PLAYFIELD_COLUMNS; ++column) {
            seen_cells.push_back(read_cell(*maze, column, row));
        }
    }
    const auto cell = [&](int column, int row) -> const SeenCell& {
        return seen_cells[static_cast<std::size_t>(row * PLAYFIELD_COLUMNS + column)];
    };
    const auto open = [&](int column, int row) {
        return column >= 0 && column < PLAYFIELD_COLUMNS && row >= 0 && row < ROWS &&
               is_open(cell(column, row));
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
    std::vector<bool> reached_cells(seen_cells.size(), false);
    const auto reached = [&](int column, int row) {
        return reached_cells[static_cast<std::size_t>(row * PLAYFIELD_COLUMNS + column)];
    };
    std::queue<std::pair<int, int>> todo;
    int open_cells = 0;
    for (int row = 0; row < ROWS; ++row) {
        for (int column = 0; column < PLAYFIELD_COLUMNS; ++column) {
            if (open(column, row)) {
                ++open_cells;
                if (todo.empty()) {
                    todo.push({column, row});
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
                todo.push({c, r});
            }
        }
    }
    EXPECT_EQ(connected, open_cells);
    EXPECT_EQ(status_text(*maze), "SC00000 HI00000");
}

}  // namespace
