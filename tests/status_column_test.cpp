#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "rules/game_display.hpp"
#include "rules/game_logic.hpp"
#include "rules/icons.hpp"
#include "rules/status_column.hpp"

namespace {

class StatusColumn : public ::testing::Test {
protected:
    // Column 19 top to bottom, one character per cell: the glyph it shows,
    // ' ' for blank, '?' for any other icon.
    std::string text() const {
        std::string shown;
        for (std::size_t row = 0; row < GRID_HEIGHT; ++row) {
            shown += glyph(grid_.cells[row][STATUS_COLUMN].icon);
        }
        return shown;
    }

    std::vector<std::uint8_t> colours() const {
        std::vector<std::uint8_t> all;
        all.reserve(GRID_HEIGHT);
        for (std::size_t row = 0; row < GRID_HEIGHT; ++row) {
            all.push_back(grid_.cells[row][STATUS_COLUMN].colour);
        }
        return all;
    }

    // One tick; the row it changed, or -1 when nothing changed. Fails the test
    // if more than one cell changed or anything outside column 19 did.
    int tick() {
        const GameDisplay before = grid_;
        update_status_column(grid_, icons_, progress_);
        int changed = -1;
        for (std::size_t row = 0; row < GRID_HEIGHT; ++row) {
            for (std::size_t column = 0; column < GRID_WIDTH; ++column) {
                if (before.cells[row][column] == grid_.cells[row][column]) {
                    continue;
                }
                EXPECT_EQ(column, STATUS_COLUMN);
                EXPECT_EQ(changed, -1) << "a second cell changed in one tick";
                changed = static_cast<int>(row);
            }
        }
        return changed;
    }

    // Ticks until nothing changes; the number of ticks that changed a cell.
    int settle() {
        int ticks = 0;
        while (tick() >= 0) {
            ++ticks;
            EXPECT_LT(ticks, 1000);
        }
        return ticks;
    }

    char glyph(IconHandle icon) const {
        if (icon == icons_.blank) {
            return ' ';
        }
        for (std::size_t i = 0; i < icons_.letters.size(); ++i) {
            if (icon == icons_.letters[i]) {
                return static_cast<char>('A' + i);
            }
        }
        for (std::size_t i = 0; i < icons_.digits.size(); ++i) {
            if (icon == icons_.digits[i]) {
                return static_cast<char>('0' + i);
            }
        }
        return '?';
    }

    Icons icons_;
    GameDisplay grid_{icons_.blank};
    Progress progress_;
};

constexpr std::uint8_t LABEL = colour::YELLOW;
constexpr std::uint8_t DIGIT = colour::CYAN;

TEST_F(StatusColumn, FreshColumnFillsBottomUpIn86Ticks) {
    std::vector<int> rows;
    for (int row = tick(); row >= 0; row = tick()) {
        rows.push_back(row);
    }
    EXPECT_EQ(rows.size(), 86u);
    EXPECT_EQ(text(), "SC00000 HI00000");
    EXPECT_EQ(colours(),
              (std::vector<std::uint8_t>{LABEL, LABEL, DIGIT, DIGIT, DIGIT, DIGIT, DIGIT, 0, LABEL,
                                         LABEL, DIGIT, DIGIT, DIGIT, DIGIT, DIGIT}));
    // Each row is finished before the one above it is started: best's digits
    // from the last, then I and H, then score's digits, then C and S.
    std::vector<int> order;
    for (const int row : rows) {
        if (order.empty() || order.back() != row) {
            order.push_back(row);
        }
    }
    EXPECT_EQ(order, (std::vector<int>{14, 13, 12, 11, 10, 9, 8, 6, 5, 4, 3, 2, 1, 0}));
}

TEST_F(StatusColumn, NewGlyphStartsBlackAndClimbsOneIndexPerTick) {
    grid_.cells[14][STATUS_COLUMN].colour = 5;  // blank: wrong icon whatever the colour
    std::vector<std::uint8_t> seen;
    while (seen.size() < 7) {
        ASSERT_EQ(tick(), 14);
        seen.push_back(grid_.cells[14][STATUS_COLUMN].colour);
    }
    EXPECT_EQ(seen, (std::vector<std::uint8_t>{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(tick(), 13);
}

TEST_F(StatusColumn, ShowsTheLastFiveDigitsWithLeadingZeros) {
    struct Case {
        const char* name;
        std::uint64_t score, best;
        const char* expected;
    };
    const Case cases[] = {
        {"leading zeros", 42, 7, "SC00042 HI00007"},
        {"five digits", 99999, 10000, "SC99999 HI10000"},
        {"six digits drop the first", 100000, 123456, "SC00000 HI23456"},
        {"largest counter", UINT64_MAX, UINT64_MAX - 1, "SC51615 HI51614"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        progress_ = Progress{0, c.score, c.best};
        settle();
        EXPECT_EQ(text(), c.expected);
    }
}

TEST_F(StatusColumn, KeepsAColourAboveTheTarget) {
    settle();
    grid_.cells[0][STATUS_COLUMN].colour = colour::WHITE;
    grid_.cells[14][STATUS_COLUMN].colour = colour::WHITE;
    EXPECT_EQ(tick(), -1);
    EXPECT_EQ(grid_.cells[0][STATUS_COLUMN].colour, colour::WHITE);
}

TEST_F(StatusColumn, ReplacesAForeignIconAndLetsItClimbAgain) {
    settle();
    grid_.cells[3][STATUS_COLUMN] = Cell{icons_.wall, colour::CYAN};
    EXPECT_EQ(tick(), 3);
    EXPECT_EQ(grid_.cells[3][STATUS_COLUMN], (Cell{icons_.digits[0], colour::BLACK}));
    EXPECT_EQ(settle(), 6);
    EXPECT_EQ(text(), "SC00000 HI00000");
}

TEST_F(StatusColumn, AScoreChangeMidFillCountsFromTheNextTick) {
    for (int i = 0; i < 10; ++i) {
        tick();
    }
    // Mid-way through row 13 (7 ticks for row 14, then 3 of row 13).
    ASSERT_EQ(grid_.cells[13][STATUS_COLUMN], (Cell{icons_.digits[0], 2}));
    progress_.score = 305;
    progress_.best = 20;
    EXPECT_EQ(tick(), 13);
    EXPECT_EQ(grid_.cells[13][STATUS_COLUMN], (Cell{icons_.digits[2], colour::BLACK}));
    settle();
    EXPECT_EQ(text(), "SC00305 HI00020");
}

TEST_F(StatusColumn, BestRisingWhileScoreFallsRedrawsBestFirst) {
    progress_ = Progress{0, 17, 5};
    settle();
    // A game over: the best takes the score, the score starts again.
    progress_ = Progress{0, 0, 17};
    std::vector<int> rows;
    for (int row = tick(); row >= 0; row = tick()) {
        rows.push_back(row);
    }
    EXPECT_EQ(text(), "SC00000 HI00017");
    // Best's tens and units (rows 13, 14) come before score's (rows 5, 6).
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front(), 14);
    EXPECT_EQ(rows.size(), 4u * 7u);
    EXPECT_EQ(std::vector<int>(rows.begin() + 7, rows.begin() + 14), std::vector<int>(7, 13));
    EXPECT_EQ(std::vector<int>(rows.begin() + 14, rows.end() - 7), std::vector<int>(7, 6));
}

}  // namespace
