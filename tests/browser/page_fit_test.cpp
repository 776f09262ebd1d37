// How the page fits its canvas to the window: the largest whole scale that
// fits, centred, with the line of help under it where there is room, every
// block crisp on the screen and the picture kept whole over a resize, at
// every density; and WebKitGTK's zoom keeping every block square.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include "browser_page.hpp"
#include "level_play.hpp"
#include "page_suite.hpp"
#include "rules/game_display.hpp"
#include "screen_cells.hpp"
#include "xvfb_server.hpp"

namespace page_tests {
namespace {

// The screens the page is played on, in CSS pixels unless said: first a
// window with room for the line of help under the picture at every ratio of
// the table, so that each browser has seen what the line takes before it
// meets a viewport with less room; a small laptop's window, a 1920 x 1080
// screen at 100 % less the browser's bars, a 1366 x 768 screen, a 1920 x
// 1080 screen at 150 % less the bars, a small window; then players' common
// set-ups maximised: a 1920 x 1080 screen at 100, 125 and 150 %, a 1366 x
// 768 laptop, a 1440 x 900 screen at 200 %; and windows of 480 x 360 and
// 200 x 150 screen pixels, whatever the density.
struct FitViewport {
    int width;
    int height;
    bool in_screen_pixels = false;

    // The viewport in CSS pixels at `ratio` screen pixels to one.
    FitViewport in_css(double ratio) const {
        if (!in_screen_pixels) {
            return *this;
        }
        return {static_cast<int>(std::floor(width / ratio + 1e-6)),
                static_cast<int>(std::floor(height / ratio + 1e-6))};
    }
};
static_assert(PICTURE_WIDTH == COLUMNS * CELL_PIXELS && PICTURE_HEIGHT == ROWS * CELL_PIXELS,
              "the captures read the game's whole picture");
constexpr FitViewport FIT_VIEWPORTS[] = {
    {800, 700}, {800, 600},       {1920, 970},     {1366, 768}, {1280, 620},
    {480, 360}, {1920, 945},      {1536, 756},     {1280, 630}, {1366, 630},
    {720, 450}, {480, 360, true}, {200, 150, true}};
// Screen pixels per CSS pixel: Windows' and ChromeOS's usual display
// scalings, and a phone's.
constexpr double FIT_RATIOS[] = {1, 1.25, 1.5, 2, 3};

// How many times a screenshot is compared with the canvas around it before
// the canvas counts as not shown crisp.
constexpr int CRISP_ATTEMPTS = 3;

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
    // In screen pixels, where a whole scale is whole: the rule the page's
    // fitPicture (src/web/index.html.in) keeps, reckoned here from what the
    // page reports of itself.
    const auto screen = [&](double css) { return css * p.ratio; };
    const int space_width = static_cast<int>(std::floor(screen(p.view_width) + 1e-6));
    const int space_height = static_cast<int>(std::floor(screen(p.view_height) + 1e-6));
    const int best = std::min(space_width / BLOCKS_WIDTH, space_height / BLOCKS_HEIGHT);
    const auto near = [](double a, double b, double slack) { return std::abs(a - b) <= slack; };
    const double slack = screen(BOX_SLACK);
    if (best >= 1) {
        if (!near(screen(c.width), best * BLOCKS_WIDTH, slack) ||
            !near(screen(c.height), best * BLOCKS_HEIGHT, slack)) {
            return where + "not " + std::to_string(best) +
                   " screen pixels per block, the most that fit";
        }
        if (!near(screen(c.left), std::round(screen(c.left)), slack) ||
            !near(screen(c.top), std::round(screen(c.top)), slack)) {
            return where + "the canvas's corner is not on a whole screen pixel";
        }
    } else if (!near(c.width * BLOCKS_HEIGHT, c.height * BLOCKS_WIDTH, BLOCKS_WIDTH * BOX_SLACK) ||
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
// colour of the block it shows, wherever that block stood still from `early`
// to `late` (the screenshot was taken between them, and the game changes no
// block of the picture twice in that time, nor back); also how many lit
// blocks were compared. Each block is `scale` x `scale` screen pixels.
struct Crispness {
    std::optional<std::string> first_wrong;
    int wrong = 0;
    int lit_compared = 0;
};

// With `give_up_at`, the count stops there: enough to tell that the
// picture is not at that place.
Crispness compare_shown(const Capture& shot, int left, int top, int scale, const Capture& early,
                        const Capture& late, int give_up_at = std::numeric_limits<int>::max()) {
    Crispness result;
    for (int by = 0; by < BLOCKS_HEIGHT && result.wrong < give_up_at; ++by) {
        for (int bx = 0; bx < BLOCKS_WIDTH && result.wrong < give_up_at; ++bx) {
            const Rgb colour = early.pixel(bx * PICTURE_BLOCK, by * PICTURE_BLOCK);
            if (colour != late.pixel(bx * PICTURE_BLOCK, by * PICTURE_BLOCK)) {
                continue;
            }
            result.lit_compared += colour == BLACK ? 0 : 1;
            for (int dy = 0; dy < scale; ++dy) {
                for (int dx = 0; dx < scale; ++dx) {
                    const int sx = left + bx * scale + dx;
                    const int sy = top + by * scale + dy;
                    const Rgb seen = shot.pixel(sx, sy);
                    if (seen != colour && result.wrong++ == 0) {
                        std::ostringstream what;
                        what << "screen pixel (" << sx << ", " << sy << ") shows " << seen
                             << " for block (" << bx << ", " << by << "), " << colour;
                        result.first_wrong = what.str();
                    }
                }
            }
        }
    }
    return result;
}

static_assert(std::string_view(SETTLED_STATUS).size() == ROWS,
              "the settled status column names every row's glyph");

// The cells the game has shown that it never changes again in a level
// played without a key, as it first showed them: the status column's
// settled glyphs (only play changes them), the pillars once the fill has
// painted them (the builder never touches them again), and every cell once
// the maze stands finished with the craft waiting on its start. However many
// ticks lie between two reads of the canvas, each of them must show these
// cells as they were: a canvas given a new size, which the browser blanks,
// must get back the whole frame the page held, not just what the game
// changes next. Kept as the game drew them, never as a later read shows
// them, so that a canvas that lost some is judged again by the game's own
// frame after every resize.
class CellsLeftAlone {
public:
    // Takes up the cells of `seen` that the game leaves alone from now on,
    // where not taken up already. `seen` holds every pixel of the picture.
    void take(const Capture& seen) {
        const std::optional<FinishedMaze> maze = read_finished_maze(seen);
        const bool waiting = maze && maze->craft;
        for (int row = 0; row < ROWS; ++row) {
            for (int column = 0; column < COLUMNS; ++column) {
                const Spot spot{column, row};
                const SeenCell cell = read_cell(seen, spot);
                const bool still =
                    waiting ||
                    (column == STATUS_X ? shown_char(cell, YELLOW, CYAN) ==
                                              SETTLED_STATUS[static_cast<std::size_t>(row)]
                                        : in_playfield(spot) && is_pillar(spot) && is_wall(cell));
                if (still && !kept(spot)) {
                    cells_[index(spot)] = cell_pixels(seen, spot);
                }
            }
        }
    }

    // How many cells are taken up.
    int count() const {
        return static_cast<int>(
            std::ranges::count_if(cells_, [](const auto& c) { return c.has_value(); }));
    }

    // The cells taken up that `now` shows otherwise, pixel for pixel: how
    // many, and the first of them described; nothing if all are as kept.
    std::optional<std::string> lost_in(const Capture& now) const {
        int lost = 0;
        std::string first;
        for (int row = 0; row < ROWS; ++row) {
            for (int column = 0; column < COLUMNS; ++column) {
                const Spot spot{column, row};
                if (!kept(spot) || *cells_[index(spot)] == cell_pixels(now, spot)) {
                    continue;
                }
                if (lost++ == 0) {
                    std::ostringstream what;
                    what << spot << " showed " << told(*cells_[index(spot)]) << ", now "
                         << told(cell_pixels(now, spot));
                    first = what.str();
                }
            }
        }
        if (lost == 0) {
            return std::nullopt;
        }
        return std::to_string(lost) + " of the " + std::to_string(count()) +
               " cells that the game leaves alone are not as it drew them, first " + first;
    }

private:
    using Pixels = std::vector<Rgb>;

    static std::size_t index(Spot spot) {
        return static_cast<std::size_t>(spot.row) * COLUMNS + static_cast<std::size_t>(spot.column);
    }
    bool kept(Spot spot) const { return cells_[index(spot)].has_value(); }

    static Pixels cell_pixels(const Capture& capture, Spot spot) {
        Pixels pixels;
        pixels.reserve(std::size_t{CELL_PIXELS} * CELL_PIXELS);
        for (int y = 0; y < CELL_PIXELS; ++y) {
            for (int x = 0; x < CELL_PIXELS; ++x) {
                pixels.push_back(
                    capture.pixel(spot.column * CELL_PIXELS + x, spot.row * CELL_PIXELS + y));
            }
        }
        return pixels;
    }

    // A cell's pixels as the icon they make, by the screen reader.
    static std::string told(const Pixels& pixels) {
        const SeenCell cell = read_cell(Capture(CELL_PIXELS, CELL_PIXELS, pixels), 0, 0);
        const std::optional<SeenIcon> icon = catalogue_icon(cell);
        std::ostringstream out;
        out << (icon ? icon_kind(icon->index) : "no icon of the game's") << " in " << cell.colour;
        return out.str();
    }

    std::array<std::optional<Pixels>, std::size_t{COLUMNS} * ROWS> cells_;
};

// Something to judge a page's pixels by: the status column settled, and the
// fill's walls beside it.
void await_something_to_judge(BrowserPage& page, const std::string& scratch) {
    std::optional<PageShot> taken;
    const bool judged = poll_until(BUILD_TIMEOUT, POLL_PAUSE, [&] {
        taken = page.capture(scratch);
        return !taken || (status_text(taken->capture) == SETTLED_STATUS &&
                          fresh_fill_prefix(taken->capture) >= STATUS_SETTLED_TICK);
    });
    ASSERT_TRUE(taken) << "no canvas to read";
    ASSERT_TRUE(judged) << "the status column never settled; "
                        << keep_capture(taken->capture, "settling");
}

// One browser per engine and ratio, as a screen's density is the browser's
// from its start, playing every viewport of the table in turn on one page
// that lays itself out again each time. After each resize the canvas shows
// again all it showed before that the game has left alone since, whether
// or not the scale changed. Where a whole scale fits, the screenshot shows
// every picture pixel as a square of whole screen pixels in its own colour,
// nothing smeared or blended, at the place the page reports.
class PageFit : public ::testing::TestWithParam<std::tuple<Engine, double>> {};

TEST_P(PageFit, ShowsTheWholeCanvasAtTheLargestWholeScaleCentredWithItsHelpWhereItFits) {
    const auto [engine, ratio] = GetParam();
    if (engine == Engine::webkit && ratio != std::floor(ratio)) {
        GTEST_SKIP() << "WebKitGTK takes its density from GDK_SCALE, which GTK reads as a whole "
                        "number only";
    }
    const std::optional<XvfbServer> xvfb = xvfb_for(engine);
    const StaticSite site(PETALWING_SITE_SERVER, PETALWING_SITE_DIR);
    BrowserPage page(engine, PETALWING_BROWSER_DRIVER, site.proxy(), display_of(xvfb),
                     Missing::nothing, ratio);
    page.open(site.root_url() + "index.html", FIT_VIEWPORTS[0].width, FIT_VIEWPORTS[0].height);
    const std::string scratch = capture_path("scratch");

    ASSERT_NO_FATAL_FAILURE(await_something_to_judge(page, scratch));

    double help_room = 0;
    // Taken up from every read of the whole canvas (the last of a viewport's
    // just before the next resize), so that each resize is judged by all the
    // game had drawn before it.
    CellsLeftAlone left_alone;
    for (const FitViewport& asked : FIT_VIEWPORTS) {
        const FitViewport viewport = asked.in_css(ratio);
        SCOPED_TRACE(testing::Message()
                     << viewport.width << " x " << viewport.height << " CSS pixels at " << ratio);
        const bool resized = &asked != &FIT_VIEWPORTS[0];
        if (resized) {
            if (const std::optional<std::string> unreachable =
                    page.resize(viewport.width, viewport.height)) {
                // MiniBrowser's bar of buttons keeps its window wider than
                // the narrowest windows of the table; every other engine
                // takes every size.
                EXPECT_EQ(engine, Engine::webkit) << *unreachable;
                std::printf("%s at %g: %d x %d CSS pixels not played: %s\n", engine_name(engine),
                            ratio, viewport.width, viewport.height, unreachable->c_str());
                continue;
            }
        }
        // Laid out again when the page has had the resize: until then it
        // may still show the last viewport's layout.
        PagePlacement placed{};
        std::optional<std::string> wrong;
        std::this_thread::sleep_for(POLL_PAUSE);
        poll_until(SHOW_TIMEOUT, POLL_PAUSE, [&] {
            placed = page.placement();
            double room = help_room;
            wrong = misplaced(placed, viewport, ratio, room);
            if (!wrong) {
                help_room = room;
            }
            return !wrong;
        });
        if (wrong) {
            ADD_FAILURE() << *wrong;
            continue;
        }

        // Laid out, the page has given the canvas its new size if the scale
        // changed, and put its frame back at once: the first read after it
        // shows every cell that the game leaves alone as the game drew it.
        std::optional<PageShot> early = page.capture(scratch, true);
        ASSERT_TRUE(early) << "no canvas to read";
        if (resized) {
            // The table starts once the status column has settled: its
            // cells at least are taken up.
            EXPECT_GE(left_alone.count(), ROWS)
                << "too little that the game leaves alone to judge the "
                   "canvas by";
            if (const std::optional<std::string> lost = left_alone.lost_in(early->capture)) {
                ADD_FAILURE() << "after the resize, " << *lost << "; the "
                              << keep_capture(early->capture, "canvas after resize to " +
                                                                  std::to_string(viewport.width) +
                                                                  'x' +
                                                                  std::to_string(viewport.height));
            }
        }
        left_alone.take(early->capture);
        const int space_width = static_cast<int>(std::floor(placed.view_width * ratio + 1e-6));
        const int space_height = static_cast<int>(std::floor(placed.view_height * ratio + 1e-6));
        const int scale = std::min(space_width / BLOCKS_WIDTH, space_height / BLOCKS_HEIGHT);
        if (scale < 1) {
            continue;
        }

        // A screenshot is the browser's picture of the page at some moment
        // between the two captures, which a browser under load may take its
        // time over; a canvas that is not shown crisp fails every try.
        const int left = static_cast<int>(std::lround(placed.canvas.left * ratio));
        const int top = static_cast<int>(std::lround(placed.canvas.top * ratio));
        std::optional<std::string> unsharp;
        for (int attempt = 1; attempt <= CRISP_ATTEMPTS; ++attempt) {
            if (attempt > 1) {
                early = page.capture(scratch, true);
            }
            const Capture shot = page.screenshot(capture_path("screenshot"));
            const std::optional<PageShot> late = page.capture(scratch, true);
            ASSERT_TRUE(early && late);
            left_alone.take(late->capture);
            ASSERT_TRUE(shot.width() >= left + scale * BLOCKS_WIDTH &&
                        shot.height() >= top + scale * BLOCKS_HEIGHT)
                << "a screenshot of " << shot.width() << " x " << shot.height()
                << " screen pixels does not hold the canvas at (" << left << ", " << top
                << ") at a scale of " << scale;
            const Crispness crisp =
                compare_shown(shot, left, top, scale, early->capture, late->capture);
            EXPECT_GE(crisp.lit_compared, BLOCKS_WIDTH * BLOCKS_HEIGHT / 100)
                << "too little of the canvas lit and still to judge it; "
                << keep_capture(late->capture, "unjudged");
            if (crisp.wrong == 0) {
                unsharp.reset();
                break;
            }
            if (!unsharp) {
                const std::string kept = capture_path("screen " + std::to_string(viewport.width) +
                                                      'x' + std::to_string(viewport.height));
                shot.save_ppm(kept);
                std::ostringstream what;
                what << crisp.wrong << " screen pixels not the picture's at " << scale
                     << " screen pixels per block"
                     << " from (" << left << ", " << top << "), first " << *crisp.first_wrong
                     << "; the screenshot in " << kept << ", the "
                     << keep_capture(early->capture, "canvas before") << "; the "
                     << keep_capture(late->capture, "canvas after");
                unsharp = what.str();
            }
        }
        if (unsharp) {
            ADD_FAILURE() << "in each of " << CRISP_ATTEMPTS << " tries; the first: " << *unsharp;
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

// WebKitGTK zoomed in by its keys, a step of 1.2 at a time: its viewport
// shrinks in CSS pixels, but its window and so its screen pixels stay, and
// the picture with them: every block still a square of the same number of
// screen pixels, read off the X server's own screen. WebKitGTK 2.50 leaves
// the zoom out of devicePixelRatio, where a page that trusted it would show
// its blocks 4 and 5 screen pixels wide by turns; 2.54 folds it in.
TEST(PageZoom, WebKitZoomedInKeepsEveryBlockASquareOfItsScreenPixels) {
    constexpr FitViewport WINDOW{800, 700};
    constexpr int SCALE = std::min(WINDOW.width / BLOCKS_WIDTH, WINDOW.height / BLOCKS_HEIGHT);
    // Where the viewport may stand on the screen: below MiniBrowser's bar
    // of buttons, the window at the screen's top left.
    constexpr int FURTHEST_LEFT = 40;
    constexpr int FURTHEST_DOWN = 250;
    const XvfbServer xvfb;
    const StaticSite site(PETALWING_SITE_SERVER, PETALWING_SITE_DIR);
    BrowserPage page(Engine::webkit, PETALWING_BROWSER_DRIVER, site.proxy(), xvfb.display_name());
    page.open(site.root_url() + "index.html", WINDOW.width, WINDOW.height);
    const std::string scratch = capture_path("scratch");
    ASSERT_NO_FATAL_FAILURE(await_something_to_judge(page, scratch));
    double zoom = 1;
    for (int step = 1; step <= 2; ++step) {
        zoom *= 1.2;
        SCOPED_TRACE(testing::Message() << "zoomed to " << zoom);
        const double before = page.placement().view_width;
        page.zoom_in();
        // Laid out again once the viewport has shrunk by the step.
        PagePlacement placed{};
        poll_until(SHOW_TIMEOUT, POLL_PAUSE, [&] {
            placed = page.placement();
            return placed.view_width <= before / 1.1;
        });
        ASSERT_NEAR(placed.view_width, WINDOW.width / zoom, 1.5)
            << "the viewport did not shrink by the zoom";
        // The picture somewhere on the screen, each block a square of SCALE
        // screen pixels; taken again as the fit table does, should the
        // screen lag behind the canvas.
        std::optional<std::string> unsharp = "not tried";
        for (int attempt = 1; attempt <= CRISP_ATTEMPTS && unsharp; ++attempt) {
            const std::optional<PageShot> early = page.capture(scratch, true);
            const Capture screen = page.display_screenshot();
            const std::optional<PageShot> late = page.capture(scratch, true);
            ASSERT_TRUE(early && late);
            for (int top = 0; top <= FURTHEST_DOWN && unsharp; ++top) {
                for (int left = 0; left <= FURTHEST_LEFT && unsharp; ++left) {
                    if (left + SCALE * BLOCKS_WIDTH <= screen.width() &&
                        top + SCALE * BLOCKS_HEIGHT <= screen.height() &&
                        compare_shown(screen, left, top, SCALE, early->capture, late->capture, 1)
                                .wrong == 0) {
                        unsharp.reset();
                    }
                }
            }
            if (unsharp) {
                const std::string kept = capture_path("screen zoomed " + std::to_string(step));
                screen.save_ppm(kept);
                unsharp = "the X server's screen, in " + kept + ", holds the picture nowhere at " +
                          std::to_string(SCALE) + " screen pixels a block; the " +
                          keep_capture(late->capture, "canvas zoomed");
            }
        }
        if (unsharp) {
            ADD_FAILURE() << "in each of " << CRISP_ATTEMPTS << " tries: " << *unsharp;
        }
    }
    for (const std::string& line : page.console()) {
        ADD_FAILURE() << "the console got: " << line;
    }
    expect_only_the_sites_files_and_nothing_stored(page, site);
}

}  // namespace
}  // namespace page_tests
