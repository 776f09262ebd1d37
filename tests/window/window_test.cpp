// The game binary as a player's desktop sees it: its window, its pixels, the
// keys it is given, the close button, its exit status and its stderr.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "game_process.hpp"
#include "rules/glyphs.hpp"
#include "running_game.hpp"
#include "screen_cells.hpp"
#include "x_connection.hpp"
#include "xvfb_server.hpp"

namespace {

// Where the first pixel that is not `colour` is, for a failure message.
std::string first_pixel_other_than(const Capture& capture, Rgb colour) {
    for (int y = 0; y < capture.height(); ++y) {
        for (int x = 0; x < capture.width(); ++x) {
            if (capture.pixel(x, y) != colour) {
                std::ostringstream out;
                out << "pixel " << x << ", " << y << " is " << capture.pixel(x, y);
                return out.str();
            }
        }
    }
    return "none";
}

TEST_F(RunningGame, WindowIsTitledPetalWingRunnerAnd640By480) {
    EXPECT_EQ(x_.size(*window_), SCREEN_SIZE);
    const std::vector<std::string> titles = x_.titles(*window_);
    EXPECT_FALSE(titles.empty());
    for (const std::string& title : titles) {
        EXPECT_EQ(title, TITLE);
    }
}

// Whether any pixel of a 32 x 32 cell is lit.
bool cell_lit(const Capture& capture, int column, int row) {
    for (int y = row * 32; y < row * 32 + 32; ++y) {
        for (int x = column * 32; x < column * 32 + 32; ++x) {
            if (capture.pixel(x, y) != BLACK) {
                return true;
            }
        }
    }
    return false;
}

// The status column's rows, bottom first, as they light up from the all-blank
// grid: each row that is not to stay blank takes one tick to get its glyph in
// black, unlit, and then climbs one colour a tick to its own (letters to 3,
// digits to 6), the next row starting after it. The tick, counted from the
// first, from which each row shows lit; 0 for the row that stays blank.
std::array<int, 15> status_lit_from() {
    constexpr int BLANK_ROW = 7;
    constexpr std::array<bool, 15> LETTER = {true, true, false, false, false, false, false, false,
                                             true, true, false, false, false, false, false};
    std::array<int, 15> lit_from{};
    int ticks = 0;
    for (int row = 14; row >= 0; --row) {
        if (row == BLANK_ROW) {
            continue;
        }
        const auto at = static_cast<std::size_t>(row);
        lit_from[at] = ticks + 2;
        ticks += 1 + (LETTER[at] ? 3 : 6);
    }
    return lit_from;
}

TEST_F(RunningGame, FirstFramesAreBlackButForTheFirstTicksOfTheBuild) {
    // The first frame, drawn before the first tick, is all black; from then on
    // each tick lights the next cell of the maze's row-by-row fill (columns
    // 0 .. 18) and takes the status column one step further from its bottom
    // row. A capture taken as the window shows cannot hit that first frame
    // exactly, however soon it comes, so it is judged by the ticks it shows:
    // the fill's lit cells count them, and the status column must show just
    // as many. Only the fill's 285 ticks count so, before the carving.
    constexpr int PLAYFIELD_COLUMNS = 19;
    constexpr int STATUS_COLUMN = 19;
    constexpr int ROWS = 15;
    constexpr int FILL_TICKS = PLAYFIELD_COLUMNS * ROWS;
    const std::optional<Capture> shot = x_.capture(*window_);
    ASSERT_TRUE(shot) << x_.describe_windows();
    ASSERT_EQ((WindowSize{shot->width(), shot->height()}), SCREEN_SIZE);

    int filled = 0;  // the lit prefix of the fill order: the ticks shown
    bool past_prefix = false;
    bool stray = false;
    for (int row = 0; row < ROWS; ++row) {
        for (int column = 0; column < PLAYFIELD_COLUMNS; ++column) {
            const bool lit = cell_lit(*shot, column, row);
            stray = stray || (lit && past_prefix);
            past_prefix = past_prefix || !lit;
            filled += lit && !past_prefix ? 1 : 0;
        }
    }
    const std::array<int, 15> lit_from = status_lit_from();
    std::string status_seen;
    std::string status_due;
    for (int row = ROWS - 1; row >= 0; --row) {
        const int from = lit_from[static_cast<std::size_t>(row)];
        status_seen += cell_lit(*shot, STATUS_COLUMN, row) ? '#' : '.';
        status_due += from > 0 && from <= filled ? '#' : '.';
    }
    const std::string problem =
        stray                  ? "fill cells lit out of order"
        : filled >= FILL_TICKS ? "the whole fill shown at the first look, past the ticks it counts"
        : status_seen != status_due
            ? "the status column, bottom row first, lit as " + status_seen + " after the fill's " +
                  std::to_string(filled) + " ticks, where the same ticks light " + status_due
            : "";
    if (!problem.empty()) {
        const std::string path = capture_path("first");
        shot->save_ppm(path);
        FAIL() << problem << ", the first lit pixel: " << first_pixel_other_than(*shot, BLACK)
               << "; saved as " << path;
    }
}

// The window's icon as eight rows of the craft pattern's pixels: '#' where
// a whole block is opaque white, '.' where it is opaque black, '?' where it
// is anything else or mixed.
std::vector<std::string> icon_blocks(const WindowIconImage& image) {
    constexpr std::uint32_t OPAQUE_WHITE = 0xffffffff;
    constexpr std::uint32_t OPAQUE_BLACK = 0xff000000;
    const int block = image.width / 8;
    std::vector<std::string> rows;
    for (int by = 0; by < 8; ++by) {
        std::string row;
        for (int bx = 0; bx < 8; ++bx) {
            const auto at = [&](int x, int y) {
                return image
                    .argb[static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
                          static_cast<std::size_t>(x)];
            };
            const std::uint32_t first = at(bx * block, by * block);
            bool uniform = true;
            for (int y = by * block; y < by * block + block; ++y) {
                for (int x = bx * block; x < bx * block + block; ++x) {
                    uniform = uniform && at(x, y) == first;
                }
            }
            row += !uniform ? '?' : first == OPAQUE_WHITE ? '#' : first == OPAQUE_BLACK ? '.' : '?';
        }
        rows.push_back(row);
    }
    return rows;
}

TEST_F(RunningGame, WindowIconIsTheCraftAt16And32And64Pixels) {
    // The game sets the icon just after its window opens, and Allegro hands
    // the sizes to the server one request at a time, so the property may be
    // seen with only some of them for a moment: wait for all of them.
    constexpr std::array<int, 3> WANTED_SIZES = {16, 32, 64};
    const auto has_all_sizes = [&](const std::vector<WindowIconImage>& images) {
        return std::ranges::all_of(WANTED_SIZES, [&](int size) {
            return std::ranges::any_of(
                images, [&](const WindowIconImage& image) { return image.width == size; });
        });
    };
    std::optional<std::vector<WindowIconImage>> icon;
    poll_until(WINDOW_TIMEOUT, Milliseconds{10},
               [&] { return (icon = x_.window_icon(*window_)) && has_all_sizes(*icon); });
    ASSERT_TRUE(icon) << "the window has no _NET_WM_ICON within " << WINDOW_TIMEOUT.count()
                      << " ms";

    const std::vector<std::string> craft = pattern_rows(glyphs::CRAFT);
    std::vector<int> sizes;
    for (const WindowIconImage& image : *icon) {
        SCOPED_TRACE(std::to_string(image.width) + " x " + std::to_string(image.height));
        sizes.push_back(image.width);
        ASSERT_EQ(image.width, image.height) << "not square";
        ASSERT_EQ(image.width % 8, 0) << "the craft's pixels cannot all be whole blocks";
        EXPECT_EQ(icon_blocks(image), craft);
    }
    for (const int size : WANTED_SIZES) {
        EXPECT_NE(std::find(sizes.begin(), sizes.end(), size), sizes.end())
            << "no " << size << " x " << size << " image";
    }
    expect_clean_close();
}

TEST_F(RunningGame, CloseRequestEndsItWithStatusZeroAndSilently) {
    ASSERT_NO_FATAL_FAILURE(settle());
    expect_clean_close();
}

TEST_F(RunningGame, KeysDoNotQuit) {
    struct Case {
        const char* name;
        KeySym key;
    };
    const Case cases[] = {
        {"Escape", XK_Escape}, {"Q", XK_q},       {"Return", XK_Return},
        {"Space", XK_space},   {"Left", XK_Left}, {"Up", XK_Up},
    };
    // A game that quits on some key takes it within a few frames.
    constexpr Milliseconds AFTER_KEY{150};
    constexpr Milliseconds AFTER_ALL{1000};

    ASSERT_NO_FATAL_FAILURE(settle());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        x_.press_key(*window_, c.key);
        const std::optional<ProcessEnd> end = game_.wait_exit(AFTER_KEY);
        ASSERT_FALSE(end) << "the game ended, " << *end << "; stderr: " << game_.stderr_text();
    }
    const std::optional<ProcessEnd> end = game_.wait_exit(AFTER_ALL);
    ASSERT_FALSE(end) << "the game ended, " << *end << "; stderr: " << game_.stderr_text();
    EXPECT_EQ(x_.find_window(TITLE), window_) << x_.describe_windows();
    EXPECT_TRUE(x_.is_viewable(*window_));
    expect_clean_close();
}

TEST(NoDisplay, ExitsWithStatusOneAndSaysWhyWithoutAWindow) {
    struct Case {
        const char* name = nullptr;
        std::optional<std::string> display;
    };
    const Case cases[] = {
        {"DISPLAY unset", std::nullopt},
        {"DISPLAY names a display no server answers", ":250"},
    };
    // A window from the game could only land on this server: any window
    // created here while the game runs is a failure, however short-lived.
    const XvfbServer server;
    const XConnection x(server.display_name());
    x.watch_new_windows();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.display) {
            ASSERT_THROW(XConnection{*c.display}, std::runtime_error)
                << "an X server answers at " << *c.display;
        }
        GameProcess game(PETALWING_BINARY, c.display);
        const std::optional<ProcessEnd> end = game.wait_exit(FAILURE_TIMEOUT);
        ASSERT_TRUE(end) << "still running " << FAILURE_TIMEOUT.count()
                         << " ms after starting without a display";
        EXPECT_EQ(*end, ProcessEnd::exited_with(1));

        const std::string message = game.stderr_text();
        EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
        EXPECT_TRUE(message.ends_with('\n')) << message;
        EXPECT_NE(message.find("al_create_display"), std::string::npos) << message;
        EXPECT_TRUE(std::regex_search(message, std::regex(R"([\w./-]+\.cpp:\d+:\d+)")))
            << "no file.cpp:LINE:COLUMN in: " << message;

        const std::vector<Window> created = x.new_windows();
        EXPECT_TRUE(created.empty()) << created.size() << " window(s) created on "
                                     << server.display_name() << "; " << x.describe_windows();
    }
}

}  // namespace
