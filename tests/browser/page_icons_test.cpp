// The page and the desktop window played side by side: every cell of either
// an icon of the catalogue in a colour the game gives it there, drawn in
// 4 x 4 blocks, and every kind of icon a level shows seen in both.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <ranges>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "browser_page.hpp"
#include "game_process.hpp"
#include "game_window.hpp"
#include "level_play.hpp"
#include "page_suite.hpp"
#include "routes.hpp"
#include "rules/game_display.hpp"
#include "rules/game_logic.hpp"
#include "rules/icons.hpp"
#include "rules/level_messages.hpp"
#include "rules/maze_generator.hpp"
#include "screen_cells.hpp"
#include "watched_game.hpp"
#include "x_connection.hpp"
#include "xvfb_server.hpp"

namespace page_tests {
namespace {

// Whether the game ever shows the icon in catalogue slot `index` in `colour`
// on `spot`, by the rules' own colours: the maze's while it is built, the
// craft's and the crash's, the blooms', the level's message lettered along
// the trail from white through its colour codes, the banners, and the status
// column's glyphs, each climbing from black to its own colour a tick at a
// time.
bool game_shows(std::size_t index, Rgb colour, Spot spot) {
    const auto in = [&](std::initializer_list<std::uint8_t> indices) {
        return std::ranges::any_of(indices,
                                   [&](std::uint8_t i) { return palette_colour(i) == colour; });
    };
    if (index == icon_slots::BLANK) {
        return colour == BLACK;
    }
    if (index == icon_slots::WALL) {
        return in({maze_code::SOLID, maze_code::QUEUED, maze_code::REACHED, maze_code::UNREACHED,
                   maze_code::UNTOUCHED});
    }
    if (index == icon_slots::CRAFT) {
        return in({colour::WHITE});
    }
    if (index == icon_slots::CRASH_SMALL) {
        return in({colour::YELLOW});
    }
    if (index == icon_slots::CRASH_LARGE) {
        return in({colour::RED});
    }
    if (index < icon_slots::FIRST_BLOOM) {
        return in({maze_code::SOLID});
    }
    if (index < icon_slots::FIRST_LETTER) {
        return std::ranges::any_of(BLOOM_COLOURS,
                                   [&](std::uint8_t i) { return palette_colour(i) == colour; });
    }
    const bool digit = index >= icon_slots::FIRST_DIGIT;
    const char shown = digit ? static_cast<char>('0' + (index - icon_slots::FIRST_DIGIT))
                             : static_cast<char>('A' + (index - icon_slots::FIRST_LETTER));
    if (spot.column == STATUS_X) {
        const std::uint8_t settled = digit ? colour::CYAN : colour::YELLOW;
        for (std::uint8_t i = 1; i <= settled; ++i) {
            if (palette_colour(i) == colour) {
                return true;
            }
        }
        return false;
    }
    if (in_banner(spot) && palette_colour(colour::MAGENTA) == colour &&
        (GAME_OVER_BANNER.find(shown) != std::string_view::npos ||
         WELL_DONE_BANNER.find(shown) != std::string_view::npos)) {
        return true;
    }
    std::uint8_t letter_colour = colour::WHITE;
    for (const char c : MESSAGES[0]) {
        if (is_colour_code(c)) {
            letter_colour = static_cast<std::uint8_t>(c - ' ');
        } else if (c == shown && palette_colour(letter_colour) == colour) {
            return true;
        }
    }
    return false;
}

// What one screen showed over a played level: every catalogue icon in its
// colour, the cells that were none or were one in a colour the game never
// gives it there, and the colour of each bloom of the flight's laps.
// A strange cell counts only when the next capture shows it the same: the
// window's capture may catch a cell while a frame is copied in, half one icon
// and half the next (the page's read of its canvas never does).
struct IconsSeen {
    std::set<SeenIcon> icons;
    int strange = 0;
    std::string first_strange;
    bool blocks = true;
    bool bloomed = false;  // a flower was flown over, so a bloom was due
    int blooms_due = 0;    // how often the laps left their flower
    std::vector<Rgb> bloom_colours;
    std::optional<Capture> last;

    void add(const Capture& capture) {
        blocks = blocks && drawn_in_blocks(capture);
        for (int row = 0; row < ROWS; ++row) {
            for (int column = 0; column < COLUMNS; ++column) {
                const SeenCell cell = read_cell(capture, column, row);
                const std::optional<SeenIcon> icon = catalogue_icon(cell);
                if (icon && game_shows(icon->index, icon->colour, {column, row})) {
                    icons.insert(*icon);
                    continue;
                }
                const SeenCell before = last ? read_cell(*last, column, row) : SeenCell{};
                if (last && before.pattern == cell.pattern && before.colour == cell.colour &&
                    before.uniform == cell.uniform && strange++ == 0) {
                    first_strange = testing::PrintToString(Spot{column, row}) + ": " +
                                    keep_capture(capture, "strange cell");
                }
            }
        }
        last = capture;
    }

    std::set<std::string> kinds() const {
        std::set<std::string> found;
        for (const SeenIcon& icon : icons) {
            found.insert(icon_kind(icon.index));
        }
        return found;
    }
    bool has(std::size_t index, Rgb colour) const { return icons.contains({index, colour}); }
    bool has(char c, std::uint8_t colour) const {
        const std::size_t index = c >= 'A' && c <= 'Z'
                                      ? icon_slots::FIRST_LETTER + static_cast<std::size_t>(c - 'A')
                                      : icon_slots::FIRST_DIGIT + static_cast<std::size_t>(c - '0');
        return has(index, palette_colour(colour));
    }
};

// Where the craft may fly on: open, or a bloom.
bool enterable(const SeenCell& cell) {
    return is_open(cell) || (cell.uniform && std::ranges::find(glyphs::BLOOMS, cell.pattern) !=
                                                 glyphs::BLOOMS.end());
}

// A screen to play on, the page's or the window's: its pixels and its keys.
// As `await` on the screen, every capture on the way added to what `seen`
// has seen.
std::optional<Capture> await_screen(const PlayedScreen& screen, IconsSeen& seen,
                                    const std::string& what, milliseconds timeout,
                                    const std::function<bool(const Capture&)>& holds) {
    return await(screen, what, timeout, [&](const Capture& c) {
        seen.add(c);
        return holds(c);
    });
}

// Plays a level to show what it can: the build, the maze, laps round a
// flower to its blooms where one is in reach, then a crash into a wall to
// GAME OVER.
void play_for_icons(const PlayedScreen& screen, IconsSeen& seen) {
    std::optional<Capture> shown =
        await_screen(screen, seen, "the finished maze", BUILD_TIMEOUT, [](const Capture& c) {
            const std::optional<FinishedMaze> maze = read_finished_maze(c);
            return maze && maze->craft;
        });
    if (!shown) {
        return;
    }
    const FinishedMaze maze = *read_finished_maze(*shown);
    const std::optional<Spot> found_goal = goal_flower(screen, maze);
    if (!found_goal) {
        return;
    }
    const Spot goal = *found_goal;
    Spot at = *maze.craft;
    // Each move once the cell ahead shows open, as the laps need.
    const auto fly_to = [&](Spot next) {
        if (!await_screen(screen, seen, "the cell ahead open", SHOW_TIMEOUT,
                          [&](const Capture& c) { return enterable(read_cell(c, next)); })) {
            return false;
        }
        fly(screen, move_between(at, next));
        at = next;
        return true;
    };

    // Round a flower lap after lap, a bloom each time the craft leaves it,
    // where one is in reach; then into a wall.
    const std::optional<BloomLaps> laps =
        bloom_laps(maze.field, at, goal, message_cells(MESSAGES[0]), BLOOM_DEPARTURES);
    std::optional<CrashRoute> crash;
    if (laps) {
        seen.bloomed = true;
        seen.blooms_due = laps->departures;
        const Spot flower = laps->flower;
        for (const Spot next : laps->cells | std::views::drop(1)) {
            const Spot left = at;
            if (!fly_to(next)) {
                return;
            }
            if (next == flower &&
                !await_screen(screen, seen, "the craft on the flower", SHOW_TIMEOUT,
                              [&](const Capture& c) { return is_craft(read_cell(c, flower)); })) {
                return;
            }
            if (left == flower) {
                // The craft was seen on it: the first bloom there is this one.
                shown =
                    await_screen(screen, seen, "the bloom", SHOW_TIMEOUT, [&](const Capture& c) {
                        const SeenCell cell = read_cell(c, flower);
                        return !is_open(cell) && enterable(cell);
                    });
                if (!shown) {
                    return;
                }
                seen.bloom_colours.push_back(read_cell(*shown, flower).colour);
            }
        }
        crash = laps->crash;
    } else {
        crash = crash_route(maze.field, at, goal, 0);
    }
    if (!crash) {
        ADD_FAILURE() << screen.name() << "no way into a wall from " << at << "; "
                      << screen.keep(*shown, "no crash");
        return;
    }
    for (const Spot next : crash->cells | std::views::drop(1)) {
        if (!fly_to(next)) {
            return;
        }
    }
    screen.press(crash->into_wall.key);
    const Spot wall = crash->wall;
    await_screen(screen, seen, "the large crash", SHOW_TIMEOUT, [&](const Capture& c) {
        return read_cell(c, wall).shows(glyphs::CRASH_LARGE, RED);
    });
    await_screen(screen, seen, "GAME OVER", SHOW_TIMEOUT,
                 [](const Capture& c) { return banner_reads(c, " GAME OVER "); });
}

// The page and the desktop window draw the same icons: the window tests'
// reader decodes both, each cell of either is an icon of the catalogue in a
// colour the game gives it there, drawn in 4 x 4 blocks, and every kind of
// icon a level shows appears in both, each in the colours every level shows
// it in (blooms wherever a flower was flown over, in the colours blooms take,
// which many laps cannot all draw alike).
TEST_P(GamePage, DrawsTheSameIconsAsTheDesktopWindow) {
    const XvfbServer server;
    const XConnection x(server.display_name());
    GameProcess game(PETALWING_BINARY, server.display_name());
    // The page loaded afresh while the game starts: both builds begin at
    // about the same moment, and neither is over before its first capture
    // however long the other's start and this test's X server took.
    page_->open(site_->root_url() + "index.html", VIEW_WIDTH, VIEW_HEIGHT);
    const std::optional<Window> window = game_window(x, game);
    ASSERT_TRUE(window);

    // Every eighth capture of the page reads every pixel, for the blocks.
    const PageScreen page_screen(*page_, engine(), FULL_CAPTURE_EVERY);
    const WatchedGame window_screen(x, *window, game, "window: ", POLL_PAUSE);
    IconsSeen on_page;
    IconsSeen in_window;
    std::thread window_play([&]() { play_for_icons(window_screen, in_window); });
    play_for_icons(page_screen, on_page);
    window_play.join();

    for (const auto& [seen, name] :
         {std::pair{&on_page, "page"}, std::pair{&in_window, "window"}}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(seen->strange, 0) << "cells that are no icon of the catalogue in a colour "
                                       "the game gives it there, first "
                                    << seen->first_strange;
        EXPECT_TRUE(seen->blocks) << "a capture not drawn in 4 x 4 blocks";
        // The fill's two building colours and the finished walls' green.
        EXPECT_TRUE(seen->has(icon_slots::WALL, MAGENTA));
        EXPECT_TRUE(seen->has(icon_slots::WALL, CYAN));
        EXPECT_TRUE(seen->has(icon_slots::WALL, GREEN));
        EXPECT_TRUE(seen->has(icon_slots::CRAFT, WHITE));
        EXPECT_TRUE(seen->has(icon_slots::CRASH_SMALL, YELLOW));
        EXPECT_TRUE(seen->has(icon_slots::CRASH_LARGE, RED));
        // The status column's labels and figures, settled.
        EXPECT_TRUE(seen->has(icon_slots::FIRST_LETTER + ('S' - 'A'), YELLOW));
        EXPECT_TRUE(seen->has(icon_slots::FIRST_DIGIT, CYAN));
        // The banner.
        EXPECT_TRUE(seen->has(icon_slots::FIRST_LETTER + ('G' - 'A'), MAGENTA));

        // Each in the colour the rules give it: the fill's rooms, walls and
        // pillars, a flower, the trail's first letter, the whole status
        // column settled and the whole banner.
        for (const std::uint8_t code :
             {maze_code::UNREACHED, maze_code::UNTOUCHED, maze_code::SOLID}) {
            EXPECT_TRUE(seen->has(icon_slots::WALL, palette_colour(code)))
                << "no wall in colour " << int{code};
        }
        bool flower = false;
        for (std::size_t i = icon_slots::FIRST_FLOWER; i < icon_slots::FIRST_BLOOM; ++i) {
            flower = flower || seen->has(i, palette_colour(maze_code::SOLID));
        }
        EXPECT_TRUE(flower) << "no flower in the maze's colour";
        EXPECT_TRUE(seen->has(MESSAGES[0].front(), colour::WHITE))
            << "no " << MESSAGES[0].front() << " lettered in white";
        for (const char c : std::string_view(SETTLED_STATUS)) {
            if (c != ' ') {
                EXPECT_TRUE(seen->has(c, c >= 'A' ? colour::YELLOW : colour::CYAN))
                    << "no " << c << " settled in the status column";
            }
        }
        for (const char c : GAME_OVER_BANNER) {
            if (c != ' ') {
                EXPECT_TRUE(seen->has(c, colour::MAGENTA)) << "no " << c << " in the banner";
            }
        }
        // A bloom for each lap; many of them not all in one colour.
        EXPECT_EQ(static_cast<int>(seen->bloom_colours.size()), seen->blooms_due);
        if (seen->bloom_colours.size() >= BLOOM_DEPARTURES) {
            const std::set<std::tuple<int, int, int>> colours = [&] {
                std::set<std::tuple<int, int, int>> found;
                for (const Rgb& c : seen->bloom_colours) {
                    found.emplace(c.r, c.g, c.b);
                }
                return found;
            }();
            EXPECT_GT(colours.size(), 1u) << seen->bloom_colours.size() << " blooms, every one in "
                                          << testing::PrintToString(seen->bloom_colours.front());
        }
    }
    std::set<std::string> page_kinds = on_page.kinds();
    std::set<std::string> window_kinds = in_window.kinds();
    for (const char* kind :
         {"blank", "wall", "craft", "small crash", "large crash", "flower", "letter", "digit"}) {
        EXPECT_TRUE(page_kinds.contains(kind)) << "the page showed no " << kind;
        EXPECT_TRUE(window_kinds.contains(kind)) << "the window showed no " << kind;
    }
    EXPECT_EQ(on_page.bloomed, page_kinds.contains("bloom")) << "a bloom on the page";
    EXPECT_EQ(in_window.bloomed, window_kinds.contains("bloom")) << "a bloom in the window";
    if (on_page.bloomed == in_window.bloomed) {
        EXPECT_EQ(page_kinds, window_kinds);
    }
}

}  // namespace
}  // namespace page_tests
