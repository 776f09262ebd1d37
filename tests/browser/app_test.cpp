// The page as an installed app: after one visit it plays with the server
// gone, a new build is taken whole however a host uploads it, a broken
// script is reported rather than reloaded for ever, and Chromium finds the
// app installable with the craft for every icon.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "browser_page.hpp"
#include "child_process.hpp"
#include "level_play.hpp"
#include "page_suite.hpp"
#include "rules/icons.hpp"
#include "screen_cells.hpp"

namespace page_tests {
namespace {

// Runs `program` with `arguments` to its end, bounded by BUILD_TIMEOUT, and
// gives what it printed; a failure if it fails.
std::string run_to_end(const std::string& program, const std::vector<std::string>& arguments) {
    const int log_fd = child_process::make_log_file("tool-output");
    const child_process::Spawned tool =
        // node's own options in the test's environment could change what the tool does.
        child_process::spawn(program, arguments,
                             child_process::environment_with("NODE_OPTIONS", std::nullopt),
                             {.stdout_fd = log_fd, .stderr_fd = log_fd});
    const bool ended = child_process::ended_within(tool.pidfd, BUILD_TIMEOUT);
    const std::optional<int> status =
        child_process::stop(tool.pid, tool.pidfd, SIGKILL, STOP_TIMEOUT);
    std::string output = child_process::read_whole(log_fd);
    close(log_fd);
    if (!ended || !status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
        child_process::fail(arguments.at(1) + (ended ? " failed" : " did not end") + ": " + output);
    }
    return output;
}

// A copy of the site in `folder` as another build of it would be, its page
// and its script marked with `mark`: by the site's own sealing, through
// other_build.mjs. `icon`, "NAME=SOURCE", gives the icon NAME the picture of
// the site's icon SOURCE. Gives the new build's cache name.
std::string other_build(const std::filesystem::path& folder, const std::string& mark,
                        const std::string& icon = "") {
    const std::string node = child_process::find_on_path("node", "install nodejs");
    std::vector<std::string> arguments{
        node, PETALWING_OTHER_BUILD,    PETALWING_SITE_DIR, folder.string(),
        mark, PETALWING_WORKER_TEMPLATE};
    if (!icon.empty()) {
        arguments.push_back(icon);
    }
    std::string output = run_to_end(node, arguments);
    while (!output.empty() && (output.back() == '\n' || output.back() == ' ')) {
        output.pop_back();
    }
    return output;
}

// The file `file` uploaded into the folder `to` as a host takes it: whole at
// once (a new file renamed over the old), so that the server never sends
// half a file, and dated later than the file it replaces. A host's dates
// are whole seconds, and a browser may ask for a file "if modified since"
// the date it was last given (Chromium does for its worker's script, and
// sends no ETag): an upload in the same second as the last, which the tests
// make and no real host does, would look unchanged to it.
void upload(const std::filesystem::path& file, const std::filesystem::path& to) {
    namespace fs = std::filesystem;
    const fs::path target = to / file.filename();
    const fs::path next = to / (file.filename().string() + ".next");
    fs::copy_file(file, next, fs::copy_options::overwrite_existing);
    if (fs::exists(target)) {
        const auto later = fs::last_write_time(target) + std::chrono::seconds{1};
        if (fs::last_write_time(next) < later) {
            fs::last_write_time(next, later);
        }
    }
    fs::rename(next, target);
}

// Every file of `from` uploaded into `to`, as a host takes a new build.
void lay_over(const std::filesystem::path& from, const std::filesystem::path& to) {
    for (const std::filesystem::directory_entry& entry :
         std::filesystem::directory_iterator(from)) {
        upload(entry.path(), to);
    }
}

// The worker's state says it is active, with exactly `caches`.
bool active_with(const std::string& state, const std::string& caches) {
    std::istringstream words(state);
    std::string active;
    std::string control;
    std::string names;
    words >> active >> control >> names;
    return active == "activated" && names == caches;
}

// The page as an installed app: its service worker keeps the site, so that
// after one visit it plays with no server at all, and a new build is taken
// whole. Each case serves a copy of the site of its own, as a host would.
class AppSite : public PlayedPage {
protected:
    std::filesystem::path folder(const std::string& what) const {
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string("app-") + test->name() + '-' + what;
        for (char& c : name) {
            c = c == '/' || c == ' ' ? '_' : c;
        }
        return std::filesystem::path(PETALWING_CAPTURE_DIR) / name;
    }

    // How the host serves the site: the tests' own server unless the case
    // names a host.
    virtual Hosting hosting() const { return Hosting::test_server; }

    // A folder served as a host's, first holding the build in `from`.
    std::filesystem::path hosted(const std::string& from) const {
        std::filesystem::path site = folder("site");
        std::filesystem::remove_all(site);
        std::filesystem::create_directories(site);
        lay_over(folder(from), site);
        return site;
    }

    // Serves `site` as the case's host and opens its page in a new browser,
    // which trusts the site's certificate over https.
    void serve(const std::filesystem::path& site) {
        site_.emplace(PETALWING_SITE_SERVER, site.string(), 0, "", hosting());
        open_page(VIEW_WIDTH, VIEW_HEIGHT);
    }

    // The page loaded again in the same browser, as a player's reload: at
    // the page's own name, or at the folder's (the installed app's start).
    void load_again(const std::string& page = "index.html") {
        page_->open(site_->root_url() + page, VIEW_WIDTH, VIEW_HEIGHT);
    }

    // The worker's state once `holds` is true of it, within SHOW_TIMEOUT;
    // otherwise a failure naming `what` and nothing.
    std::optional<std::string> await_worker(const std::string& what,
                                            const std::function<bool(const std::string&)>& holds) {
        std::string state;
        if (!poll_until(SHOW_TIMEOUT, milliseconds{50}, [&] {
                state = page_->worker();
                return holds(state);
            })) {
            ADD_FAILURE() << "the service worker did not show " << what << " within "
                          << SHOW_TIMEOUT.count() << " ms; last: " << state
                          << "; the server was asked for:" << served();
            return std::nullopt;
        }
        return state;
    }

    // Everything the server was asked for and answered, one line each, for
    // a failure to show how far the worker got.
    std::string served() const {
        std::string lines;
        for (const ServedRequest& request : site_->requests()) {
            lines += "\n  " + request.method + ' ' + request.target + ' ' + request.status;
        }
        return lines;
    }

    // Whether the browser offers the page workers at all; WebKitGTK's
    // MiniBrowser may not, which the page must take in its stride.
    bool offers_workers() { return !page_->worker().starts_with("none"); }

    // `site` served and its page opened, and its worker active with `cache`:
    // the app installed by one visit. False if the test ends here: skipped
    // where the browser offers the page no worker, failed where it never
    // took the build.
    bool installed(const std::filesystem::path& site, const std::string& cache) {
        serve(site);
        if (!offers_workers()) {
            // GTEST_SKIP returns from a function of no value: this one's.
            [&] {
                GTEST_SKIP() << engine_name(engine()) << " offers the page no service worker ("
                             << page_->worker() << "); the page plays served all the same";
            }();
            return false;
        }
        return await_worker("its cache " + cache,
                            [&](const std::string& state) { return active_with(state, cache); })
            .has_value();
    }

    // The first level flown to its goal: the maze built, every move made,
    // WELL DONE shown.
    void fly_to_well_done() {
        const std::optional<FinishedMaze> maze = wait_for_maze(screen());
        ASSERT_TRUE(maze);
        ASSERT_TRUE(fly_to_goal(screen(), *maze));
    }

    // The page as loaded now judged as a player finds it: the game running
    // for a couple of seconds of its steps, no failure shown in its place,
    // and its page and its script of one build. Gives that build's mark, or
    // nothing after a failure.
    std::optional<std::string> running_build(const std::string& load) {
        SCOPED_TRACE(load);
        const std::optional<PageShot> running = await(
            "the game running for two seconds", SHOW_TIMEOUT,
            [](const PageShot& s) { return fresh_fill_prefix(s.capture) >= 2 * STEPS_PER_SECOND; });
        for (const ShownElement& element : page_->shown()) {
            EXPECT_NE(element.id, "failure") << load << " shows: " << element.text;
        }
        const std::string marks = page_->build_marks();
        std::string build = marks.substr(0, marks.find(' '));
        // A player's pause ends once the look for a new build that this load
        // began is over, whichever way it went: on a busy machine the new
        // build's files take a while to fetch and check.
        await_worker("no new build being installed",
                     [](const std::string& state) { return state.ends_with(" settled"); });
        if (!running || marks != build + ' ' + build || build == "-") {
            ADD_FAILURE() << load << ": the page and the script of one test build, not " << marks;
            return std::nullopt;
        }
        return build;
    }
};

// The hosts the app is tried on: the tests' own server, which lets nothing
// be kept; a host that lets browsers keep each file ten minutes and answers
// "not modified" to a file they kept, as GitHub Pages and S3 do; the same
// over https, as every published site is.
constexpr std::array<Hosting, 3> HOSTINGS{Hosting::test_server, Hosting::host, Hosting::https_host};

// "chromium", and for a host "chromium_on_a_host", "chromium_over_https".
std::string hosted_name(Engine engine, Hosting hosting) {
    std::string name = engine_name(engine);
    switch (hosting) {
        case Hosting::test_server:
            break;
        case Hosting::host:
            name += "_on_a_host";
            break;
        case Hosting::https_host:
            name += "_over_https";
            break;
    }
    return name;
}

class AppPage : public AppSite, public ::testing::WithParamInterface<std::tuple<Engine, Hosting>> {
protected:
    Engine engine() const override { return std::get<0>(GetParam()); }
    Hosting hosting() const override { return std::get<1>(GetParam()); }
};

// Installed once, the app opens with the server gone at the address its
// manifest starts it at (the folder's own) and at its page's name.
TEST_P(AppPage, AfterOneVisitPlaysToWellDoneWithTheServerGone) {
    const std::string cache = other_build(folder("build"), "A");
    if (!installed(hosted("build"), cache)) {
        return;
    }
    if (hosting() == Hosting::https_host) {
        // Over https, through a tunnel to the site's secure port, the page
        // asked for by its path inside it.
        const std::vector<ServedRequest> served = site_->requests();
        const std::string tunnel = secure_tunnel(*site_);
        EXPECT_TRUE(std::ranges::any_of(served,
                                        [&](const ServedRequest& request) {
                                            return request.method == "CONNECT" &&
                                                   request.target == tunnel &&
                                                   request.status == "200";
                                        }))
            << "no tunnel to " << tunnel;
        EXPECT_TRUE(std::ranges::any_of(served, [](const ServedRequest& request) {
            return request.method == "GET" && request.target == "/index.html";
        })) << "the page was not served by its path";
    }
    // No request is answered from here on: the port is closed.
    site_->stop();
    load_again("");
    EXPECT_EQ(running_build("the app's start, ./"), "A");
    load_again();
    EXPECT_EQ(page_->build_marks(), "A A");
    ASSERT_NO_FATAL_FAILURE(fly_to_well_done());
    EXPECT_TRUE(active_with(page_->worker(), cache)) << page_->worker();
}

TEST_P(AppPage, ANewBuildIsTakenWholeByTheSecondLoadAndTheOldCacheGoes) {
    const std::string old_cache = other_build(folder("old"), "A");
    const std::string new_cache = other_build(folder("new"), "B");
    ASSERT_NE(old_cache, new_cache);
    const std::filesystem::path site = hosted("old");
    if (!installed(site, old_cache)) {
        return;
    }
    EXPECT_EQ(page_->build_marks(), "A A");

    lay_over(folder("new"), site);
    // The first load after the update may still be the old build's, but it
    // is one build, page and script alike, and the game runs.
    load_again();
    const std::string first = page_->build_marks();
    EXPECT_TRUE(first == "A A" || first == "B B") << "page and script: " << first;
    ASSERT_TRUE(wait_for_maze(screen()));
    ASSERT_TRUE(await_worker("the new build's cache alone", [&](const std::string& state) {
        return active_with(state, new_cache);
    }));
    load_again();
    EXPECT_EQ(page_->build_marks(), "B B");
    ASSERT_TRUE(wait_for_maze(screen()));
}

// A build that differs from the last in one icon alone is a new build to
// the worker: another cache, and the new icon reaches the installed app.
TEST_P(AppPage, ABuildThatChangesOneIconReachesTheInstalledApp) {
    const std::string old_cache = other_build(folder("old"), "A");
    const std::string new_cache = other_build(folder("new"), "A", "icon-16.png=icon-64.png");
    EXPECT_NE(old_cache, new_cache) << "two builds that differ in an icon share a cache name";
    const std::filesystem::path site = hosted("old");
    if (!installed(site, old_cache)) {
        return;
    }
    // Taken by the second load after the update at the latest, as any build.
    lay_over(folder("new"), site);
    for (int load = 1; load <= 2 && !active_with(page_->worker(), new_cache); ++load) {
        load_again();
        running_build("load " + std::to_string(load) + " after the update");
    }
    ASSERT_TRUE(active_with(page_->worker(), new_cache))
        << "the new build not taken in two loads: " << page_->worker()
        << "; the server was asked for:" << served();
    site_->stop();
    load_again();
    EXPECT_EQ(running_build("offline after the update"), "A");
    const Capture icon = page_->image(site_->root_url() + "icon-16.png", capture_path("icon"));
    EXPECT_EQ(icon.width(), 64) << "the installed app still has the old icon";
}

// A page whose script is never the one its digest names (a host serving a
// broken upload, no worker to fall back on) loads once more, as a host midway
// through an upload may be whole a moment later, and then says it could not
// load the script: never a page reloading for ever.
TEST_P(AppPage, AScriptThatNeverMatchesItsDigestIsLoadedOnceMoreThenReported) {
    other_build(folder("build"), "A");
    const std::filesystem::path site = hosted("build");
    std::ofstream(site / "petalwingrunner.js", std::ios::app) << "\n// another build's\n";
    serve(site);
    const auto failure_shown = [&] {
        const std::vector<ShownElement> shown = page_->shown();
        return std::ranges::any_of(shown, [](const ShownElement& element) {
            return element.id == "failure" &&
                   element.text == "PetalWingRunner could not load petalwingrunner.js.";
        });
    };
    ASSERT_TRUE(poll_until(SHOW_TIMEOUT, POLL_PAUSE, failure_shown))
        << "no failure line within " << SHOW_TIMEOUT.count() << " ms";
    // Shown by a page that loaded itself again: one that went on reloading
    // would never show the line, one that never reloaded made no retry.
    EXPECT_EQ(page_->navigation(), "reload");
    // The browser's own word on the script, and the page's one line.
    const std::vector<std::string> console = page_->console();
    // WebKit's account of the console starts only once the driver has the
    // loaded page, after the line was written.
    std::string all;
    for (const std::string& line : console) {
        all += "\n  " + line;
    }
    const auto reported = std::ranges::count_if(console, [](const std::string& line) {
        return line.find("PetalWingRunner could not load petalwingrunner.js.") != std::string::npos;
    });
    if (engine() == Engine::webkit) {
        EXPECT_LE(reported, 1) << "the console got:" << all;
    } else {
        EXPECT_EQ(reported, 1) << "the console got:" << all;
    }
    expect_no_strays(*page_, *site_);
    expect_nothing_stored(*page_);
    page_.reset();
}

INSTANTIATE_TEST_SUITE_P(Engines, AppPage,
                         ::testing::Combine(::testing::ValuesIn(ENGINES),
                                            ::testing::ValuesIn(HOSTINGS)),
                         [](const ::testing::TestParamInfo<std::tuple<Engine, Hosting>>& param) {
                             return hosted_name(std::get<0>(param.param), std::get<1>(param.param));
                         });

// A host takes a new build file by file (S3's sync, rsync, scp), in an order
// of its own: each order that matters, as the steps in which the new build's
// files arrive.
struct UploadOrder {
    const char* name;
    std::vector<std::vector<std::string>> steps;  // "*" for every file not named before
};

const std::vector<UploadOrder>& upload_orders() {
    static const std::vector<UploadOrder> orders{
        {"worker_and_page_before_the_script", {{"sw.js", "index.html"}, {"*"}}},
        {"script_before_the_page", {{"petalwingrunner.js"}, {"*"}}},
        {"worker_last", {{"index.html", "petalwingrunner.js"}, {"*"}, {"sw.js"}}},
    };
    return orders;
}

class AppUpload : public AppSite,
                  public ::testing::WithParamInterface<std::tuple<Engine, Hosting, std::size_t>> {
protected:
    Engine engine() const override { return std::get<0>(GetParam()); }
    Hosting hosting() const override { return std::get<1>(GetParam()); }
    const UploadOrder& order() const { return upload_orders().at(std::get<2>(GetParam())); }
};

// Installed at build A, the app meets build B arriving a few files at a time,
// two loads after each step, as a player reloading now and then: every load
// runs one build whole, page and script, the game going and no failure shown
// (a worker takes only a build whose every file is the one it was sealed
// with); once the upload is whole, the first load or the one after it runs B.
TEST_P(AppUpload, EveryLoadRunsOneBuildWholeAndTheNewOneSoonAfterTheUploadEnds) {
    namespace fs = std::filesystem;
    const std::string old_cache = other_build(folder("old"), "A");
    other_build(folder("new"), "B");
    const fs::path site = hosted("old");
    if (!installed(site, old_cache)) {
        return;
    }
    std::set<std::string> uploaded;
    std::string ran;
    for (std::size_t step = 0; step < order().steps.size(); ++step) {
        std::string arrived;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder("new"))) {
            const std::string name = entry.path().filename().string();
            const std::vector<std::string>& names = order().steps[step];
            const bool now = std::ranges::find(names, name) != names.end() ||
                             (std::ranges::find(names, "*") != names.end() &&
                              std::ranges::none_of(order().steps, [&](const auto& other) {
                                  return std::ranges::find(other, name) != other.end();
                              }));
            if (now && uploaded.insert(name).second) {
                upload(entry.path(), site);
                arrived += ' ' + name;
            }
        }
        const bool whole = step + 1 == order().steps.size();
        for (int load = 1; load <= 2; ++load) {
            load_again();
            const std::string what = "load " + std::to_string(load) + " after B's" + arrived +
                                     (whole ? ", the upload whole" : "");
            const std::optional<std::string> build = running_build(what);
            ran += "\n  " + what + ": " + build.value_or("?");
            if (whole && load == 2) {
                EXPECT_EQ(build, "B") << "the new build not taken by the second load after the "
                                         "upload; the loads ran:"
                                      << ran << "\nthe server was asked for:" << served();
            }
        }
    }
    std::printf("%s, upload %s:%s\n", hosted_name(engine(), hosting()).c_str(), order().name,
                ran.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    EnginesAndOrders, AppUpload,
    ::testing::Combine(::testing::ValuesIn(ENGINES),
                       ::testing::Values(Hosting::host, Hosting::https_host),
                       ::testing::Range(std::size_t{0}, upload_orders().size())),
    [](const ::testing::TestParamInfo<std::tuple<Engine, Hosting, std::size_t>>& param) {
        return hosted_name(std::get<0>(param.param), std::get<1>(param.param)) + '_' +
               upload_orders().at(std::get<2>(param.param)).name;
    });

// An icon's picture: the craft's 8 x 8 pattern pixels, each a whole block of
// one colour, white on black, and where the blocks stand. Nothing if any
// pixel breaks that.
struct IconCraft {
    std::vector<std::string> rows;
    int left, top, scale;
};

std::optional<IconCraft> read_icon(const Capture& icon) {
    constexpr Rgb WHITE_PIXEL{255, 255, 255};
    // The craft's own lit span in pattern pixels, and the image's in pixels:
    // their ratio is the block's size.
    int first_x = 8;
    int last_x = -1;
    int first_y = 8;
    int last_y = -1;
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            if (glyphs::pixel(glyphs::CRAFT, x, y)) {
                first_x = std::min(first_x, x);
                last_x = std::max(last_x, x);
                first_y = std::min(first_y, y);
                last_y = std::max(last_y, y);
            }
        }
    }
    int left = icon.width();
    int right = -1;
    int top = icon.height();
    int bottom = -1;
    for (int y = 0; y < icon.height(); ++y) {
        for (int x = 0; x < icon.width(); ++x) {
            const Rgb pixel = icon.pixel(x, y);
            if (pixel != WHITE_PIXEL && pixel != BLACK) {
                ADD_FAILURE() << "pixel " << x << ", " << y << " is " << pixel;
                return std::nullopt;
            }
            if (pixel == WHITE_PIXEL) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    const int span = last_x - first_x + 1;
    if (right < 0 || (right - left + 1) % span != 0) {
        ADD_FAILURE() << "the lit pixels span " << right - left + 1 << " columns, no whole " << span
                      << " blocks";
        return std::nullopt;
    }
    const int scale = (right - left + 1) / span;
    IconCraft craft{{}, left - first_x * scale, top - first_y * scale, scale};
    if (bottom - top + 1 != (last_y - first_y + 1) * scale || craft.left < 0 || craft.top < 0 ||
        craft.left + 8 * scale > icon.width() || craft.top + 8 * scale > icon.height()) {
        ADD_FAILURE() << "the lit pixels are no craft of " << scale << " pixel blocks";
        return std::nullopt;
    }
    for (int by = 0; by < 8; ++by) {
        std::string row;
        for (int bx = 0; bx < 8; ++bx) {
            const Rgb first = icon.pixel(craft.left + bx * scale, craft.top + by * scale);
            bool whole = true;
            for (int y = 0; y < scale; ++y) {
                for (int x = 0; x < scale; ++x) {
                    whole = whole && icon.pixel(craft.left + bx * scale + x,
                                                craft.top + by * scale + y) == first;
                }
            }
            row += !whole ? '?' : first == WHITE_PIXEL ? '#' : '.';
        }
        craft.rows.push_back(row);
    }
    return craft;
}

// Chromium (Chrome, Edge, ChromeOS) installs the page as an app: its DevTools
// find nothing missing, the manifest has no error, and every icon the app and
// Safari's Dock are given is the craft, a maskable one wholly inside the
// middle that any mask keeps.
TEST(InstallableApp, ChromiumFindsNothingMissingAndEveryIconIsTheCraft) {
    const StaticSite site(PETALWING_SITE_SERVER, PETALWING_SITE_DIR);
    BrowserPage page(Engine::chromium, PETALWING_BROWSER_DRIVER, site.proxy(), std::nullopt);
    page.open(site.root_url() + "index.html", VIEW_WIDTH, VIEW_HEIGHT);
    std::vector<std::string> icons;
    bool maskable = false;
    bool any_large = false;
    bool manifest = false;
    for (const std::string& line : page.installability()) {
        std::istringstream words(line);
        std::string what;
        std::string url;
        std::string sizes;
        std::string purpose;
        words >> what >> url >> sizes >> purpose;
        if (what == "installability-error" || what == "manifest-error") {
            ADD_FAILURE() << line;
        } else if (what == "manifest") {
            manifest = url == site.root_url() + "manifest.webmanifest";
            EXPECT_TRUE(manifest) << line;
        } else if (what == "icon" || what == "touch-icon") {
            SCOPED_TRACE(line);
            const Capture icon = page.image(url, capture_path("icon"));
            if (what == "icon") {
                EXPECT_EQ(sizes,
                          std::to_string(icon.width()) + 'x' + std::to_string(icon.height()));
                maskable = maskable || purpose == "maskable";
                any_large = any_large || (purpose == "any" && icon.width() >= 192);
            }
            EXPECT_EQ(icon.width(), icon.height());
            const std::optional<IconCraft> craft = read_icon(icon);
            ASSERT_TRUE(craft);
            EXPECT_EQ(craft->rows, pattern_rows(glyphs::CRAFT));
            if (purpose == "maskable") {
                // Every lit pixel within the circle of 40 % of the size.
                const double middle = icon.width() / 2.0;
                const double radius = 0.4 * icon.width();
                for (int y = 0; y < icon.height(); ++y) {
                    for (int x = 0; x < icon.width(); ++x) {
                        if (icon.pixel(x, y) != BLACK) {
                            ASSERT_LE(std::hypot(x + 0.5 - middle, y + 0.5 - middle), radius)
                                << "pixel " << x << ", " << y << " is outside the safe zone";
                        }
                    }
                }
            } else if (what == "icon") {
                EXPECT_EQ(craft->scale * 8, icon.width()) << "the craft does not fill the icon";
            }
            icons.push_back(what);
        }
    }
    EXPECT_TRUE(manifest);
    EXPECT_TRUE(maskable) << "no maskable icon";
    EXPECT_TRUE(any_large) << "no icon of 192 pixels or more for any purpose";
    EXPECT_NE(std::ranges::find(icons, "touch-icon"), icons.end()) << "no apple-touch-icon";
    for (const std::string& line : page.console()) {
        ADD_FAILURE() << "the console got: " << line;
    }
}

}  // namespace
}  // namespace page_tests
