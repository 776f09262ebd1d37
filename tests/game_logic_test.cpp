// One level's rules driven headless: small mazes painted into the grid as rows
// of text, keys by the rules' key codes, ticks by hand and scripted draws.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ignored_keys.hpp"
#include "rules/fatal.hpp"
#include "rules/game_display.hpp"
#include "rules/game_logic.hpp"
#include "rules/icons.hpp"
#include "rules/level_messages.hpp"
#include "scripted_random.hpp"

namespace {

using Rows = std::vector<std::string_view>;

// Holds the grid, icons, progress and scripted random source that press and tick hand to the
// GameLogic under test. A test paints its maze first and builds the GameLogic second, because the
// constructor puts the craft on the grid; it then mixes fly and tick and reads the outcome through
// seen, row_text or the logic's accessors. This state outlives a single case, so tests that loop
// over cases repaint and build a new GameLogic each time.
class GameLogicTest : public ::testing::Test {
protected:
    // Paints the playfield from rows of text, top left at (0, 0); whatever
    // the rows leave out is wall. '#' wall, '.' blank, 'f' a flower, 'b' a
    // bloom, '@' the craft, 'x' and 'X' the small and large crash, and
    // letters and digits themselves. The status column is left alone.
    void paint(const Rows& rows) {
        for (std::size_t y = 0; y < GRID_HEIGHT; ++y) {
            for (std::size_t x = 0; x < PLAYFIELD_WIDTH; ++x) {
                // Both bounds are tested before indexing, so short and missing rows come out as
                // wall: with two rows of four characters, (10, 1) and all of row 2 are walls.
                const char c = y < rows.size() && x < rows[y].size() ? rows[y][x] : '#';
                grid.at(x, y) = Cell{icon_for(c), colour::GREEN};
            }
        }
    }

    // An open playfield: no walls at all.
    void paint_open() {
        for (std::size_t y = 0; y < GRID_HEIGHT; ++y) {
            for (std::size_t x = 0; x < PLAYFIELD_WIDTH; ++x) {
                grid.at(x, y) = Cell{icons.blank, colour::BLACK};
            }
        }
    }

    IconHandle icon_for(char c) const {
        switch (c) {
            case '#':
                return icons.wall;
            case '.':
                return icons.blank;
            case 'f':
                return icons.flowers[0];
            case 'b':
                return icons.blooms[0];
            case '@':
                return icons.craft;
            case 'x':
                return icons.crash_small;
            case 'X':
                return icons.crash_large;
            default:
                break;
        }
        if (c >= 'A' && c <= 'Z') {
            return icons.letters[static_cast<std::size_t>(c - 'A')];
        }
        // Whatever is left is taken for a digit without a check, so callers pass only the
        // characters paint lists; '7' gives digits[7].
        return icons.digits[static_cast<std::size_t>(c - '0')];
    }

    // What a cell shows, as paint writes it; '?' for anything else.
    char seen(std::size_t x, std::size_t y) const {
        const IconHandle icon = grid.at(x, y).icon;
        // These five characters stand for one icon each, so icon_for can do the matching. Flowers
        // and blooms need their own loops, because icon_for knows only the first of each while a
        // bloom left by the craft may be another.
        for (const char c : std::string_view("#.@xX")) {
            if (icon == icon_for(c)) {
                return c;
            }
        }
        for (const IconHandle flower : icons.flowers) {
            if (icon == flower) {
                return 'f';
            }
        }
        for (const IconHandle bloom : icons.blooms) {
            if (icon == bloom) {
                return 'b';
            }
        }
        for (std::size_t i = 0; i < icons.letters.size(); ++i) {
            if (icon == icons.letters[i]) {
                return static_cast<char>('A' + i);
            }
        }
        for (std::size_t i = 0; i < icons.digits.size(); ++i) {
            if (icon == icons.digits[i]) {
                return static_cast<char>('0' + i);
            }
        }
        return '?';
    }

    // Columns from .. to (inclusive) of one row.
    std::string row_text(std::size_t y, std::size_t from, std::size_t to) const {
        std::string text;
        for (std::size_t x = from; x <= to; ++x) {
            text += seen(x, y);
        }
        return text;
    }

    // Passes on the logic's answer, which the tests expect to be true when ENTER or SPACE leaves a
    // finished level and false for a key that does nothing. Scores collect in the fixture's
    // progress until a test resets it.
    bool press(GameLogic& logic, std::uint32_t keycode) {
        return logic.key(grid, icons, keycode, progress, random);
    }

    // Arrow keys written as L, R, U and D.
    void fly(GameLogic& logic, std::string_view moves) {
        for (const char move : moves) {
            switch (move) {
                case 'L':
                    press(logic, keys::LEFT);
                    break;
                case 'R':
                    press(logic, keys::RIGHT);
                    break;
                case 'U':
                    press(logic, keys::UP);
                    break;
                case 'D':
                    press(logic, keys::DOWN);
                    break;
                default:
                    FAIL() << "no such move: " << move;
            }
        }
    }

    void tick(GameLogic& logic, int ticks = 1) {
        for (int i = 0; i < ticks; ++i) {
            logic.step(grid, icons);
        }
    }

    // Must stay declared ahead of grid, whose initializer reads icons.blank.
    const Icons icons;
    GameDisplay grid{icons.blank};
    Progress progress;
    ScriptedRandom random;
};

Cell white_craft(const Icons& icons) {
    return Cell{icons.craft, colour::WHITE};
}

// The positions a craft passes on a serpentine through the open playfield,
// from (0, 0) along row 0, back along row 1 and so on, and the keys for it.
struct Serpentine {
    // Holds one entry more than moves: cells[i] is where the craft stands before moves[i], and the
    // last entry is where it ends up. The trail on an open playfield is therefore cells without
    // its last entry.
    std::vector<CellPos> cells;
    std::string moves;
};

// Even rows run right and odd rows left, with one step down at each end. Over 19 columns, 45 moves
// are 18 right, 1 down, 18 left, 1 down and 7 right, ending at (7, 2). No cell comes up twice, so
// the craft cannot hit its own trail. The row is not bounded here: 284 moves fill the playfield's
// 15 rows, and callers must stay within that.
Serpentine serpentine(std::size_t moves) {
    Serpentine path{{CellPos{0, 0}}, {}};
    while (path.moves.size() < moves) {
        const CellPos at = path.cells.back();
        const bool rightwards = at.y % 2 == 0;
        if (rightwards && at.x + 1 < PLAYFIELD_WIDTH) {
            path.cells.push_back({at.x + 1, at.y});
            path.moves += 'R';
        } else if (!rightwards && at.x > 0) {
            path.cells.push_back({at.x - 1, at.y});
            path.moves += 'L';
        } else {
            path.cells.push_back({at.x, at.y + 1});
            path.moves += 'D';
        }
    }
    return path;
}

TEST_F(GameLogicTest, ANewLevelShowsTheCraftAndWaitsForTheFirstMove) {
    paint({"#####", "#f..#", "#####"});
    GameLogic logic(grid, icons, {1, 1}, {4, 1}, 2);

    EXPECT_EQ(grid.at(1, 1), white_craft(icons));
    const auto& flying = std::get<GameLogic::Flying>(logic.state());
    EXPECT_EQ(flying.cursor, 0u);
    EXPECT_EQ(flying.keep_from, 0u);
    EXPECT_EQ(flying.letter_colour, colour::WHITE);
    EXPECT_EQ(flying.text, MESSAGES[2]);
    EXPECT_TRUE(logic.trail().empty());
    EXPECT_FALSE(logic.bloom_pending());
    EXPECT_FALSE(logic.crashed());

    // No lettering until the first move.
    const GameDisplay before = grid;
    tick(logic, 30);
    EXPECT_TRUE(grid.cells == before.cells);

    // The flower under the start was covered, not watered: leaving it grows
    // the trail like an open cell and blooms nothing.
    fly(logic, "R");
    EXPECT_EQ(progress.score, 0u);
    EXPECT_EQ(logic.trail(), (std::vector<CellPos>{{1, 1}}));
    EXPECT_EQ(random.index_draws, 0u);
    EXPECT_EQ(grid.at(1, 1), white_craft(icons)) << "lettered only on the next tick";
}

TEST_F(GameLogicTest, TheNewCellIsSortedByItsIconAlone) {
    struct Case {
        const char* name;
        Cell cell;
        std::uint64_t score;
        bool bloom_pending;
        bool crashed;
    };
    const Case cases[] = {
        {"blank, even in colour", {icons.blank, colour::MAGENTA}, 0, false, false},
        {"first flower", {icons.flowers[0], colour::GREEN}, 1, true, false},
        {"second flower", {icons.flowers[1], colour::BLACK}, 1, true, false},
        {"third flower", {icons.flowers[2], colour::WHITE}, 1, true, false},
        {"first bloom", {icons.blooms[0], colour::RED}, 0, true, false},
        {"last bloom", {icons.blooms[3], colour::CYAN}, 0, true, false},
        {"wall", {icons.wall, colour::GREEN}, 0, false, true},
        {"wall in black", {icons.wall, colour::BLACK}, 0, false, true},
        {"craft", {icons.craft, colour::WHITE}, 0, false, true},
        {"a trail letter", {icons.letters['H' - 'A'], colour::WHITE}, 0, false, true},
        {"a trail digit", {icons.digits[7], colour::RED}, 0, false, true},
        {"small crash", {icons.crash_small, colour::YELLOW}, 0, false, true},
        {"large crash", {icons.crash_large, colour::RED}, 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        paint({"#####", "#...#", "#####"});
        grid.at(2, 1) = c.cell;
        progress = Progress{.level = 0, .score = 0, .best = 0};
        GameLogic logic(grid, icons, {1, 1}, {4, 1}, 0);

        fly(logic, "R");
        EXPECT_EQ(logic.x(), 2u);
        EXPECT_EQ(logic.y(), 1u);
        EXPECT_EQ(progress.score, c.score);
        EXPECT_EQ(logic.bloom_pending(), c.bloom_pending);
        EXPECT_EQ(logic.crashed(), c.crashed);
        EXPECT_EQ(grid.at(2, 1), white_craft(icons)) << "the craft shows, also on a crash";
        EXPECT_EQ(logic.trail(), (std::vector<CellPos>{{1, 1}}));
    }
}

TEST_F(GameLogicTest, KeysThatWouldLeaveThePlayfieldDoNothing) {
    struct Case {
        const char* name;
        CellPos start;
        std::uint32_t key;
    };
    const Case cases[] = {
        {"right from column 18, not into the status column", {18, 5}, keys::RIGHT},
        {"left from column 0", {0, 5}, keys::LEFT},
        {"up from row 0", {7, 0}, keys::UP},
        {"down from row 14", {7, 14}, keys::DOWN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        paint_open();
        GameLogic logic(grid, icons, c.start, {3, 3}, 0);
        const GameDisplay before = grid;

        EXPECT_FALSE(press(logic, c.key));
        tick(logic, 5);
        EXPECT_TRUE(grid.cells == before.cells);
        EXPECT_EQ((CellPos{logic.x(), logic.y()}), c.start);
        EXPECT_TRUE(logic.trail().empty());
        EXPECT_FALSE(logic.crashed());
        EXPECT_TRUE(std::holds_alternative<GameLogic::Flying>(logic.state()));
    }
    // The bottom row and column 18 themselves are reachable.
    paint_open();
    GameLogic logic(grid, icons, {17, 13}, {3, 3}, 0);
    fly(logic, "RD");
    EXPECT_EQ((CellPos{logic.x(), logic.y()}), (CellPos{18, 14}));
}

TEST_F(GameLogicTest, LeavingAWateredFlowerBloomsItColourFirstWithoutGrowingTheTrail) {
    struct Case {
        std::size_t colour_draw;
        std::size_t bloom_draw;
        std::uint8_t colour;
    };
    const Case cases[] = {
        {0, 3, colour::RED},     {1, 2, colour::YELLOW}, {2, 1, colour::BLUE},
        {3, 0, colour::MAGENTA}, {4, 3, colour::CYAN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.colour_draw);
        paint({"######", "#.f..#", "######"});
        progress = Progress{};
        random.indices = {c.colour_draw, c.bloom_draw};
        random.index_draws = 0;
        GameLogic logic(grid, icons, {1, 1}, {5, 1}, 0);

        fly(logic, "R");  // onto the flower: scored at once
        EXPECT_EQ(progress.score, 1u);
        EXPECT_EQ(grid.at(2, 1), white_craft(icons));
        tick(logic, 3);

        fly(logic, "R");  // off it
        EXPECT_EQ(grid.at(2, 1), (Cell{icons.blooms[c.bloom_draw], c.colour}));
        EXPECT_EQ(random.index_draws, 2u);
        EXPECT_EQ(logic.trail(), (std::vector<CellPos>{{1, 1}}));
        EXPECT_FALSE(logic.bloom_pending());
        EXPECT_EQ(progress.score, 1u);

        fly(logic, "R");  // the next move grows the trail again
        EXPECT_EQ(logic.trail(), (std::vector<CellPos>{{1, 1}, {3, 1}}));
    }
}

TEST_F(GameLogicTest, ABloomScoresNothingAndIsRepickedOnLeaving) {
    paint({"#####", "#.b.#", "#####"});
    random.indices = {4, 1};
    GameLogic logic(grid, icons, {1, 1}, {4, 1}, 0);

    fly(logic, "R");
    EXPECT_EQ(progress.score, 0u);
    EXPECT_TRUE(logic.bloom_pending());
    fly(logic, "R");
    EXPECT_EQ(grid.at(2, 1), (Cell{icons.blooms[1], colour::CYAN}));
    EXPECT_EQ(logic.trail().size(), 1u);
}

TEST_F(GameLogicTest, TurningStraightBackCrashesUnlessTheCellJustBloomed) {
    struct Case {
        const char* name;
        char between;  // what (2, 1) held before the craft passed
        int ticks;     // between leaving it and turning back
        bool crashed;
    };
    const Case cases[] = {
        {"open cell still showing the craft", '.', 0, true},
        {"open cell lettered with the message's first letter", '.', 1, true},
        {"open cell long after", '.', 20, true},
        {"flower just bloomed", 'f', 0, false},
        {"flower bloomed a while ago", 'f', 20, false},
        {"bloom re-picked", 'b', 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        paint({"######", "#....#", "######"});
        grid.at(2, 1) = Cell{icon_for(c.between), colour::GREEN};
        progress = Progress{};
        GameLogic logic(grid, icons, {1, 1}, {5, 1}, 0);

        fly(logic, "RR");
        tick(logic, c.ticks);
        const std::uint64_t score = progress.score;
        fly(logic, "L");
        EXPECT_EQ(logic.crashed(), c.crashed);
        EXPECT_EQ(progress.score, score) << "a bloom never scores";
        EXPECT_EQ(logic.x(), 2u);
    }
}

TEST_F(GameLogicTest, BlankTrailCellsAreFreeAndLetteredOnesAreNot) {
    struct Case {
        const char* name;
        Rows maze;
        std::string_view moves;
        int ticks;  // before the last move
        std::uint64_t level;
        char before_last_move;  // what the cell flown into shows
        bool crashed;
    };
    // Round a 2 x 2 block and back onto the start, which by then is the
    // third newest trail entry; round a 3 x 3 ring, where it is the seventh.
    const Rows square = {"####", "#..#", "#..#", "####"};
    const Rows ring = {"#####", "#...#", "#.#.#", "#...#", "#####"};
    const Case cases[] = {
        {"a space of the message (BY QUORBLEXTAN)", square, "RDLU", 3, 6, '.', false},
        {"a letter of the message (HELLO)", square, "RDLU", 3, 0, 'L', true},
        {"past the message's end (HELLO)", ring, "RRDDLLUU", 8, 0, '.', false},
        {"the message still reaches it (ALLEGRO KWAZ)", ring, "RRDDLLUU", 8, 1, 'O', true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        paint(c.maze);
        GameLogic logic(grid, icons, {1, 1}, {0, 0}, c.level);

        fly(logic, c.moves.substr(0, c.moves.size() - 1));
        tick(logic, c.ticks);
        EXPECT_EQ(seen(1, 1), c.before_last_move);
        fly(logic, c.moves.substr(c.moves.size() - 1));
        EXPECT_EQ(logic.crashed(), c.crashed);
        EXPECT_EQ((CellPos{logic.x(), logic.y()}), (CellPos{1, 1}));
    }
}

TEST_F(GameLogicTest, TheCraftsOwnCellIsLetteredWhenItIsAnOlderTrailEntry) {
    paint({"####", "#..#", "#..#", "####"});
    GameLogic logic(grid, icons, {1, 1}, {0, 0}, 6);  // "BY QUORBLEXTAN ..."
    fly(logic, "RDL");
    tick(logic, 3);
    fly(logic, "U");  // onto the blanked start, the oldest trail entry
    ASSERT_FALSE(logic.crashed());

    tick(logic, 4);
    EXPECT_EQ(logic.trail(), (std::vector<CellPos>{{1, 1}, {2, 1}, {2, 2}, {1, 2}}));
    EXPECT_EQ(row_text(1, 1, 2), "Q.");
    EXPECT_EQ(row_text(2, 1, 2), "BY");
    EXPECT_EQ((CellPos{logic.x(), logic.y()}), (CellPos{1, 1}));
    EXPECT_EQ(grid.at(1, 1).colour, colour::WHITE);
}

TEST_F(GameLogicTest, HelloOnAShortTrailLettersNewestFirstOneCellPerTick) {
    paint({"#######", "#.....#", "#######"});
    GameLogic logic(grid, icons, {1, 1}, {0, 0}, 0);
    fly(logic, "RRR");

    // Columns 1 to 4 of row 1, tick by tick: the cells left still show the
    // craft until they are lettered.
    const char* rows[] = {"@@H@", "@EH@", "LEH@", "LEH@", "LEH@"};
    for (const char* expected : rows) {
        tick(logic);
        EXPECT_EQ(row_text(1, 1, 4), expected);
    }
    for (std::size_t x = 1; x <= 3; ++x) {
        EXPECT_EQ(grid.at(x, 1).colour, colour::WHITE);
    }
    // The message never ran out, so nothing was trimmed.
    EXPECT_EQ(logic.trail().size(), 3u);
}

TEST_F(GameLogicTest, HelloOnALongTrailBlanksTheRestAndTrimsItWhenThePassEnds) {
    paint({"############", "#..........#", "############"});
    GameLogic logic(grid, icons, {1, 1}, {0, 0}, 0);
    fly(logic, "RRRRRRRR");

    tick(logic, 8);
    EXPECT_EQ(row_text(1, 1, 9), "...OLLEH@");
    EXPECT_EQ(logic.trail().size(), 8u) << "trimmed only once the pass is over";
    tick(logic);
    EXPECT_EQ(logic.trail(), (std::vector<CellPos>{{4, 1}, {5, 1}, {6, 1}, {7, 1}, {8, 1}}));
    const auto& flying = std::get<GameLogic::Flying>(logic.state());
    EXPECT_EQ(flying.cursor, 0u);
    EXPECT_EQ(flying.keep_from, 0u);
    tick(logic, 10);
    EXPECT_EQ(logic.trail().size(), 5u);
    EXPECT_EQ(row_text(1, 1, 9), "...OLLEH@");
}

TEST_F(GameLogicTest, ColourCodesColourTheRestOfTheirPass) {
    paint_open();
    const Serpentine path = serpentine(45);
    GameLogic logic(grid, icons, {0, 0}, {18, 14}, 5);
    fly(logic, path.moves);
    ASSERT_EQ(logic.trail().size(), 45u);
    tick(logic, 46);

    // The trail is the path without its last cell; the newest entry first.
    std::string text;
    std::vector<std::uint8_t> colours;
    for (std::size_t i = 45; i-- > 0;) {
        const CellPos at = path.cells[i];
        text += seen(at.x, at.y);
        colours.push_back(grid.at(at.x, at.y).colour);
    }
    EXPECT_EQ(text, "ONE.OF.OUR.CUTTING.EDGE.GAMES.IN.COLOUR......");
    for (std::size_t i = 0; i < 33; ++i) {
        EXPECT_EQ(colours[i], colour::WHITE) << "cell " << i;
    }
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(colours[33 + i], i + 1) << "cell " << 33 + i;
    }
    EXPECT_EQ(logic.trail(), std::vector<CellPos>(path.cells.begin() + 6, path.cells.end() - 1));
}

TEST_F(GameLogicTest, AMoveDuringAPassRestartsItInWhite) {
    paint_open();
    const Serpentine path = serpentine(46);
    GameLogic logic(grid, icons, {0, 0}, {18, 14}, 5);
    fly(logic, path.moves.substr(0, 45));
    tick(logic, 36);  // 'C', 'O' and 'L' are out, in red, green and yellow
    ASSERT_EQ(std::get<GameLogic::Flying>(logic.state()).letter_colour, colour::YELLOW);

    fly(logic, path.moves.substr(45));
    const auto& flying = std::get<GameLogic::Flying>(logic.state());
    EXPECT_EQ(flying.cursor, 46u);
    EXPECT_EQ(flying.keep_from, 46u);
    EXPECT_EQ(flying.letter_colour, colour::WHITE);
    tick(logic);
    const CellPos newest = path.cells[45];
    EXPECT_EQ(seen(newest.x, newest.y), 'O');
    EXPECT_EQ(grid.at(newest.x, newest.y).colour, colour::WHITE);
}

// A level that ends on a crash: walls all round a row of open cells.
TEST_F(GameLogicTest, ACrashPlaysOutAfterTheRunningPass) {
    // Row 1 open across, then down column 18 to a wall at row 3: the 20th
    // move hits it and makes the trail 20 entries long.
    Rows maze(3, "###################");
    maze[1] = "...................";
    maze[2] = "##################.";
    paint(maze);
    GameLogic logic(grid, icons, {0, 1}, {0, 0}, 3);
    fly(logic, "RRRRRRRRRRRRRRRRRRDD");
    ASSERT_TRUE(logic.crashed());
    ASSERT_EQ(logic.trail().size(), 20u);

    int small_crash = 0;
    int large_crash = 0;
    std::vector<int> banner_ticks;
    for (int t = 1; t <= 80; ++t) {
        const GameDisplay before = grid;
        tick(logic);
        if (small_crash == 0 && grid.at(18, 3) == (Cell{icons.crash_small, colour::YELLOW})) {
            small_crash = t;
            EXPECT_TRUE(std::holds_alternative<GameLogic::Crashing>(logic.state()));
        }
        if (large_crash == 0 && grid.at(18, 3) == (Cell{icons.crash_large, colour::RED})) {
            large_crash = t;
            EXPECT_TRUE(std::holds_alternative<GameLogic::Finished>(logic.state()));
        }
        for (std::size_t y = 6; y <= 8; ++y) {
            for (std::size_t x = 4; x <= 14; ++x) {
                if (!(before.at(x, y) == grid.at(x, y))) {
                    banner_ticks.push_back(t);
                }
            }
        }
    }
    EXPECT_EQ(small_crash, 21);
    EXPECT_EQ(large_crash, 36);
    ASSERT_EQ(banner_ticks.size(), 33u);
    for (std::size_t i = 0; i < banner_ticks.size(); ++i) {
        EXPECT_EQ(banner_ticks[i], 37 + static_cast<int>(i)) << "banner cell " << i;
    }
}

TEST_F(GameLogicTest, ReachingTheGoalFromAFlowerFinishesOnTheNextTick) {
    paint({"#####", "#####", "ff.##", "#####"});
    GameLogic logic(grid, icons, {2, 2}, {0, 2}, 0);
    fly(logic, "L");
    tick(logic, 5);  // the pass over the start cell is long done
    fly(logic, "L");
    EXPECT_EQ(progress.score, 2u) << "the goal's own flower counts";
    ASSERT_EQ(logic.trail().size(), 1u);

    const GameDisplay before = grid;
    tick(logic);
    const auto* finished = std::get_if<GameLogic::Finished>(&logic.state());
    ASSERT_NE(finished, nullptr);
    EXPECT_EQ(finished->row, 0u);
    EXPECT_EQ(finished->column, 0u);
    EXPECT_TRUE(grid.cells == before.cells);
    tick(logic);
    EXPECT_EQ(grid.at(4, 6), (Cell{icons.blank, colour::MAGENTA}));
}

TEST_F(GameLogicTest, TheBannerReadsByHowTheLevelEnded) {
    struct Case {
        const char* name;
        std::string_view moves;
        std::string_view text;
    };
    const Case cases[] = {
        {"onto the goal", "R", ".WELL.DONE."},
        {"into a wall", "U", ".GAME.OVER."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        paint({"#####", "#.f##"});
        GameLogic logic(grid, icons, {1, 1}, {2, 1}, 0);
        fly(logic, c.moves);
        tick(logic, 100);

        EXPECT_EQ(row_text(6, 4, 14), "...........");
        EXPECT_EQ(row_text(7, 4, 14), c.text);
        EXPECT_EQ(row_text(8, 4, 14), "...........");
        for (std::size_t y = 6; y <= 8; ++y) {
            for (std::size_t x = 4; x <= 14; ++x) {
                EXPECT_EQ(grid.at(x, y).colour, colour::MAGENTA) << x << ", " << y;
            }
            EXPECT_EQ(grid.at(3, y), (Cell{icons.wall, colour::GREEN}));
            EXPECT_EQ(grid.at(15, y), (Cell{icons.wall, colour::GREEN}));
        }
    }
}

TEST_F(GameLogicTest, KeysThatDoNothingInEachState) {
    const std::uint32_t arrows[] = {keys::LEFT, keys::RIGHT, keys::UP, keys::DOWN};
    const std::uint32_t level_keys[] = {keys::ENTER, keys::SPACE};
    const std::uint32_t other_keys[] = {ignored_keys::ESCAPE, ignored_keys::PAD_ENTER,
                                        ignored_keys::A,      ignored_keys::TAB,
                                        ignored_keys::PAD_4,  0,
                                        ignored_keys::MAX,    0xffffffffu};
    struct Case {
        const char* name;
        std::string_view moves;  // from (2, 2), with the goal at (4, 2)
        int ticks;
        bool arrows_ignored;
        bool level_keys_ignored;
    };
    const Case cases[] = {
        {"flying", "", 0, false, true},
        {"crashed, its pass still running", "LU", 1, true, true},
        {"crashing", "U", 5, true, true},
        {"on the goal, its pass still running", "RR", 1, true, true},
        {"banner being written", "U", 40, true, false},
        {"banner standing", "RR", 60, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        paint({"######", "######", "#...f#", "######"});
        progress = Progress{.level = 2, .score = 4, .best = 6};
        GameLogic logic(grid, icons, {2, 2}, {4, 2}, 2);
        fly(logic, c.moves);
        tick(logic, c.ticks);

        std::vector<std::uint32_t> keys(std::begin(other_keys), std::end(other_keys));
        if (c.arrows_ignored) {
            keys.insert(keys.end(), std::begin(arrows), std::end(arrows));
        }
        if (c.level_keys_ignored) {
            keys.insert(keys.end(), std::begin(level_keys), std::end(level_keys));
        }
        const GameDisplay before = grid;
        const CellPos at{logic.x(), logic.y()};
        const std::size_t trail = logic.trail().size();
        const std::size_t state = logic.state().index();
        const Progress progress_before = progress;
        for (const std::uint32_t key : keys) {
            SCOPED_TRACE(key);
            EXPECT_FALSE(press(logic, key));
            EXPECT_TRUE(grid.cells == before.cells);
            EXPECT_EQ((CellPos{logic.x(), logic.y()}), at);
            EXPECT_EQ(logic.trail().size(), trail);
            EXPECT_EQ(logic.state().index(), state);
            EXPECT_EQ(progress.level, progress_before.level);
            EXPECT_EQ(progress.score, progress_before.score);
            EXPECT_EQ(progress.best, progress_before.best);
        }
    }
}

TEST_F(GameLogicTest, EndingALevelUpdatesProgress) {
    struct Case {
        const char* name;
        std::string_view moves;  // "R" onto the goal's flower, which scores; "U" a crash
        int ticks;               // after the move
        std::uint32_t key;
        Progress before;
        Progress after;
    };
    const Case cases[] = {
        {"well done moves on a level", "R", 60, keys::ENTER, {3, 4, 2}, {4, 5, 2}},
        {"well done after the last level", "R", 60, keys::SPACE, {10, 9, 2}, {0, 10, 2}},
        {"game over with a new best", "U", 90, keys::ENTER, {6, 7, 5}, {0, 0, 7}},
        {"game over below the best", "U", 90, keys::SPACE, {6, 3, 5}, {0, 0, 5}},
        {"as soon as the banner is due", "U", 17, keys::ENTER, {1, 2, 0}, {0, 0, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        paint({"#####", "#.f##"});
        progress = c.before;
        GameLogic logic(grid, icons, {1, 1}, {2, 1}, c.before.level);
        fly(logic, c.moves);
        tick(logic, c.ticks);
        ASSERT_TRUE(std::holds_alternative<GameLogic::Finished>(logic.state()));

        const GameDisplay before = grid;
        EXPECT_TRUE(press(logic, c.key));
        EXPECT_EQ(progress.level, c.after.level);
        EXPECT_EQ(progress.score, c.after.score);
        EXPECT_EQ(progress.best, c.after.best);
        EXPECT_TRUE(grid.cells == before.cells);
    }
}

TEST_F(GameLogicTest, ImpossibleStartsAndLevelsStopTheGame) {
    paint_open();
    EXPECT_THROW((void)GameLogic(grid, icons, {19, 3}, {0, 0}, 0), FatalError) << "status column";
    EXPECT_THROW((void)GameLogic(grid, icons, {3, 15}, {0, 0}, 0), FatalError);
    EXPECT_THROW((void)GameLogic(grid, icons, {3, 3}, {0, 0}, 11), FatalError);
    EXPECT_EQ(grid.at(3, 3).icon, icons.blank) << "nothing drawn before the checks";
    EXPECT_EQ(grid.cells[3][STATUS_COLUMN].icon, icons.blank);
}

}  // namespace
