// The game's page in Chromium, Firefox and WebKit, judged from outside as the
// window tests judge the window: keys sent as the browser's own input events,
// the canvas read back and decoded by the window tests' screen reader, and
// what the page did besides (console, requests, storage, scrolling). Every
// test runs once per engine, on whatever maze the page builds.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <ranges>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "browser_page.hpp"
#include "level_play.hpp"
#include "routes.hpp"
#include "rules/icons.hpp"
#include "running_game.hpp"
#include "screen_cells.hpp"
#include "x11_harness.hpp"

namespace {

using std::chrono::milliseconds;

// The build: the fill paints one playfield cell a tick, row by row, so that
// up to its last cell the count of painted cells is the count of ticks run;
// the craft appears on the tick after the build's 668th.
constexpr int FILL_TICKS = PLAYFIELD_COLUMNS * ROWS;
constexpr int CRAFT_TICK = 669;
// The status column is written one cell a tick and each glyph climbs its
// colours one a tick: settled within 86 ticks.
constexpr int STATUS_SETTLED_TICK = 86;
constexpr int STEPS_PER_SECOND = 60;
// How far from 60 a measured rate may be: what the gaps between captures and
// a late animation frame on a loaded machine can make of a right pace.
constexpr double PACE_MARGIN = 0.1;

constexpr std::string_view FIRST_MESSAGE = "HELLO";
constexpr std::string_view SECOND_MESSAGE = "ALLEGRO KWAZ 2020";
constexpr const char* SETTLED_STATUS = "SC00000 HI00000";

// The viewport: room for the canvas as it is. The held-key test uses one
// smaller than the canvas, where a page that did not fit the canvas to its
// window would scroll.
constexpr int VIEW_WIDTH = 800;
constexpr int VIEW_HEIGHT = 600;
constexpr int SMALL_VIEW_WIDTH = 480;
constexpr int SMALL_VIEW_HEIGHT = 360;

// Between two captures of a wait: a tick or two, and time for the browser to
// get on with the game.
constexpr milliseconds POLL_PAUSE{15};
constexpr int FULL_CAPTURE_EVERY = 8;

const char* code_of(KeySym key) {
    switch (key) {
        case XK_Left:
            return "ArrowLeft";
        case XK_Right:
            return "ArrowRight";
        case XK_Up:
            return "ArrowUp";
        case XK_Down:
            return "ArrowDown";
        case XK_Return:
            return "Enter";
        case XK_space:
            return "Space";
        default:
            return "Unidentified";
    }
}

std::string status_with(int score, int best) {
    char text[16];
    std::snprintf(text, sizeof text, "SC%05d HI%05d", score, best);
    return text;
}

// Every icon pixel a 4 x 4 block of one colour: the canvas shown unblurred,
// cell for cell as the window draws it.
bool drawn_in_blocks(const Capture& capture) {
    for (int y = 0; y < capture.height(); ++y) {
        for (int x = 0; x < capture.width(); ++x) {
            if (capture.pixel(x, y) != capture.pixel(x - x % 4, y - y % 4)) {
                return false;
            }
        }
    }
    return true;
}

// A cell as one of the catalogue's icons in a colour of the palette (black
// for the blank icon alone); nothing for anything else.
struct SeenIcon {
    std::size_t index;
    Rgb colour;
    friend auto operator<=>(const SeenIcon& a, const SeenIcon& b) {
        return std::tuple(a.index, a.colour.r, a.colour.g, a.colour.b) <=>
               std::tuple(b.index, b.colour.r, b.colour.g, b.colour.b);
    }
};

std::optional<SeenIcon> catalogue_icon(const SeenCell& cell) {
    if (!cell.uniform) {
        return std::nullopt;
    }
    const auto found = std::ranges::find(ICON_PATTERNS, cell.pattern);
    if (found == ICON_PATTERNS.end()) {
        return std::nullopt;
    }
    const auto full = [](std::uint8_t c) { return c == 0 || c == 255; };
    if (!full(cell.colour.r) || !full(cell.colour.g) || !full(cell.colour.b) ||
        (cell.colour == BLACK) != (cell.pattern == 0)) {
        return std::nullopt;
    }
    return SeenIcon{static_cast<std::size_t>(found - ICON_PATTERNS.begin()), cell.colour};
}

// The kinds of icon a game shows, by where they lie in the catalogue.
const char* icon_kind(std::size_t index) {
    if (index == icon_slots::BLANK) {
        return "blank";
    }
    if (index == icon_slots::WALL) {
        return "wall";
    }
    if (index == icon_slots::CRAFT) {
        return "craft";
    }
    if (index == icon_slots::CRASH_SMALL) {
        return "small crash";
    }
    if (index == icon_slots::CRASH_LARGE) {
        return "large crash";
    }
    if (index < icon_slots::FIRST_BLOOM) {
        return "flower";
    }
    if (index < icon_slots::FIRST_LETTER) {
        return "bloom";
    }
    if (index < icon_slots::FIRST_DIGIT) {
        return "letter";
    }
    return "digit";
}

// Where captures are kept: named after the test, its engine and `what`.
std::string kept_path(const std::string& what) {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + '.' + test->name() + '.' + what;
    for (char& c : name) {
        c = c == '/' || c == ' ' || c == ':' ? '_' : c;
    }
    return std::string(PETALWING_CAPTURE_DIR) + '/' + name + ".ppm";
}

std::string describe(const Capture& capture, const std::string& what) {
    const std::string path = kept_path(what);
    capture.save_ppm(path);
    return "capture in " + path + ", playfield:" + playfield_picture(capture) + "\nstatus: \"" +
           status_text(capture) + '"';
}

// The page asked for nothing but the site's own files, and stored nothing.
void expect_only_the_sites_files_and_nothing_stored(BrowserPage& page, const StaticSite& site) {
    const std::string root = site.root_url();
    const std::vector<std::string>& files = site.files();
    const auto is_site_file = [&](std::string path) {
        path = path.substr(0, path.find_first_of("?#"));
        return std::ranges::find(files, path) != files.end();
    };
    for (const std::string& url : page.requests()) {
        EXPECT_TRUE(url.starts_with(root) && is_site_file(url.substr(root.size() - 1)))
            << "the page asked for " << url << ", not a file of the site at " << root;
    }
    for (const std::string& request : site.requests()) {
        std::istringstream fields(request);
        std::string path;
        std::string status;
        fields >> path >> status;
        EXPECT_TRUE(is_site_file(path) && (status == "200" || status == "304"))
            << "the server was asked for " << request;
    }
    const std::string stored = page.storage();
    EXPECT_TRUE(stored == "cookies=\"\" localStorage=0 sessionStorage=0 indexedDB=0" ||
                stored == "cookies=\"\" localStorage=0 sessionStorage=0 indexedDB=unlisted")
        << "the page stored: " << stored;
}

// The page served from the built site, in one engine. Every test ends by
// checking what the page did besides the game: no console message, no
// request for anything but the site's own files, nothing stored.
class GamePage : public ::testing::TestWithParam<Engine> {
protected:
    void SetUp() override { open_page(VIEW_WIDTH, VIEW_HEIGHT); }

    // A page opened again (in another viewport) is first judged as at the end.
    void open_page(int width, int height) {
        if (page_) {
            expect_nothing_but_the_game();
        }
        page_.reset();
        if (GetParam() == Engine::webkit && !xvfb_) {
            xvfb_.emplace();
        }
        if (!site_) {
            site_.emplace(PETALWING_SITE_SERVER, PETALWING_SITE_DIR);
        }
        page_.emplace(GetParam(), PETALWING_BROWSER_DRIVER,
                      xvfb_ ? std::optional<std::string>(xvfb_->display_name()) : std::nullopt);
        page_->open(site_->root_url() + "index.html", width, height);
    }

    void TearDown() override {
        if (page_) {
            expect_nothing_but_the_game();
        }
        page_.reset();
        site_.reset();
        xvfb_.reset();
    }

    void expect_nothing_but_the_game() {
        const std::vector<std::string> console = page_->console();
        for (const std::string& line : console) {
            ADD_FAILURE() << "the console got: " << line;
        }
        expect_only_the_sites_files_and_nothing_stored(*page_, *site_);
    }

    // Most captures read only what the screen reader looks at; a full one
    // now and then also shows how the page draws each icon pixel.
    std::optional<PageShot> shot(bool every_pixel = false) {
        return page_->capture(kept_path("scratch"), every_pixel);
    }
    std::optional<PageShot> polled_shot() {
        std::this_thread::sleep_for(POLL_PAUSE);
        return shot(++polls_ % FULL_CAPTURE_EVERY == 0);
    }

    std::string keep(const PageShot& shot, const std::string& what) {
        return describe(shot.capture, what);
    }

    // The first capture for which `holds` is true; otherwise, once the
    // deadline passes, a failure naming `what`, the last capture kept. Only
    // the blocks' middles, all that the screen reader reads: in a busy
    // browser a full capture can take longer than the 15 ticks of a crash.
    std::optional<PageShot> await(const std::string& what, milliseconds timeout,
                                  const std::function<bool(const PageShot&)>& holds) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            std::this_thread::sleep_for(POLL_PAUSE);
            std::optional<PageShot> taken = shot();
            if (taken && holds(*taken)) {
                return taken;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                ADD_FAILURE() << "no capture showed " << what << " within " << timeout.count()
                              << " ms; "
                              << (taken ? "last " + keep(*taken, what) : "no canvas to read");
                return std::nullopt;
            }
        }
    }

    std::optional<FinishedMaze> wait_for_maze() {
        const std::optional<PageShot> taken =
            await("the finished maze with the craft on it", BUILD_TIMEOUT, [](const PageShot& s) {
                const std::optional<FinishedMaze> maze = read_finished_maze(s.capture);
                return maze && maze->craft;
            });
        if (!taken) {
            return std::nullopt;
        }
        return read_finished_maze(taken->capture);
    }

    void press(KeySym key) { page_->press(code_of(key)); }

    // One move, then a pause as a player's, so each move is a tick of its own.
    void fly(const Move& move) {
        press(move.key);
        std::this_thread::sleep_for(KEY_PAUSE);
    }

    // The key held down for one press and `repeats` auto-repeats.
    void hold(KeySym key, int repeats) { page_->hold(code_of(key), key, repeats, KEY_PAUSE); }

    // The craft seen on `spot` and off `left`.
    std::optional<PageShot> await_craft(Spot spot, Spot left, const std::string& what) {
        return await(what, SHOW_TIMEOUT, [&](const PageShot& s) {
            return is_craft(read_cell(s.capture, spot)) && !is_craft(read_cell(s.capture, left));
        });
    }

    // With `banner` up, `key` starts the next build: the fill repaints the
    // playfield from the top-left cell, over the banner.
    void expect_next_build_after(KeySym key, std::string_view banner) {
        press(key);
        ASSERT_TRUE(
            await("the next build started under the banner", SHOW_TIMEOUT, [&](const PageShot& s) {
                return fresh_fill_prefix(s.capture) >= 2 && banner_reads(s.capture, banner);
            }));
    }

    // Flies from the start into the wall beside it and waits out the crash
    // to GAME OVER: the trail's first cell shows `first_letter`.
    void expect_crash_from_start(const FinishedMaze& maze, char first_letter) {
        const Spot start = *maze.craft;
        const Move* into_wall = move_into_wall(maze.field, start);
        ASSERT_NE(into_wall, nullptr) << "no wall beside the start on " << start;
        const Spot wall = after(start, *into_wall);
        SCOPED_TRACE(testing::Message() << "flying " << into_wall->name << " from " << start);
        fly(*into_wall);
        const std::optional<PageShot> small =
            await("the small crash in yellow", SHOW_TIMEOUT, [&](const PageShot& s) {
                return read_cell(s.capture, wall).shows(glyphs::CRASH_SMALL, YELLOW);
            });
        ASSERT_TRUE(small);
        EXPECT_EQ(shown_char(read_cell(small->capture, start), WHITE, WHITE), first_letter)
            << "the trail's first cell; " << keep(*small, "trail");
        ASSERT_TRUE(await("the large crash in red", SHOW_TIMEOUT, [&](const PageShot& s) {
            return read_cell(s.capture, wall).shows(glyphs::CRASH_LARGE, RED);
        }));
        ASSERT_TRUE(await("GAME OVER", SHOW_TIMEOUT, [](const PageShot& s) {
            return banner_reads(s.capture, " GAME OVER ");
        }));
    }

    // Tab, as in play, moves the keyboard on from the canvas, its default
    // left to the browser: the page traps no key. The keys must be watched.
    // In WebKit under its driver the keyboard stays on the canvas whatever
    // the page does (document.activeElement stays there and keys still reach
    // it, after a Tab through the X server's keyboard too), so there only
    // Tab's default is judged.
    void expect_tab_moves_the_keyboard_on() {
        page_->press("Tab");
        if (GetParam() != Engine::webkit) {
            EXPECT_NE(page_->layout().focused, "screen") << "after Tab";
        }
        const std::vector<SeenKey> tab = page_->keys_seen();
        ASSERT_FALSE(tab.empty());
        EXPECT_EQ(tab.back().code, "Tab");
        EXPECT_FALSE(tab.back().prevented) << "Tab taken from the browser";
    }

    // Destroyed in reverse: the browser first, then the site, the server last.
    std::optional<XvfbServer> xvfb_;
    std::optional<StaticSite> site_;
    std::optional<BrowserPage> page_;
    int polls_ = 0;
};

// One capture's reading of the build, for the checks made once it is done.
struct BuildSample {
    double now;
    int painted;  // cells of the fill, while it runs; -1 once it has passed
};

// Chromium and WebKit give the page 60 animation frames a second, Firefox 30
// (driver.mjs): the pace holds at 60 steps a second with one step a frame and
// with two.
TEST_P(GamePage, ShowsABlankFirstFrameThenBuildsAtSixtyStepsASecondDroppingKeys) {
    std::vector<BuildSample> fill;
    std::optional<PageShot> first;
    std::optional<PageShot> before_done;
    std::optional<PageShot> done;
    bool status_fading = false;
    bool keys_in_fill = false;
    bool keys_in_carving = false;
    bool blocks = true;
    const auto deadline = std::chrono::steady_clock::now() + BUILD_TIMEOUT;
    while (!done) {
        std::optional<PageShot> taken = polled_shot();
        ASSERT_TRUE(taken) << "no canvas to read";
        if (std::chrono::steady_clock::now() > deadline) {
            FAIL() << "no finished maze within " << BUILD_TIMEOUT.count() << " ms; last "
                   << keep(*taken, "build");
        }
        const Capture& c = taken->capture;
        blocks = blocks && drawn_in_blocks(c);
        const std::optional<FinishedMaze> maze = read_finished_maze(c);
        if (maze && maze->craft) {
            done = std::move(taken);
            break;
        }
        const int painted = fresh_fill_prefix(c);
        const bool filling = fill.empty() || fill.back().painted >= 0;
        // Ahead of the fill the playfield is still the first frame's, all
        // blank; once the fill is done, the marking and the carving change
        // cells anywhere, so the first capture with anything ahead of the
        // fill's cells marks its end (a fill painting out of order would end
        // it early, too early to time it below).
        int blank_ahead = 0;
        for (int i = painted; i < FILL_TICKS; ++i) {
            blank_ahead +=
                is_blank(read_cell(c, {i % PLAYFIELD_COLUMNS, i / PLAYFIELD_COLUMNS})) ? 1 : 0;
        }
        if (filling && blank_ahead == FILL_TICKS - painted) {
            ASSERT_TRUE(fill.empty() || painted >= fill.back().painted)
                << "the fill went back from " << fill.back().painted << " cells to " << painted
                << "; " << keep(*taken, "fill went back");
            fill.push_back({taken->now, painted});
            if (painted > 0 && painted < STATUS_SETTLED_TICK - 6) {
                const std::string status = status_text(c);
                status_fading =
                    status_fading || (status != std::string(ROWS, ' ') && status != SETTLED_STATUS);
            }
            if (painted >= STATUS_SETTLED_TICK + 4) {
                EXPECT_EQ(status_text(c), SETTLED_STATUS)
                    << "after " << painted << " ticks; " << keep(*taken, "status");
            }
        } else if (filling) {
            fill.push_back({taken->now, -1});
        }
        if (!first) {
            first = taken;
        }
        // The keys a player might press while the maze grows: nothing of
        // them may reach the game, in the fill or in the carving.
        if (!keys_in_fill && painted >= 60 && painted < FILL_TICKS) {
            for (const KeySym key :
                 std::array<KeySym, 6>{XK_Down, XK_Right, XK_Return, XK_space, XK_Up, XK_Left}) {
                press(key);
            }
            keys_in_fill = true;
        }
        if (!keys_in_carving && !fill.empty() && fill.back().painted < 0) {
            for (const KeySym key :
                 std::array<KeySym, 6>{XK_Up, XK_Left, XK_space, XK_Return, XK_Down, XK_Right}) {
                press(key);
            }
            keys_in_carving = true;
        }
        before_done = std::move(taken);
    }
    ASSERT_TRUE(first && before_done);
    EXPECT_TRUE(blocks) << "a capture not drawn in 4 x 4 blocks";

    // The first frame is the blank grid: every capture of the fill showed
    // blank cells ahead of it (checked above), from the first capture after
    // the page's load, early in the fill, on.
    const int first_painted = fresh_fill_prefix(first->capture);
    EXPECT_LT(first_painted, FILL_TICKS / 2)
        << "the first capture after the page's load; " << keep(*first, "first");
    EXPECT_TRUE(status_fading) << "no capture of the first " << STATUS_SETTLED_TICK
                               << " ticks showed the status column fading in";
    EXPECT_TRUE(keys_in_fill && keys_in_carving);

    // The pace, by the browser's own clock: over the fill, and over the whole
    // build up to the craft, measured from the first capture well in the fill.
    const auto from =
        std::ranges::find_if(fill, [](const BuildSample& s) { return s.painted >= 10; });
    const auto to = std::ranges::find_if(fill.rbegin(), fill.rend(), [](const BuildSample& s) {
        return s.painted >= 10 && s.painted <= FILL_TICKS - 10;
    });
    ASSERT_TRUE(from != fill.end() && to != fill.rend() && to->now - from->now > 2000)
        << "too few captures in the fill to time it";
    const double fill_rate = 1000.0 * (to->painted - from->painted) / (to->now - from->now);
    EXPECT_NEAR(fill_rate, STEPS_PER_SECOND, STEPS_PER_SECOND * PACE_MARGIN)
        << "steps a second over the fill, " << from->painted << " cells at " << from->now << " ms, "
        << to->painted << " at " << to->now << " ms";
    // The craft came between the last two captures.
    const double steps = CRAFT_TICK - from->painted;
    const double fastest = 1000.0 * (steps + 1) / (before_done->now - from->now);
    const double slowest = 1000.0 * (steps - 1) / (done->now - from->now);
    EXPECT_LE(slowest, STEPS_PER_SECOND * (1 + PACE_MARGIN))
        << "the craft came by " << done->now << " ms, " << CRAFT_TICK - from->painted
        << " steps after " << from->now << " ms";
    EXPECT_GE(fastest, STEPS_PER_SECOND * (1 - PACE_MARGIN))
        << "the craft was not there at " << before_done->now << " ms, "
        << CRAFT_TICK - from->painted << " steps after " << from->now << " ms";

    // The keys changed nothing: the maze is whole, the craft waits on the
    // start with no trail, the score is untouched, and no key is held back
    // for the play either.
    const FinishedMaze maze = *read_finished_maze(done->capture);
    std::this_thread::sleep_for(milliseconds{500});
    const std::optional<PageShot> later = shot();
    ASSERT_TRUE(later);
    const std::optional<FinishedMaze> still = read_finished_maze(later->capture);
    ASSERT_TRUE(still && still->craft == maze.craft)
        << "the craft left the start with no key pressed; " << keep(*later, "after the build");
    EXPECT_EQ(status_text(later->capture), SETTLED_STATUS);

    EXPECT_EQ(page_->title(), TITLE);
    const PageLayout layout = page_->layout();
    EXPECT_EQ(layout.focused, "screen") << "the canvas has had the keyboard since the load";
    EXPECT_EQ(layout.canvas_width, 640);
    EXPECT_EQ(layout.canvas_height, 480);
    EXPECT_EQ(layout.scroll_y, 0);
}

TEST_P(GamePage, FliesToWellDoneThenCrashesToGameOverAndStartsAgainWithTheBestKept) {
    // The first level: the fewest moves to the goal, which waters at least
    // the goal's flower.
    std::optional<FinishedMaze> maze = wait_for_maze();
    ASSERT_TRUE(maze);
    const std::vector<Spot> goals = border_flowers(maze->field);
    ASSERT_EQ(goals.size(), 1u);
    const std::vector<Spot> path = shortest_path(maze->field, *maze->craft, goals.front());
    ASSERT_GE(path.size(), 3u) << "no way from " << *maze->craft << " to " << goals.front();
    int flowers = 0;
    for (std::size_t i = 1; i < path.size(); ++i) {
        flowers += is_flower(maze->field.at(path[i])) ? 1 : 0;
        fly(move_between(path[i - 1], path[i]));
    }
    const std::optional<PageShot> well_done =
        await("WELL DONE", SHOW_TIMEOUT,
              [](const PageShot& s) { return banner_reads(s.capture, " WELL DONE "); });
    ASSERT_TRUE(well_done);
    EXPECT_TRUE(is_craft(read_cell(well_done->capture, goals.front())));
    // The trail spells the first level's message back from the goal.
    const Spot first_trail = path[path.size() - 2];
    if (!in_banner(first_trail) && !is_flower(maze->field.at(first_trail))) {
        EXPECT_EQ(shown_char(read_cell(well_done->capture, first_trail), WHITE, WHITE),
                  FIRST_MESSAGE.front())
            << keep(*well_done, "trail");
    }
    ASSERT_TRUE(await(
        "a score of " + std::to_string(flowers), SHOW_TIMEOUT,
        [&](const PageShot& s) { return status_text(s.capture) == status_with(flowers, 0); }));

    // Enter: the next maze, with the next level's message in its trail.
    ASSERT_NO_FATAL_FAILURE(expect_next_build_after(XK_Return, " WELL DONE "));
    maze = wait_for_maze();
    ASSERT_TRUE(maze);
    ASSERT_NO_FATAL_FAILURE(expect_crash_from_start(*maze, SECOND_MESSAGE.front()));
    // The score stands under the banner; the restart makes it the best.
    EXPECT_TRUE(await("the score under GAME OVER", SHOW_TIMEOUT, [&](const PageShot& s) {
        return status_text(s.capture) == status_with(flowers, 0);
    }));

    // Space: the first level again, from a score of nought, the best kept.
    ASSERT_NO_FATAL_FAILURE(expect_next_build_after(XK_space, " GAME OVER "));
    maze = wait_for_maze();
    ASSERT_TRUE(maze);
    ASSERT_TRUE(await("a fresh score beside the best", SHOW_TIMEOUT, [&](const PageShot& s) {
        return status_text(s.capture) == status_with(0, flowers);
    }));
    ASSERT_NO_FATAL_FAILURE(expect_crash_from_start(*maze, FIRST_MESSAGE.front()));
}

TEST_P(GamePage, HeldArrowRepeatsItsMoveAndTheGameKeysNeverScrollThePage) {
    open_page(SMALL_VIEW_WIDTH, SMALL_VIEW_HEIGHT);
    const std::optional<FinishedMaze> maze = wait_for_maze();
    ASSERT_TRUE(maze);
    const Spot start = *maze->craft;
    const std::vector<Spot> goals = border_flowers(maze->field);
    ASSERT_EQ(goals.size(), 1u);
    const std::vector<Spot> path = shortest_path(maze->field, start, goals.front());
    ASSERT_GE(path.size(), 3u);

    // Into the room inside the start; from there, a way two cells straight on
    // that stays off the border: every such room has one, since the rooms
    // hang together and the start and the goal lead nowhere else.
    const Spot room = path[1];
    fly(move_between(start, room));
    ASSERT_TRUE(await_craft(room, start, "the craft in the room inside the start"));
    const Move* straight = nullptr;
    for (const Move& move : MOVES) {
        const Spot gap = after(room, move);
        const Spot beyond = after(gap, move);
        if (in_playfield(beyond) && !on_border(gap) && is_open(maze->field.at(gap)) &&
            is_open(maze->field.at(beyond))) {
            straight = &move;
            break;
        }
    }
    ASSERT_NE(straight, nullptr) << "no way on from the room on " << room;
    const Spot gap = after(room, *straight);
    const Spot beyond = after(gap, *straight);

    // One press and one repeat: two moves.
    hold(straight->key, 1);
    const std::optional<PageShot> moved =
        await_craft(beyond, gap,
                    "the craft two cells " + std::string(straight->name) + " of " +
                        testing::PrintToString(room) + " after one repeat");
    ASSERT_TRUE(moved);
    std::this_thread::sleep_for(milliseconds{500});
    const std::optional<PageShot> later = shot();
    ASSERT_TRUE(later);
    EXPECT_TRUE(is_craft(read_cell(later->capture, beyond)))
        << "no more moves than keys; " << keep(*later, "after the hold");

    // Space means nothing in flight; arrows and Space alike leave the page
    // where it is. In this window, smaller than the canvas, the canvas is
    // shrunk to fit: there is nothing to scroll to either.
    press(XK_space);
    const PageLayout layout = page_->layout();
    EXPECT_LE(layout.page_height, layout.window_height);
    EXPECT_LE(layout.page_width, layout.window_width);
    EXPECT_EQ(layout.scroll_x, 0);
    EXPECT_EQ(layout.scroll_y, 0);
    EXPECT_EQ(layout.focused, "screen");
}

TEST_P(GamePage, HiddenPageHoldsAndGoesOnWithoutABurst) {
    const std::optional<PageShot> shown =
        await("the fill under way", BUILD_TIMEOUT,
              [](const PageShot& s) { return fresh_fill_prefix(s.capture) >= 20; });
    ASSERT_TRUE(shown);
    // Early enough that the fill still runs when the test is done.
    ASSERT_LT(fresh_fill_prefix(shown->capture), 100) << keep(*shown, "late");
    page_->hide();
    const std::optional<PageShot> hidden = shot();
    ASSERT_TRUE(hidden);
    EXPECT_FALSE(hidden->visible) << "the page did not become hidden";
    const int hidden_painted = fresh_fill_prefix(hidden->capture);
    std::this_thread::sleep_for(milliseconds{1500});
    const std::optional<PageShot> held = shot();
    ASSERT_TRUE(held);
    EXPECT_EQ(fresh_fill_prefix(held->capture), hidden_painted)
        << "steps ran while the page was hidden; " << keep(*held, "hidden");

    const auto showing = std::chrono::steady_clock::now();
    page_->show();
    const std::optional<PageShot> back = shot();
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->visible);
    // No burst: back where it stopped, with no more steps than the time
    // since it was shown again allows (and a tick's slack), where the hidden
    // time's would be 90 more.
    const auto shown_for =
        std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - showing);
    const int back_painted = fresh_fill_prefix(back->capture);
    EXPECT_LE(back_painted - hidden_painted,
              STEPS_PER_SECOND * static_cast<int>(shown_for.count()) / 1000 + 2)
        << "the hidden time's steps ran in a burst, shown for " << shown_for.count() << " ms; "
        << keep(*back, "shown again");
    std::this_thread::sleep_for(milliseconds{1500});
    const std::optional<PageShot> going = shot();
    ASSERT_TRUE(going);
    const double rate =
        1000.0 * (fresh_fill_prefix(going->capture) - back_painted) / (going->now - back->now);
    EXPECT_NEAR(rate, STEPS_PER_SECOND, STEPS_PER_SECOND * PACE_MARGIN)
        << "steps a second once shown again; " << keep(*going, "going on");

    // The page is all the game's: a click beside the canvas leaves it the
    // keyboard, as a click on it does.
    page_->click(VIEW_WIDTH - 5, VIEW_HEIGHT - 5);
    EXPECT_EQ(page_->layout().focused, "screen") << "after a click beside the canvas";
    page_->click(VIEW_WIDTH / 2, VIEW_HEIGHT / 2);
    EXPECT_EQ(page_->layout().focused, "screen") << "after a click on the canvas";
}

// A key as the tests send it: by KeyboardEvent.code, with a modifier held
// or none, and as the X server names it for WebKit where its driver cannot
// send it.
struct KeyCase {
    const char* name;
    const char* modifier;  // "ControlLeft", "AltLeft" or nullptr
    const char* code;
    KeySym keysym;
};

// The keys that are not the game's: keys of the browser, keys the desktop
// game ignores, the keypad (whose 4 is its left arrow, whose Enter is not the
// main one), and the game's own keys with Ctrl or Alt held. Under the
// drivers none of the three browsers acts on its shortcuts for these
// synthetic keys (checked: F5, Ctrl+R and Ctrl+W reload and close nothing),
// so what is judged is the page's part: it leaves their default alone.
constexpr KeyCase BROWSER_KEYS[] = {
    {"Escape", nullptr, "Escape", XK_Escape},
    {"a letter", nullptr, "KeyA", XK_a},
    {"a digit", nullptr, "Digit1", XK_1},
    {"F1, help", nullptr, "F1", XK_F1},
    {"F5, reload", nullptr, "F5", XK_F5},
    {"F11, full screen", nullptr, "F11", XK_F11},
    {"the keypad's 4", nullptr, "Numpad4", XK_KP_4},
    {"the keypad's Enter", nullptr, "NumpadEnter", XK_KP_Enter},
    {"Ctrl+R, reload", "ControlLeft", "KeyR", XK_r},
    {"Ctrl+W, close the tab", "ControlLeft", "KeyW", XK_w},
    {"Ctrl+Left", "ControlLeft", "ArrowLeft", XK_Left},
    {"Alt+Down", "AltLeft", "ArrowDown", XK_Down},
};
constexpr KeyCase GAME_KEYS[] = {
    {"Up", nullptr, "ArrowUp", XK_Up},       {"Down", nullptr, "ArrowDown", XK_Down},
    {"Left", nullptr, "ArrowLeft", XK_Left}, {"Right", nullptr, "ArrowRight", XK_Right},
    {"Enter", nullptr, "Enter", XK_Return},  {"Space", nullptr, "Space", XK_space},
};

void send(BrowserPage& page, const KeyCase& key) {
    if (key.modifier) {
        page.chord(key.modifier, key.code);
    } else if (std::string_view(key.code) == "NumpadEnter") {
        page.press_on_keyboard(key.code, key.keysym);
    } else {
        page.press(key.code);
    }
}

// The keydowns a key makes: its modifier's first, if any.
std::vector<std::string> codes_of(const KeyCase& key) {
    if (key.modifier) {
        return {key.modifier, key.code};
    }
    return {key.code};
}

std::string listed(const std::vector<SeenKey>& keys) {
    std::string text;
    for (const SeenKey& key : keys) {
        text +=
            "\n  " + key.code + (key.prevented ? " prevented" : " default") + " on " + key.focused;
    }
    return text.empty() ? " none" : text;
}

// The first cell, over the whole screen, where two captures differ.
std::optional<Spot> first_change(const Capture& before, const Capture& after) {
    for (int row = 0; row < ROWS; ++row) {
        for (int column = 0; column < COLUMNS; ++column) {
            const SeenCell a = read_cell(before, column, row);
            const SeenCell b = read_cell(after, column, row);
            if (a.pattern != b.pattern || a.colour != b.colour || a.uniform != b.uniform) {
                return Spot{column, row};
            }
        }
    }
    return std::nullopt;
}

// Only the game's keys are taken from the browser: every other key reaches
// the window with its default untouched, Tab takes the keyboard off the
// canvas, and a click on the canvas gives it back to the game. Judged by a
// listener of the window's that runs after the page's own.
TEST_P(GamePage, KeysNotTheGamesKeepTheirMeaningAndAClickOnTheCanvasGivesTheKeyboardBack) {
    // Once the fill shows, the program runs and listens for keys; the build
    // drops them all, so every key may be sent now.
    ASSERT_TRUE(await("the fill under way", BUILD_TIMEOUT,
                      [](const PageShot& s) { return fresh_fill_prefix(s.capture) >= 2; }));
    page_->watch_keys();
    struct Expected {
        std::string name;
        std::string code;
        bool prevented;
    };
    std::vector<Expected> expected;
    for (const auto& [keys, games] : {std::pair{std::span<const KeyCase>(BROWSER_KEYS), false},
                                      std::pair{std::span<const KeyCase>(GAME_KEYS), true}}) {
        for (const KeyCase& key : keys) {
            send(*page_, key);
            for (const std::string& code : codes_of(key)) {
                // A modifier of its own is no key of the game's either.
                expected.push_back({key.name, code, games && code == key.code});
            }
        }
    }
    // Still the page watched: none of the keys reloaded it or closed it.
    const std::vector<SeenKey> seen = page_->keys_seen();
    ASSERT_EQ(seen.size(), expected.size()) << "keydowns seen:" << listed(seen);
    for (std::size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(seen[i].code, expected[i].code);
        EXPECT_EQ(seen[i].prevented, expected[i].prevented)
            << (expected[i].prevented ? "a game key left to the browser"
                                      : "a key taken from the browser");
        EXPECT_EQ(seen[i].focused, "screen");
    }

    const std::optional<FinishedMaze> maze = wait_for_maze();
    ASSERT_TRUE(maze);
    const Spot start = *maze->craft;
    const std::vector<Spot> goals = border_flowers(maze->field);
    ASSERT_EQ(goals.size(), 1u);
    const std::vector<Spot> path = shortest_path(maze->field, start, goals.front());
    ASSERT_GE(path.size(), 3u);

    ASSERT_NO_FATAL_FAILURE(expect_tab_moves_the_keyboard_on());

    page_->click(320, 240);
    EXPECT_EQ(page_->layout().focused, "screen") << "after a click on the canvas";
    fly(move_between(start, path[1]));
    EXPECT_TRUE(await_craft(path[1], start, "the craft moved off the start after the click"));
    const std::vector<SeenKey> arrow = page_->keys_seen();
    ASSERT_FALSE(arrow.empty());
    EXPECT_TRUE(arrow.back().prevented && arrow.back().focused == "screen")
        << "keydowns seen:" << listed(arrow);
}

// The keys the desktop game ignores in flight are ignored here too: with the
// craft waiting on the start, where the game changes nothing by itself (no
// trail to letter, the status column long settled), none of them changes a
// cell of the screen; an arrow then still flies, once Tab has taken the
// keyboard away and a click beside the canvas has given it back.
TEST_P(GamePage, KeysTheGameIgnoresChangeNothingInFlightAndAnArrowStillFlies) {
    const std::optional<FinishedMaze> maze = wait_for_maze();
    ASSERT_TRUE(maze);
    const Spot start = *maze->craft;
    const std::vector<Spot> goals = border_flowers(maze->field);
    ASSERT_EQ(goals.size(), 1u);
    const std::vector<Spot> path = shortest_path(maze->field, start, goals.front());
    ASSERT_GE(path.size(), 3u);

    const std::optional<PageShot> before = shot(true);
    ASSERT_TRUE(before);
    page_->watch_keys();
    // Enter and Space start a level only under a banner.
    constexpr KeyCase IGNORED[] = {
        {"Escape", nullptr, "Escape", XK_Escape},
        {"a letter", nullptr, "KeyA", XK_a},
        {"a digit", nullptr, "Digit1", XK_1},
        {"F1", nullptr, "F1", XK_F1},
        {"Enter", nullptr, "Enter", XK_Return},
        {"Space", nullptr, "Space", XK_space},
        {"the keypad's 4", nullptr, "Numpad4", XK_KP_4},
        {"the keypad's Enter", nullptr, "NumpadEnter", XK_KP_Enter},
        {"Ctrl+Left", "ControlLeft", "ArrowLeft", XK_Left},
        {"Alt+Down", "AltLeft", "ArrowDown", XK_Down},
    };
    std::vector<std::pair<const char*, std::string>> sent;
    for (const KeyCase& key : IGNORED) {
        send(*page_, key);
        std::this_thread::sleep_for(KEY_PAUSE);
        for (const std::string& code : codes_of(key)) {
            sent.emplace_back(key.name, code);
        }
    }
    // Half a second: 30 ticks, time for any of them to have shown.
    std::this_thread::sleep_for(milliseconds{500});
    const std::optional<PageShot> after = shot(true);
    ASSERT_TRUE(after);
    // Each key reached the canvas, or its changing nothing would say nothing.
    const std::vector<SeenKey> seen = page_->keys_seen();
    ASSERT_EQ(seen.size(), sent.size()) << "keydowns seen:" << listed(seen);
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_TRUE(seen[i].code == sent[i].second && seen[i].focused == "screen")
            << "sent " << sent[i].first << " (" << sent[i].second
            << "); keydowns seen:" << listed(seen);
    }
    const std::optional<Spot> changed = first_change(before->capture, after->capture);
    EXPECT_FALSE(changed) << "keys the game ignores changed " << *changed << "; before "
                          << keep(*before, "before the keys") << "\nafter "
                          << keep(*after, "after the keys");

    // The page is all the game's: after Tab, a click on the margin beside the
    // canvas gives the game the keyboard back, and the arrow flies.
    ASSERT_NO_FATAL_FAILURE(expect_tab_moves_the_keyboard_on());
    page_->click(VIEW_WIDTH - 5, VIEW_HEIGHT - 5);
    EXPECT_EQ(page_->layout().focused, "screen") << "after a click beside the canvas";
    fly(move_between(start, path[1]));
    EXPECT_TRUE(await_craft(path[1], start,
                            "the craft off the start after the ignored keys, Tab and a click "
                            "beside the canvas"));
}

// What one screen showed over a played level: every catalogue icon in its
// colour, and the cells that were none.
// A cell that is no icon counts only when the next capture shows it the
// same: the window's capture may catch a cell while a frame is copied in, half
// one icon and half the next (the page's read of its canvas never does).
struct IconsSeen {
    std::set<SeenIcon> icons;
    int strange = 0;
    std::string first_strange;
    bool blocks = true;
    bool bloomed = false;  // a flower was flown over, so a bloom was due
    std::optional<Capture> last;

    void add(const Capture& capture) {
        blocks = blocks && drawn_in_blocks(capture);
        for (int row = 0; row < ROWS; ++row) {
            for (int column = 0; column < COLUMNS; ++column) {
                const SeenCell cell = read_cell(capture, column, row);
                const std::optional<SeenIcon> icon = catalogue_icon(cell);
                if (icon) {
                    icons.insert(*icon);
                    continue;
                }
                const SeenCell before = last ? read_cell(*last, column, row) : SeenCell{};
                if (last && before.pattern == cell.pattern && before.colour == cell.colour &&
                    before.uniform == cell.uniform && strange++ == 0) {
                    first_strange = testing::PrintToString(Spot{column, row}) + ": " +
                                    describe(capture, "strange cell");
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
};

// A screen to play on, the page's or the window's: its pixels and its keys.
struct Screen {
    std::function<std::optional<Capture>()> capture;
    std::function<void(KeySym)> press;
    std::string name;
};

std::optional<Capture> await_screen(Screen& screen, IconsSeen& seen, const std::string& what,
                                    milliseconds timeout,
                                    const std::function<bool(const Capture&)>& holds) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        std::this_thread::sleep_for(POLL_PAUSE);
        std::optional<Capture> taken = screen.capture();
        if (taken) {
            seen.add(*taken);
            if (holds(*taken)) {
                return taken;
            }
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            ADD_FAILURE() << screen.name << ": no capture showed " << what << " within "
                          << timeout.count() << " ms; "
                          << (taken ? "last " + describe(*taken, screen.name + " " + what)
                                    : "nothing to capture");
            return std::nullopt;
        }
    }
}

// Plays a level to show what it can: the build, the maze, a flower flown over
// to its bloom where one is in reach, then a crash into a wall to GAME OVER.
void play_for_icons(Screen& screen, IconsSeen& seen) {
    std::optional<Capture> shown =
        await_screen(screen, seen, "the finished maze", BUILD_TIMEOUT, [](const Capture& c) {
            const std::optional<FinishedMaze> maze = read_finished_maze(c);
            return maze && maze->craft;
        });
    if (!shown) {
        return;
    }
    const FinishedMaze maze = *read_finished_maze(*shown);
    const std::vector<Spot> goals = border_flowers(maze.field);
    if (goals.size() != 1) {
        ADD_FAILURE() << screen.name << ": " << goals.size() << " flowers in the outer wall";
        return;
    }
    const Spot goal = goals.front();
    Spot at = *maze.craft;
    const auto fly_to = [&](Spot next) {
        screen.press(move_between(at, next).key);
        std::this_thread::sleep_for(KEY_PAUSE);
        at = next;
    };

    // The nearest flower inside the maze with a way on past it.
    const Reach reach(maze.field, at, {goal});
    std::optional<std::pair<Spot, Spot>> flower;
    for (int row = 1; row < ROWS - 1; ++row) {
        for (int column = 1; column < PLAYFIELD_COLUMNS - 1; ++column) {
            const Spot spot{column, row};
            if (!is_flower(maze.field.at(spot)) || reach.moves_to(spot) <= 0 ||
                (flower && reach.moves_to(flower->first) <= reach.moves_to(spot))) {
                continue;
            }
            const std::vector<Spot> way = reach.way_to(spot);
            for (const Move& move : MOVES) {
                const Spot on = after(spot, move);
                if (in_playfield(on) && on != goal && on != way[way.size() - 2] &&
                    is_open(maze.field.at(on)) && std::ranges::find(way, on) == way.end()) {
                    flower = std::pair(spot, on);
                    break;
                }
            }
        }
    }
    if (flower) {
        for (const Spot next : reach.way_to(flower->first) | std::views::drop(1)) {
            fly_to(next);
        }
        fly_to(flower->second);
        seen.bloomed = true;
        shown = await_screen(screen, seen, "the bloom", SHOW_TIMEOUT, [&](const Capture& c) {
            const SeenCell cell = read_cell(c, flower->first);
            return is_craft(read_cell(c, at)) &&
                   std::ranges::any_of(glyphs::BLOOMS, [&](std::uint64_t bloom) {
                       return cell.uniform && cell.pattern == bloom;
                   });
        });
        if (!shown) {
            return;
        }
    }

    // Into a wall, from where the craft is, over open cells only.
    const std::optional<CrashRoute> crash = crash_route(SeenPlayfield(*shown), at, goal, 0);
    if (!crash) {
        ADD_FAILURE() << screen.name << ": no way into a wall from " << at << "; "
                      << describe(*shown, screen.name + " no crash");
        return;
    }
    for (const Spot next : crash->cells | std::views::drop(1)) {
        fly_to(next);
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
// colour of the palette, drawn in 4 x 4 blocks, and every kind of icon a
// level shows appears in both (a bloom wherever a flower was flown over).
TEST_P(GamePage, DrawsTheSameIconsAsTheDesktopWindow) {
    const XvfbServer server;
    const XConnection x(server.display_name());
    GameProcess game(PETALWING_BINARY, server.display_name());
    // The page loaded afresh while the game starts: both builds begin at
    // about the same moment, and neither is over before its first capture
    // however long the other's start and this test's X server took.
    page_->open(site_->root_url() + "index.html", VIEW_WIDTH, VIEW_HEIGHT);
    const std::optional<Window> window = x.wait_for_window(TITLE, WINDOW_TIMEOUT);
    ASSERT_TRUE(window) << "no game window; game stderr: " << game.stderr_text();

    Screen page_screen{[this]() -> std::optional<Capture> {
                           std::optional<PageShot> taken = polled_shot();
                           return taken ? std::optional<Capture>(std::move(taken->capture))
                                        : std::nullopt;
                       },
                       [this](KeySym key) { press(key); }, "page"};
    Screen window_screen{[&]() { return x.capture(*window); },
                         [&](KeySym key) { x.press_key(*window, key); }, "window"};
    IconsSeen on_page;
    IconsSeen in_window;
    std::thread window_play([&]() { play_for_icons(window_screen, in_window); });
    play_for_icons(page_screen, on_page);
    window_play.join();

    for (const auto& [seen, name] :
         {std::pair{&on_page, "page"}, std::pair{&in_window, "window"}}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(seen->strange, 0)
            << "cells that are no icon of the catalogue, first " << seen->first_strange;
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

INSTANTIATE_TEST_SUITE_P(Engines, GamePage,
                         ::testing::Values(Engine::chromium, Engine::firefox, Engine::webkit),
                         [](const ::testing::TestParamInfo<Engine>& engine) {
                             return std::string(engine_name(engine.param));
                         });

// The screens the page is played on, in CSS pixels: a small laptop's window,
// a 1366 x 768 screen, a 1920 x 1080 screen at 150 % less the browser's bars,
// and a window smaller than the canvas. The first has room for the line of
// help under the canvas at every ratio of the table, so each browser has
// seen what the line takes before it meets a viewport with less room.
struct FitViewport {
    int width;
    int height;
};
// The canvas's own pixels: one to each pixel of the game's 640 x 480 picture.
constexpr int CANVAS_WIDTH = COLUMNS * CELL_PIXELS;
constexpr int CANVAS_HEIGHT = ROWS * CELL_PIXELS;
constexpr FitViewport FIT_VIEWPORTS[] = {{800, 600}, {1366, 768}, {1280, 620}, {480, 360}};
// Screen pixels per CSS pixel: Windows' and ChromeOS's usual display
// scalings, and a phone's.
constexpr double FIT_RATIOS[] = {1, 1.25, 1.5, 2, 3};

// How far a browser's own box sums may stray: Chromium places boxes in
// 64ths of a CSS pixel, Firefox in 60ths.
constexpr double BOX_SLACK = 0.05;

// What is wrong with where the page put its canvas and its line of help in
// a viewport of `asked` CSS pixels, at `ratio` screen pixels to one; nothing
// if all is right. `help_room` is the most the line has taken under the
// canvas in this browser so far (0 before it was first shown), kept up to
// date here.
std::optional<std::string> misplaced(const PagePlacement& p, FitViewport asked, double ratio,
                                     double& help_room) {
    std::ostringstream out;
    out << "at " << p.ratio << " screen pixels per CSS pixel in " << p.view_width << " x "
        << p.view_height << ", canvas at (" << p.canvas.left << ", " << p.canvas.top << ") "
        << p.canvas.width << " x " << p.canvas.height << ", page " << p.page_width << " x "
        << p.page_height << ": ";
    const std::string where = out.str();
    if (std::abs(p.ratio - ratio) > 1e-6 || p.view_width != asked.width ||
        p.view_height != asked.height) {
        return where + "not the ratio and viewport asked for";
    }
    if (p.page_width > p.view_width || p.page_height > p.view_height) {
        return where + "the page would scroll";
    }
    const PageBox& c = p.canvas;
    if (c.left < -BOX_SLACK || c.top < -BOX_SLACK || c.right() > p.view_width + BOX_SLACK ||
        c.bottom() > p.view_height + BOX_SLACK) {
        return where + "the canvas is not all inside the viewport";
    }
    // In screen pixels, where a whole scale is whole.
    const auto screen = [&](double css) { return css * p.ratio; };
    const int space_width = static_cast<int>(std::floor(screen(p.view_width) + 1e-6));
    const int space_height = static_cast<int>(std::floor(screen(p.view_height) + 1e-6));
    const int best = std::min(space_width / CANVAS_WIDTH, space_height / CANVAS_HEIGHT);
    const auto near = [](double a, double b, double slack) { return std::abs(a - b) <= slack; };
    const double slack = screen(BOX_SLACK);
    if (best >= 1) {
        if (!near(screen(c.width), best * CANVAS_WIDTH, slack) ||
            !near(screen(c.height), best * CANVAS_HEIGHT, slack)) {
            return where + "not " + std::to_string(best) +
                   " screen pixels per canvas pixel, the most that fit";
        }
        if (!near(screen(c.left), std::round(screen(c.left)), slack) ||
            !near(screen(c.top), std::round(screen(c.top)), slack)) {
            return where + "the canvas's corner is not on a whole screen pixel";
        }
    } else if (!near(c.width * CANVAS_HEIGHT, c.height * CANVAS_WIDTH, CANVAS_WIDTH * BOX_SLACK) ||
               (screen(c.width) < space_width - 1 - slack &&
                screen(c.height) < space_height - 1 - slack)) {
        return where + "not scaled down to fit the viewport, in proportion";
    }
    // Centred: the margins either side a screen pixel apart at most.
    const double right = space_width - screen(c.right());
    const double below = space_height - screen(c.bottom());
    if (!near(screen(c.left), right, 1 + slack) || !near(screen(c.top), below, 1 + slack)) {
        return where + "the canvas is not centred";
    }
    const double room = p.view_height - c.bottom();
    if (p.help) {
        const PageBox& h = *p.help;
        if (h.top < c.bottom() - BOX_SLACK || h.bottom() > p.view_height + BOX_SLACK ||
            h.left < -BOX_SLACK || h.right() > p.view_width + BOX_SLACK) {
            std::ostringstream line;
            line << "the line of help at (" << h.left << ", " << h.top << ") " << h.width << " x "
                 << h.height << " is not under the canvas inside the viewport";
            return where + line.str();
        }
        help_room = std::max(help_room, h.bottom() - c.bottom());
    } else if (help_room == 0 || room >= help_room + BOX_SLACK) {
        std::ostringstream line;
        line << "the line of help is hidden with " << room << " px under the canvas, where "
             << (help_room == 0 ? std::string("this browser never showed it")
                                : "it took " + std::to_string(help_room) + " px");
        return where + line.str();
    }
    return std::nullopt;
}

// The first of the screen's pixels inside the canvas's box that is not the
// canvas pixel it shows, wherever that pixel stood still from `early` to
// `late` (the screenshot was taken between them, and the game changes no
// pixel of the canvas twice in that time, nor back); also how many lit
// canvas pixels were compared.
struct Crispness {
    std::optional<std::string> first_wrong;
    int wrong = 0;
    int lit_compared = 0;
};

Crispness compare_shown(const Capture& shot, int left, int top, int scale, const Capture& early,
                        const Capture& late) {
    Crispness result;
    for (int y = 0; y < CANVAS_HEIGHT; ++y) {
        for (int x = 0; x < CANVAS_WIDTH; ++x) {
            const Rgb pixel = early.pixel(x, y);
            if (pixel != late.pixel(x, y)) {
                continue;
            }
            result.lit_compared += pixel == BLACK ? 0 : 1;
            for (int dy = 0; dy < scale; ++dy) {
                for (int dx = 0; dx < scale; ++dx) {
                    const int sx = left + x * scale + dx;
                    const int sy = top + y * scale + dy;
                    const Rgb seen = shot.pixel(sx, sy);
                    if (seen != pixel && result.wrong++ == 0) {
                        std::ostringstream what;
                        what << "screen pixel (" << sx << ", " << sy << ") shows " << seen
                             << " for canvas pixel (" << x << ", " << y << "), " << pixel;
                        result.first_wrong = what.str();
                    }
                }
            }
        }
    }
    return result;
}

// One browser per engine and ratio, as a screen's density is the browser's
// from its start, playing every viewport of the table in turn on one page
// that lays itself out again each time. Where a whole scale fits, the
// screenshot shows every canvas pixel as a square of whole screen pixels in
// its own colour, nothing smeared or blended, at the place the page reports.
class PageFit : public ::testing::TestWithParam<std::tuple<Engine, double>> {};

TEST_P(PageFit, ShowsTheWholeCanvasAtTheLargestWholeScaleCentredWithItsHelpWhereItFits) {
    const auto [engine, ratio] = GetParam();
    if (engine == Engine::webkit && ratio != std::floor(ratio)) {
        GTEST_SKIP() << "WebKitGTK takes its density from GDK_SCALE, which GTK reads as a whole "
                        "number only";
    }
    std::optional<XvfbServer> xvfb;
    if (engine == Engine::webkit) {
        xvfb.emplace();
    }
    const StaticSite site(PETALWING_SITE_SERVER, PETALWING_SITE_DIR);
    BrowserPage page(engine, PETALWING_BROWSER_DRIVER,
                     xvfb ? std::optional<std::string>(xvfb->display_name()) : std::nullopt,
                     Missing::nothing, ratio);
    page.open(site.root_url() + "index.html", FIT_VIEWPORTS[0].width, FIT_VIEWPORTS[0].height);
    const std::string scratch = kept_path("scratch");

    // Something to judge the pixels by: the status column settled, and the
    // fill's walls beside it.
    const auto deadline = std::chrono::steady_clock::now() + BUILD_TIMEOUT;
    for (;;) {
        std::this_thread::sleep_for(POLL_PAUSE);
        const std::optional<PageShot> taken = page.capture(scratch);
        ASSERT_TRUE(taken) << "no canvas to read";
        if (status_text(taken->capture) == SETTLED_STATUS &&
            fresh_fill_prefix(taken->capture) >= STATUS_SETTLED_TICK) {
            break;
        }
        ASSERT_LT(std::chrono::steady_clock::now(), deadline)
            << "the status column never settled; " << describe(taken->capture, "settling");
    }

    double help_room = 0;
    for (const FitViewport& viewport : FIT_VIEWPORTS) {
        SCOPED_TRACE(testing::Message()
                     << viewport.width << " x " << viewport.height << " CSS pixels at " << ratio);
        if (&viewport != &FIT_VIEWPORTS[0]) {
            page.resize(viewport.width, viewport.height);
        }
        // Laid out again when the page has had the resize: until then it
        // may still show the last viewport's layout.
        PagePlacement placed{};
        std::optional<std::string> wrong;
        const auto laid_out = std::chrono::steady_clock::now() + SHOW_TIMEOUT;
        do {
            std::this_thread::sleep_for(POLL_PAUSE);
            placed = page.placement();
            double room = help_room;
            wrong = misplaced(placed, viewport, ratio, room);
            if (!wrong) {
                help_room = room;
            }
        } while (wrong && std::chrono::steady_clock::now() < laid_out);
        if (wrong) {
            ADD_FAILURE() << *wrong;
            continue;
        }
        const int space_width = static_cast<int>(std::floor(placed.view_width * ratio + 1e-6));
        const int space_height = static_cast<int>(std::floor(placed.view_height * ratio + 1e-6));
        const int scale = std::min(space_width / CANVAS_WIDTH, space_height / CANVAS_HEIGHT);
        if (scale < 1) {
            continue;
        }

        const std::optional<PageShot> early = page.capture(scratch, true);
        const Capture shot = page.screenshot(kept_path("screenshot"));
        const std::optional<PageShot> late = page.capture(scratch, true);
        ASSERT_TRUE(early && late);
        const int left = static_cast<int>(std::lround(placed.canvas.left * ratio));
        const int top = static_cast<int>(std::lround(placed.canvas.top * ratio));
        ASSERT_TRUE(shot.width() >= left + scale * CANVAS_WIDTH &&
                    shot.height() >= top + scale * CANVAS_HEIGHT)
            << "a screenshot of " << shot.width() << " x " << shot.height()
            << " screen pixels does not hold the canvas at (" << left << ", " << top
            << ") at a scale of " << scale;
        const Crispness crisp =
            compare_shown(shot, left, top, scale, early->capture, late->capture);
        EXPECT_GE(crisp.lit_compared, CANVAS_WIDTH * CANVAS_HEIGHT / 100)
            << "too little of the canvas lit and still to judge it; "
            << describe(late->capture, "unjudged");
        if (crisp.wrong > 0) {
            const std::string kept = kept_path("screen " + std::to_string(viewport.width) + 'x' +
                                               std::to_string(viewport.height));
            shot.save_ppm(kept);
            ADD_FAILURE() << crisp.wrong << " screen pixels not the canvas's at a scale of "
                          << scale << " from (" << left << ", " << top << "), first "
                          << *crisp.first_wrong << "; the screenshot in " << kept << ", the "
                          << describe(early->capture, "canvas");
        }
    }

    for (const std::string& line : page.console()) {
        ADD_FAILURE() << "the console got: " << line;
    }
    expect_only_the_sites_files_and_nothing_stored(page, site);
}

INSTANTIATE_TEST_SUITE_P(EnginesAndRatios, PageFit,
                         ::testing::Combine(::testing::Values(Engine::chromium, Engine::firefox,
                                                              Engine::webkit),
                                            ::testing::ValuesIn(FIT_RATIOS)),
                         [](const ::testing::TestParamInfo<std::tuple<Engine, double>>& param) {
                             // "1_25" for 1.25: test names take letters, digits and underscores.
                             std::string ratio = testing::PrintToString(std::get<1>(param.param));
                             std::ranges::replace(ratio, '.', '_');
                             return std::string(engine_name(std::get<0>(param.param))) + "_at_" +
                                    ratio;
                         });

// The page in a browser that cannot run the game, for want of WebAssembly or
// of a canvas to draw on.
class PageWithout : public ::testing::TestWithParam<std::tuple<Engine, Missing>> {};

TEST_P(PageWithout, ShowsOneLineNamingWhatIsMissingInPlaceOfTheCanvas) {
    const auto [engine, missing] = GetParam();
    if (engine == Engine::webkit && missing == Missing::canvas) {
        GTEST_SKIP() << "WebKit has no switch for its canvas, and its driver runs no script "
                        "before the page's own to take it away";
    }
    std::optional<XvfbServer> xvfb;
    if (engine == Engine::webkit) {
        xvfb.emplace();
    }
    const StaticSite site(PETALWING_SITE_SERVER, PETALWING_SITE_DIR);
    BrowserPage page(engine, PETALWING_BROWSER_DRIVER,
                     xvfb ? std::optional<std::string>(xvfb->display_name()) : std::nullopt,
                     missing);
    page.open(site.root_url() + "index.html", VIEW_WIDTH, VIEW_HEIGHT);
    // Time for anything the page might still do once loaded.
    std::this_thread::sleep_for(milliseconds{500});

    const std::vector<ShownElement> shown = page.shown();
    std::string listing;
    for (const ShownElement& element : shown) {
        listing += "\n  <" + element.tag + " id=" + element.id + "> in " +
                   std::to_string(element.lines) + " lines: " + element.text;
    }
    ASSERT_EQ(shown.size(), 1u) << "the page shows:" << listing;
    const ShownElement& line = shown.front();
    EXPECT_EQ(line.tag, "p") << listing;
    EXPECT_EQ(line.lines, 1) << listing;
    EXPECT_NE(line.text.find(missing == Missing::webassembly ? "WebAssembly" : "canvas"),
              std::string::npos)
        << listing;

    const std::vector<std::string> console = page.console();
    if (engine == Engine::webkit) {
        // WebKit's console is watched only from the load on (driver.mjs),
        // after the page has written its line: there the line may go unseen,
        // but nothing may follow it.
        EXPECT_TRUE(console.empty() ||
                    (console.size() == 1 && console.front().find(line.text) != std::string::npos))
            << "the console got " << console.size() << " lines, first: " << console.front();
    } else {
        EXPECT_EQ(console, std::vector<std::string>{"error " + line.text});
    }
    expect_only_the_sites_files_and_nothing_stored(page, site);
}

INSTANTIATE_TEST_SUITE_P(
    Engines, PageWithout,
    ::testing::Combine(::testing::Values(Engine::chromium, Engine::firefox, Engine::webkit),
                       ::testing::Values(Missing::webassembly, Missing::canvas)),
    [](const ::testing::TestParamInfo<std::tuple<Engine, Missing>>& param) {
        return std::string(engine_name(std::get<0>(param.param))) + '_' +
               missing_name(std::get<1>(param.param));
    });

}  // namespace
