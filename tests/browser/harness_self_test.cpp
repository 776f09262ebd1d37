// The browser harness's own checks: a browser that cannot start has its own
// reason in the failure, and every kind of connection planted in a page
// shows among what the page asked for, so that the suite's check of strays
// is seen to catch what it must.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "browser_page.hpp"
#include "page_suite.hpp"
#include "xvfb_server.hpp"

namespace page_tests {
namespace {

// A browser that cannot start, such as Chromium without a usable sandbox,
// says why on its own stderr and ends; that line must reach the test's
// failure. A script that does the same stands in for the engine's browser.
// Chromium and Firefox only: WebKitWebDriver waits for a MiniBrowser that
// has ended until the test's deadline, though its line is then shown too.
class BrowserThatCannotStart : public ::testing::TestWithParam<Engine> {};

TEST_P(BrowserThatCannotStart, ItsOwnReasonIsInTheFailure) {
    const Engine engine = GetParam();
    const TemporaryFolder folder("pwr-broken-browser-");
    const std::filesystem::path script = folder / "browser";
    // Its own words, so that nothing else can have written them.
    const std::string reason =
        "the stand-in browser of test process " + std::to_string(getpid()) + " cannot start here";
    {
        std::ofstream out(script);
        out << "#!/bin/sh\necho '" << reason << "' >&2\nexit 3\n";
    }
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    // The driver reads it from the environment it inherits; this test
    // process runs this one case only.
    ASSERT_EQ(setenv("PWR_BROWSER_EXECUTABLE", script.c_str(), 1), 0);
    std::string failure;
    try {
        // No page is ever asked for, so the proxy is never reached.
        const BrowserPage page(engine, PETALWING_BROWSER_DRIVER, "127.0.0.1:1", std::nullopt);
    } catch (const std::exception& error) {
        failure = error.what();
    }
    unsetenv("PWR_BROWSER_EXECUTABLE");
    ASSERT_FALSE(failure.empty()) << "the driver started with a browser that cannot start";
    EXPECT_NE(failure.find(reason), std::string::npos) << failure;
}

INSTANTIATE_TEST_SUITE_P(Engines, BrowserThatCannotStart,
                         ::testing::Values(Engine::chromium, Engine::firefox), engine_test_name);

// The check of what the page asked for, shown to see what it must: one
// browser plays a copy of the page with one connection of a kind planted in
// it (plants.js) for each kind in turn, each aimed at a trap of its own, and
// each connection must show among the strays seen from outside the browser,
// through the proxy or at its trap, whatever the browser's own account says.
class PlantedPage : public ::testing::TestWithParam<Engine> {};

TEST_P(PlantedPage, EveryKindOfConnectionShowsAmongWhatThePageAskedFor) {
    struct Plant {
        const char* kind = nullptr;
        bool in_firefox = true;
        bool in_webkit = true;
    };
    // Where an engine makes no connection of a kind at all, nothing of it
    // reaches the proxy or its trap, and there is nothing to see: WebKitGTK
    // does not prefetch, and neither Firefox nor WebKit here opened any
    // connection for WebRTC. A <link rel=preconnect> is left out for the
    // same reason: through a proxy, Chromium and Firefox open nothing for
    // it, and WebKit a connection to the proxy that names no address.
    static constexpr std::array<Plant, 18> PLANTS{{
        {"fetch"},
        {"xhr"},
        {"websocket"},
        {"eventsource"},
        {"beacon"},
        {"image"},
        {"script"},
        {"stylesheet"},
        {"css-url"},
        {"css-import"},
        {"font"},
        {"prefetch", true, false},
        {"preload"},
        {"iframe"},
        {"media"},
        {"worker"},
        {"webrtc", false, false},
        {"site-query"},
    }};
    const Engine engine = GetParam();
    std::vector<const char*> plants;
    for (const Plant& plant : PLANTS) {
        if ((engine != Engine::firefox || plant.in_firefox) &&
            (engine != Engine::webkit || plant.in_webkit)) {
            plants.push_back(plant.kind);
        }
    }
    const std::optional<XvfbServer> xvfb = xvfb_for(engine);
    // Beside the captures, for a look at the page that failed.
    const StaticSite site(PETALWING_SITE_SERVER,
                          planted_site(std::filesystem::path(PETALWING_CAPTURE_DIR) /
                                           (std::string("planted-site-") + engine_name(engine)),
                                       PETALWING_PLANTS_SCRIPT),
                          static_cast<int>(plants.size()));
    BrowserPage page(engine, PETALWING_BROWSER_DRIVER, site.proxy(), display_of(xvfb));
    for (std::size_t i = 0; i < plants.size(); ++i) {
        const std::string trap = std::to_string(site.traps()[i]);
        page.open(site.root_url() + "index.html?plant=" + plants[i] + "&to=127.0.0.1:" + trap,
                  VIEW_WIDTH, VIEW_HEIGHT);
        // Through the proxy the trap is named as its address; at the trap,
        // by its port.
        // The planted page's own address names the trap in its query, and
        // is a stray of its own (a query on a file of the site).
        const auto names_trap = [&](const Stray& stray) {
            if (stray.what.find("index.html?plant=") != std::string::npos) {
                return false;
            }
            return stray.what.find("127.0.0.1:" + trap) != std::string::npos ||
                   stray.what.find("port " + trap + ' ') != std::string::npos;
        };
        std::vector<Stray> found;
        poll_until(SHOW_TIMEOUT, milliseconds{50}, [&] {
            found = strays(page, site);
            return std::ranges::any_of(found,
                                       [&](const Stray& s) { return s.outside && names_trap(s); });
        });
        std::string seen_outside;
        std::string seen_inside;
        for (const Stray& stray : found) {
            if (names_trap(stray)) {
                (stray.outside ? seen_outside : seen_inside) += "\n  " + stray.what;
            }
        }
        EXPECT_FALSE(seen_outside.empty())
            << "the planted " << plants[i] << " to port " << trap
            << " was not seen from outside within " << SHOW_TIMEOUT.count() << " ms;"
            << (seen_inside.empty() ? " nor by the browser" : " the browser saw:" + seen_inside);
        std::printf("%s, planted %s:%s\n  %s\n", engine_name(engine), plants[i],
                    seen_outside.empty() ? " not seen from outside" : seen_outside.c_str(),
                    seen_inside.empty() ? "the browser's own account: nothing"
                                        : ("the browser's own account:" + seen_inside).c_str());
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, PlantedPage, ::testing::ValuesIn(ENGINES), engine_test_name);

}  // namespace
}  // namespace page_tests
