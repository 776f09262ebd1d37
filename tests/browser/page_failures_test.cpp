// The page in a browser that cannot run the game, without WebAssembly or
// without a canvas: one line in place of the canvas naming what is missing,
// and nothing else asked for or stored.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "browser_page.hpp"
#include "page_suite.hpp"
#include "xvfb_server.hpp"

namespace page_tests {
namespace {

// The page in a browser that cannot run the game, for want of WebAssembly or
// of a canvas to draw on.
class PageWithout : public ::testing::TestWithParam<std::tuple<Engine, Missing>> {};

TEST_P(PageWithout, ShowsOneLineNamingWhatIsMissingInPlaceOfTheCanvas) {
    const auto [engine, missing] = GetParam();
    if (engine == Engine::webkit && missing == Missing::canvas) {
        GTEST_SKIP() << "WebKit has no switch for its canvas, and its driver runs no script "
                        "before the page's own to take it away";
    }
    const std::optional<XvfbServer> xvfb = xvfb_for(engine);
    const StaticSite site(PETALWING_SITE_SERVER, PETALWING_SITE_DIR);
    BrowserPage page(engine, PETALWING_BROWSER_DRIVER, site.proxy(), display_of(xvfb), missing);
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

INSTANTIATE_TEST_SUITE_P(Engines, PageWithout,
                         ::testing::Combine(::testing::ValuesIn(ENGINES),
                                            ::testing::Values(Missing::webassembly,
                                                              Missing::canvas)),
                         [](const ::testing::TestParamInfo<std::tuple<Engine, Missing>>& param) {
                             return std::string(engine_name(std::get<0>(param.param))) + '_' +
                                    missing_name(std::get<1>(param.param));
                         });

}  // namespace
}  // namespace page_tests
