// The keys on the page: a held arrow repeats its move and no game key
// scrolls the page, keys not the game's keep their meaning for the browser,
// and the keys the game ignores in flight change nothing on the screen.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "browser_page.hpp"
#include "level_play.hpp"
#include "page_suite.hpp"
#include "routes.hpp"
#include "screen_cells.hpp"

namespace page_tests {
namespace {

// The held-key test's viewport: smaller than the picture at the old
// browser's scale, where a page that did not fit the canvas to its window
// would scroll.
constexpr int SMALL_VIEW_WIDTH = 480;
constexpr int SMALL_VIEW_HEIGHT = 360;

TEST_P(GamePage, HeldArrowRepeatsItsMoveAndTheGameKeysNeverScrollThePage) {
    open_page(SMALL_VIEW_WIDTH, SMALL_VIEW_HEIGHT);
    const std::optional<ReadyLevel> level = wait_for_level(screen());
    ASSERT_TRUE(level);
    const FinishedMaze& maze = level->maze;
    const Spot start = *maze.craft;
    const std::vector<Spot>& path = level->path;

    // Into the room inside the start; from there, a way two cells straight on
    // that stays off the border: every such room has one, since the rooms
    // hang together and the start and the goal lead nowhere else.
    const Spot room = path[1];
    fly(screen(), move_between(start, room));
    ASSERT_TRUE(await_craft(screen(), room, start, "the craft in the room inside the start"));
    const Move* straight = nullptr;
    for (const Move& move : MOVES) {
        const Spot gap = after(room, move);
        const Spot beyond = after(gap, move);
        if (in_playfield(beyond) && !on_border(gap) && is_open(maze.field.at(gap)) &&
            is_open(maze.field.at(beyond))) {
            straight = &move;
            break;
        }
    }
    ASSERT_NE(straight, nullptr) << "no way on from the room on " << room;
    const Spot gap = after(room, *straight);
    const Spot beyond = after(gap, *straight);

    // One press and one repeat: two moves.
    hold(straight->key, 1);
    const std::optional<Capture> moved =
        await_craft(screen(), beyond, gap,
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
    // shrunk to fit: there is nothing to scroll to either, and a scroll they
    // set off anyway would glide: the page is judged once it has come to rest.
    press(XK_space);
    const std::optional<ScrollReading> rest = settled_scroll();
    ASSERT_TRUE(rest);
    EXPECT_EQ(rest->x, 0);
    EXPECT_EQ(rest->y, 0);
    const PageLayout layout = page_->layout();
    EXPECT_LE(layout.page_height, layout.window_height);
    EXPECT_LE(layout.page_width, layout.window_width);
    EXPECT_EQ(layout.scroll_x, 0);
    EXPECT_EQ(layout.scroll_y, 0);
    EXPECT_EQ(layout.focused, "screen");
}

// A key as the tests send it: by KeyboardEvent.code, with a modifier held
// or none, and as the X server names it for WebKit where its driver cannot
// send it; whether it is one of the game's keys, and whether the game
// ignores it in flight, with the craft waiting on its start.
struct KeyCase {
    const char* name;
    const char* modifier;  // "ControlLeft", "AltLeft" or nullptr
    const char* code;
    KeySym keysym;
    bool games;
    bool ignored_in_flight;
};

// Every key the tests send. Not the game's: keys of the browser, keys the
// desktop game ignores, the keypad (whose 4 is its left arrow, whose Enter
// is not the main one), and the game's own keys with Ctrl or Alt held.
// Under the drivers none of the three browsers acts on its shortcuts for
// these synthetic keys (checked: F5, Ctrl+R and Ctrl+W reload and close
// nothing), so what is judged is the page's part: it leaves their default
// alone. Then the game's own, of which Enter and Space start a level only
// under a banner. F5, F11, Ctrl+R and Ctrl+W are not sent in flight.
constexpr KeyCase KEYS[] = {
    {"Escape", nullptr, "Escape", XK_Escape, false, true},
    {"a letter", nullptr, "KeyA", XK_a, false, true},
    {"a digit", nullptr, "Digit1", XK_1, false, true},
    {"F1, help", nullptr, "F1", XK_F1, false, true},
    {"F5, reload", nullptr, "F5", XK_F5, false, false},
    {"F11, full screen", nullptr, "F11", XK_F11, false, false},
    {"the keypad's 4", nullptr, "Numpad4", XK_KP_4, false, true},
    {"the keypad's Enter", nullptr, "NumpadEnter", XK_KP_Enter, false, true},
    {"Ctrl+R, reload", "ControlLeft", "KeyR", XK_r, false, false},
    {"Ctrl+W, close the tab", "ControlLeft", "KeyW", XK_w, false, false},
    {"Ctrl+Left", "ControlLeft", "ArrowLeft", XK_Left, false, true},
    {"Alt+Down", "AltLeft", "ArrowDown", XK_Down, false, true},
    {"Up", nullptr, "ArrowUp", XK_Up, true, false},
    {"Down", nullptr, "ArrowDown", XK_Down, true, false},
    {"Left", nullptr, "ArrowLeft", XK_Left, true, false},
    {"Right", nullptr, "ArrowRight", XK_Right, true, false},
    {"Enter", nullptr, "Enter", XK_Return, true, true},
    {"Space", nullptr, "Space", XK_space, true, true},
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
    for (const KeyCase& key : KEYS) {
        send(*page_, key);
        for (const std::string& code : codes_of(key)) {
            // A modifier of its own is no key of the game's either.
            expected.push_back({key.name, code, key.games && code == key.code});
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

    const std::optional<ReadyLevel> level = wait_for_level(screen());
    ASSERT_TRUE(level);
    const Spot start = *level->maze.craft;
    const std::vector<Spot>& path = level->path;

    ASSERT_NO_FATAL_FAILURE(expect_tab_moves_the_keyboard_on());

    page_->click(320, 240);
    EXPECT_EQ(page_->layout().focused, "screen") << "after a click on the canvas";
    fly(screen(), move_between(start, path[1]));
    EXPECT_TRUE(
        await_craft(screen(), path[1], start, "the craft moved off the start after the click"));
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
    const std::optional<ReadyLevel> level = wait_for_level(screen());
    ASSERT_TRUE(level);
    const Spot start = *level->maze.craft;
    const std::vector<Spot>& path = level->path;

    const std::optional<PageShot> before = shot(true);
    ASSERT_TRUE(before);
    page_->watch_keys();
    std::vector<std::pair<const char*, std::string>> sent;
    for (const KeyCase& key : KEYS) {
        if (!key.ignored_in_flight) {
            continue;
        }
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
    const std::optional<Spot> changed = first_changed_cell(before->capture, after->capture);
    EXPECT_FALSE(changed) << "keys the game ignores changed " << *changed << "; before "
                          << keep(*before, "before the keys") << "\nafter "
                          << keep(*after, "after the keys");

    // The page is all the game's: after Tab, a click on the margin beside the
    // canvas gives the game the keyboard back, and the arrow flies.
    ASSERT_NO_FATAL_FAILURE(expect_tab_moves_the_keyboard_on());
    page_->click(VIEW_WIDTH - 5, VIEW_HEIGHT - 5);
    EXPECT_EQ(page_->layout().focused, "screen") << "after a click beside the canvas";
    fly(screen(), move_between(start, path[1]));
    EXPECT_TRUE(await_craft(screen(), path[1], start,
                            "the craft off the start after the ignored keys, Tab and a click "
                            "beside the canvas"));
}

}  // namespace
}  // namespace page_tests
