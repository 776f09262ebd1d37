// The page reached otherwise than served as itself: opened from a copy of
// the site on disk, in the tests' browser context and in the browser's own,
// and served as the frame of another site's page, scrolled out of view and
// back.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "browser_page.hpp"
#include "level_play.hpp"
#include "page_suite.hpp"
#include "screen_cells.hpp"

namespace page_tests {
namespace {

// The page opened from disk, as a player opens the downloaded site's
// index.html: from a copy of the site in a folder of its own, as a file: URL,
// in the browser context the case names.
struct DiskCase {
    Engine engine;
    BrowserContext context;
};

std::ostream& operator<<(std::ostream& out, const DiskCase& disk) {
    return out << disk.engine << " in context " << context_name(disk.context);
}

std::string disk_test_name(const ::testing::TestParamInfo<DiskCase>& disk) {
    return engine_name(disk.param.engine);
}

class PageFromDisk : public PlayedPage, public ::testing::WithParamInterface<DiskCase> {
protected:
    Engine engine() const override { return GetParam().engine; }
    void SetUp() override {
        open_page(VIEW_WIDTH, VIEW_HEIGHT, Reached::from_disk, GetParam().context);
    }
};

// It plays as served: through a level to WELL DONE and its score, and on to
// the next build; asking for nothing outside the copy's folder, with nothing
// on the console (judged at the end).
TEST_P(PageFromDisk, PlaysALevelToWellDoneAndTheNextBuild) {
    const std::optional<FinishedMaze> maze = wait_for_maze(screen());
    ASSERT_TRUE(maze);
    const std::optional<Flight> flight = fly_to_goal(screen(), *maze);
    ASSERT_TRUE(flight);
    ASSERT_TRUE(await("a score of " + std::to_string(flight->flowers), SHOW_TIMEOUT,
                      [&](const PageShot& s) {
                          return status_text(s.capture) == status_with(flight->flowers, 0);
                      }));
    ASSERT_NO_FATAL_FAILURE(expect_next_build_after(screen(), XK_Return, " WELL DONE "));
    // No service worker there, and no cache: a file: page can keep none,
    // and the page asks for none.
    const std::string worker = page_->worker();
    EXPECT_TRUE(worker.starts_with("none") || worker == "- uncontrolled - settled") << worker;
}

INSTANTIATE_TEST_SUITE_P(Engines, PageFromDisk,
                         ::testing::Values(DiskCase{Engine::chromium, BrowserContext::apart},
                                           DiskCase{Engine::firefox, BrowserContext::apart},
                                           DiskCase{Engine::webkit, BrowserContext::apart}),
                         disk_test_name);
// A player opens it in the browser's own profile, which Chromium treats
// otherwise than the tests' context of their own: there it fetches the
// page's app manifest, for one, which a file: page may not. WebKit's
// session has no other context than its default, the one above.
INSTANTIATE_TEST_SUITE_P(
    DefaultContext, PageFromDisk,
    ::testing::Values(DiskCase{Engine::chromium, BrowserContext::browser_default},
                      DiskCase{Engine::firefox, BrowserContext::browser_default}),
    disk_test_name);

// The page served as the frame of another site's page (FramingPage), read
// and judged inside the frame.
class PageInAFrame : public GamePage {
protected:
    void SetUp() override { open_page(VIEW_WIDTH, VIEW_HEIGHT, Reached::in_a_frame); }
};

// The framing page scrolled until the frame is far out of its window, and
// back. Meanwhile the frame's page still counts as shown; Chromium runs no
// frames for it, Firefox slows them: either way the game holds, and goes on
// where it stopped with none of the time away, as a hidden page does.
TEST_P(PageInAFrame, OutOfViewHoldsAndGoesOnWithoutABurst) {
    const std::optional<PageShot> shown =
        await("the fill under way", BUILD_TIMEOUT,
              [](const PageShot& s) { return fresh_fill_prefix(s.capture) >= 20; });
    ASSERT_TRUE(shown);
    // Early enough that the fill still runs when the test is done.
    ASSERT_LT(fresh_fill_prefix(shown->capture), 100) << keep(*shown, "late");
    const auto [away_x, away_y] = page_->scroll_top_to(0, 2 * VIEW_HEIGHT);
    ASSERT_EQ(away_y, 2 * VIEW_HEIGHT) << "the framing page did not scroll";
    // The page learns of it by the next frame or so; from then on the fill
    // stands: the same in captures half a second apart, which at 60 steps a
    // second would be 30 cells apart.
    std::optional<PageShot> before;
    const std::optional<PageShot> stopped =
        await("the fill held out of view", SHOW_TIMEOUT, [&](const PageShot& s) {
            if (!before || fresh_fill_prefix(s.capture) != fresh_fill_prefix(before->capture)) {
                before = s;
                return false;
            }
            return s.now - before->now >= 500;
        });
    ASSERT_TRUE(stopped);
    const int away_painted = fresh_fill_prefix(stopped->capture);
    std::this_thread::sleep_for(milliseconds{3000});
    const std::optional<PageShot> held = shot();
    ASSERT_TRUE(held);
    EXPECT_EQ(fresh_fill_prefix(held->capture), away_painted)
        << "steps ran out of view; " << keep(*held, "out of view");

    const auto scrolling = std::chrono::steady_clock::now();
    const auto [back_x, back_y] = page_->scroll_top_to(0, 0);
    ASSERT_EQ(back_y, 0) << "the framing page did not scroll back";
    // No burst: the first capture to show the fill gone on shows no more
    // steps than the time since the scroll back allows (and a tick's
    // slack), where the time away's would be 60 more at least. The first
    // frame back may come after a capture or two.
    milliseconds back_for{0};
    const std::optional<PageShot> back =
        await("the fill going on in view", SHOW_TIMEOUT, [&](const PageShot& s) {
            back_for = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() -
                                                                scrolling);
            return fresh_fill_prefix(s.capture) > away_painted;
        });
    ASSERT_TRUE(back);
    expect_going_on_without_a_burst(away_painted, *back, back_for, "back in view");
}

INSTANTIATE_TEST_SUITE_P(Engines, PageInAFrame, ::testing::ValuesIn(ENGINES), engine_test_name);

}  // namespace
}  // namespace page_tests
