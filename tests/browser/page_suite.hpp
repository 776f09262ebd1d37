// What the browser suite's test files share: the build's timing and the
// viewport, the checks of what a page asked for and stored, the site copied
// to disk or planted with a script, and the fixtures that open and play the
// page in one engine (PlayedPage, and GamePage served before each test).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "browser_page.hpp"
#include "child_process.hpp"
#include "level_play.hpp"
#include "routes.hpp"
#include "rules/game_display.hpp"
#include "rules/icons.hpp"
#include "running_game.hpp"
#include "screen_cells.hpp"
#include "xvfb_server.hpp"

// The game's page in Chromium, Firefox and WebKit, judged from outside as the
// window tests judge the window: keys sent as the browser's own input events,
// the canvas read back and decoded by the window tests' screen reader, and
// what the page did besides (console, requests, storage, scrolling). Every
// test runs once per engine, on whatever maze the page builds.
namespace page_tests {

using std::chrono::milliseconds;

// The build: the fill paints one playfield cell a tick, row by row, so that
// up to its last cell the count of painted cells is the count of ticks run;
// the craft appears on the tick after the build's 668th.
inline constexpr int FILL_TICKS = PLAYFIELD_COLUMNS * ROWS;
inline constexpr int CRAFT_TICK = 669;
// The status column is written one cell a tick and each glyph climbs its
// colours one a tick: settled within 86 ticks.
inline constexpr int STATUS_SETTLED_TICK = 86;
inline constexpr int STEPS_PER_SECOND = 60;
// How far from 60 a measured rate may be: what the gaps between captures and
// a late animation frame on a loaded machine can make of a right pace.
inline constexpr double PACE_MARGIN = 0.1;

inline constexpr const char* SETTLED_STATUS = "SC00000 HI00000";

// The viewport: a small laptop's window, with room below the picture at its
// largest whole scale for the line of help and a margin beside it to click
// on.
inline constexpr int VIEW_WIDTH = 800;
inline constexpr int VIEW_HEIGHT = 640;

// A smooth scroll starts a frame or two after its key and glides on for a few
// hundred milliseconds: the page has settled once its scroll position held
// at every animation frame over a longer span than that, and over enough
// frames to have seen it move.
inline constexpr milliseconds SETTLE_SPAN{600};
inline constexpr std::size_t SETTLE_FRAMES = 10;

// Between two captures of a wait: a tick or two, and time for the browser to
// get on with the game.
inline constexpr milliseconds POLL_PAUSE{15};
inline constexpr int FULL_CAPTURE_EVERY = 8;

const char* code_of(KeySym key);

std::string status_with(int score, int best);

// Every icon pixel a 4 x 4 block of one colour: the canvas shown unblurred,
// cell for cell as the window draws it.
bool drawn_in_blocks(const Capture& capture);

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

std::optional<SeenIcon> catalogue_icon(const SeenCell& cell);

// The kinds of icon a game shows, by where they lie in the catalogue.
const char* icon_kind(std::size_t index);

// Where captures are kept: named after the test, its engine and `what`.
std::string kept_path(const std::string& what);

std::string describe(const Capture& capture, const std::string& what);

// A folder of files a page may ask for, as the page names them: the
// folder's URL (served, "http://127.0.0.1:41234/"; on disk,
// "file:///tmp/pwr-page-x/") and each file's path below it ("/index.html"),
// with the folder itself for what the files hold.
struct PageFiles {
    std::string root;
    std::vector<std::string> paths;
    std::string folder;

    // A file's own URL only: one with a query or a fragment carries
    // something more to whoever reads it (the server, a worker), such as
    // "manifest.webmanifest?event=start", and is no file's. The folder's own
    // address is its page, as every static host has it.
    bool has(const std::string& url) const {
        if (!url.starts_with(root)) {
            return false;
        }
        std::string path = url.substr(root.size() - 1);
        const std::size_t more = path.find_first_of("?#");
        if (more != std::string::npos && more + 1 < path.size()) {
            return false;
        }
        path = path.substr(0, more);
        if (path == "/") {
            path = "/index.html";
        }
        return std::ranges::find(paths, path) != paths.end();
    }
    // The text of a data: URL in one of the files, as the script carries the
    // module inside it.
    bool carries(const std::string& url) const {
        return std::ranges::any_of(paths, [&](const std::string& path) {
            std::ifstream file(folder + path, std::ios::binary);
            const std::string text{std::istreambuf_iterator<char>(file), {}};
            return text.find(url) != std::string::npos;
        });
    }
};

// The site's secure port as a tunnel through the proxy names it,
// "127.0.0.1:41236"; empty for a site served over http.
std::string secure_tunnel(const StaticSite& site);

// Something the page asked for that is not a file of the site: what was
// asked for and how, and whether it was seen from outside the browser (by
// the server, which is the page's proxy, or by a trap) or by the browser's
// own account alone.
struct Stray {
    bool outside;
    std::string what;
};

// Everything the page asked for but the site's own files, or those of
// `also` (the site opened from disk, another site's page framing it). The
// server is the browser's proxy for all of the page's requests, wherever
// they point, so its log is the account from outside: a request for
// anywhere else comes to it as a whole URL, a WebSocket or a secure
// connection as a tunnel (CONNECT) or an upgrade; over https the site's own
// files come through one tunnel, to the site's secure port, and are logged
// by their paths. The traps catch what went around the proxy. The browser's
// own account adds the kind of request where the engine gives it, and what
// never reaches a server: files from disk, and data: URLs, which ask nothing
// of anyone and pass only as the text of one of the files.
std::vector<Stray> strays(BrowserPage& page, const StaticSite& site,
                          const std::vector<PageFiles>& also = {});

void expect_no_strays(BrowserPage& page, const StaticSite& site,
                      const std::vector<PageFiles>& also = {});

void expect_nothing_stored(BrowserPage& page);

// The page asked for nothing but the site's own files, and stored nothing.
void expect_only_the_sites_files_and_nothing_stored(BrowserPage& page, const StaticSite& site);

// The site's files copied into a folder of their own, as a player who
// downloaded it has them, and the page opened from there as a file.
struct SiteOnDisk {
    TemporaryFolder folder;
    PageFiles files;

    SiteOnDisk() {
        std::filesystem::copy(PETALWING_SITE_DIR, folder.path(),
                              std::filesystem::copy_options::recursive);
        files = {"file://" + folder.path() + '/', files_under(folder.path()), folder.path()};
    }
};

// A copy of the site in `folder`, made afresh, its page with the script at
// `script` planted inline at the end of its head, before the page's own
// script runs: the same files by the same names, so that only what the
// script does is foreign. Gives the folder's path.
std::string planted_site(const std::filesystem::path& folder, const std::string& script);

// Another site's page with the game's page as its frame, at the top of a page
// far taller than its window, which can be scrolled out of view: served by
// the game's own server named "localhost" against the game's "127.0.0.1"
// (StaticSite's other folder), so that the frame is of another origin and
// another site, and the server, the page's proxy, sees both.
struct FramingPage {
    TemporaryFolder folder;

    void frame(const std::string& game_url) const {
        std::ofstream(folder.path() + "/frame.html")
            << "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
               "<title>A page with the game</title><link rel=\"icon\" href=\"data:,\"></head>\n"
               "<body style=\"margin: 0\"><iframe src=\""
            << game_url
            << "\" width=\"700\" height=\"520\" style=\"display: block; border: 0\"></iframe>"
               "<div style=\"height: 4000px\"></div></body></html>\n";
    }
    static std::string url(const StaticSite& server) {
        return server.root_url("localhost") + "frame.html";
    }
    PageFiles files(const StaticSite& server) const {
        return {server.root_url("localhost"), files_under(folder.path()), folder.path()};
    }
};

// How the page is reached: served, as a file from disk, served as the frame
// of another site's page, or served from a copy of the site whose page has
// its time scripted (scripted_frames.js).
enum class Reached { served, from_disk, in_a_frame, scripted };

// The page played in one engine, the engine given by the suite. Every test
// ends by checking what the page did besides the game: no console message,
// no request for anything but the site's own files, nothing stored.
class PlayedPage : public ::testing::Test {
protected:
    virtual Engine engine() const = 0;

    // A page opened again (in another viewport) is first judged as at the end.
    void open_page(int width, int height, Reached reached = Reached::served,
                   BrowserContext context = BrowserContext::apart) {
        if (page_) {
            expect_nothing_but_the_game();
        }
        page_.reset();
        disk_.reset();
        if (engine() == Engine::webkit && !xvfb_) {
            xvfb_.emplace();
        }
        // The framing page is the server's other site, so the server is
        // started with it.
        if (reached == Reached::in_a_frame && !framing_) {
            site_.reset();
            framing_.emplace();
        }
        if (reached == Reached::scripted && !scripted_) {
            site_.reset();
            scripted_.emplace();
            planted_site(scripted_->path(), PETALWING_FRAMES_SCRIPT);
        }
        if (!site_) {
            site_.emplace(PETALWING_SITE_SERVER, scripted_ ? scripted_->path() : PETALWING_SITE_DIR,
                          0, framing_ ? framing_->folder.path() : std::string());
        }
        page_.emplace(engine(), PETALWING_BROWSER_DRIVER, site_->proxy(),
                      xvfb_ ? std::optional<std::string>(xvfb_->display_name()) : std::nullopt,
                      Missing::nothing, 1, site_->certificate(), context);
        switch (reached) {
            case Reached::served:
            case Reached::scripted:
                page_->open(site_->root_url() + "index.html", width, height);
                break;
            case Reached::from_disk:
                disk_.emplace();
                page_->open(disk_->files.root + "index.html", width, height);
                break;
            case Reached::in_a_frame:
                framing_->frame(site_->root_url() + "index.html");
                page_->open(FramingPage::url(*site_), width, height);
                page_->enter_frame();
                break;
        }
    }

    void TearDown() override {
        if (page_) {
            expect_nothing_but_the_game();
        }
        page_.reset();
        disk_.reset();
        site_.reset();
        scripted_.reset();
        framing_.reset();
        xvfb_.reset();
    }

    // The copy on disk's files and the framing page's own are allowed beside
    // the site's, for the page opened from disk and the framed page alone.
    void expect_nothing_but_the_game() {
        const std::vector<std::string> console = page_->console();
        for (const std::string& line : console) {
            ADD_FAILURE() << "the console got: " << line;
        }
        std::vector<PageFiles> also;
        if (disk_) {
            also.push_back(disk_->files);
        }
        if (framing_) {
            also.push_back(framing_->files(*site_));
        }
        expect_no_strays(*page_, *site_, also);
        expect_nothing_stored(*page_);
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

    // After a hold at `held_painted` cells of the fill, with `back` the first
    // capture since the game was shown again (`where`: "shown again"),
    // `back_for` after: no burst, no more steps than that time allows (and a
    // tick's slack), and 1.5 s on, 60 steps a second again.
    void expect_going_on_without_a_burst(int held_painted, const PageShot& back,
                                         milliseconds back_for, const std::string& where) {
        const int back_painted = fresh_fill_prefix(back.capture);
        EXPECT_LE(back_painted - held_painted,
                  STEPS_PER_SECOND * static_cast<int>(back_for.count()) / 1000 + 2)
            << "the held time's steps ran in a burst, " << where << " for " << back_for.count()
            << " ms; " << keep(back, where);
        std::this_thread::sleep_for(milliseconds{1500});
        const std::optional<PageShot> going = shot();
        ASSERT_TRUE(going);
        const double rate =
            1000.0 * (fresh_fill_prefix(going->capture) - back_painted) / (going->now - back.now);
        EXPECT_NEAR(rate, STEPS_PER_SECOND, STEPS_PER_SECOND * PACE_MARGIN)
            << "steps a second once " << where << "; " << keep(*going, "going on");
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

    // Where the page stands scrolled once it has settled; otherwise, once the
    // deadline passes with the page still moving, a failure and nothing.
    std::optional<ScrollReading> settled_scroll() {
        const auto deadline = std::chrono::steady_clock::now() + SHOW_TIMEOUT;
        for (;;) {
            const std::vector<ScrollReading> readings = page_->scrolls(SETTLE_SPAN);
            const auto moved = std::ranges::find_if(readings, [&](const ScrollReading& r) {
                return r.x != readings.front().x || r.y != readings.front().y;
            });
            if (readings.size() >= SETTLE_FRAMES && moved == readings.end()) {
                return readings.back();
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                ADD_FAILURE() << "the page did not settle within " << SHOW_TIMEOUT.count()
                              << " ms: over the last " << readings.size()
                              << " frames it was scrolled "
                              << (readings.empty() ? std::string("nowhere")
                                                   : testing::PrintToString(std::pair(
                                                         readings.back().x, readings.back().y)));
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

    // A level flown the fewest moves from the start to the goal: the way,
    // the flowers watered on it, and the first capture with WELL DONE up and
    // the craft on the goal. Nothing, after a failure, if that never came.
    struct Flight {
        std::vector<Spot> path;
        int flowers = 0;
        PageShot well_done;
    };
    std::optional<Flight> fly_to_goal(const FinishedMaze& maze) {
        const std::vector<Spot> goals = border_flowers(maze.field);
        if (goals.size() != 1) {
            ADD_FAILURE() << goals.size() << " flowers in the outer wall";
            return std::nullopt;
        }
        const std::vector<Spot> path = shortest_path(maze.field, *maze.craft, goals.front());
        if (path.size() < 3) {
            ADD_FAILURE() << "no way from " << *maze.craft << " to " << goals.front();
            return std::nullopt;
        }
        int flowers = 0;
        for (std::size_t i = 1; i < path.size(); ++i) {
            flowers += is_flower(maze.field.at(path[i])) ? 1 : 0;
            fly(move_between(path[i - 1], path[i]));
        }
        std::optional<PageShot> well_done = await("WELL DONE", SHOW_TIMEOUT, [](const PageShot& s) {
            return banner_reads(s.capture, " WELL DONE ");
        });
        if (!well_done) {
            return std::nullopt;
        }
        EXPECT_TRUE(is_craft(read_cell(well_done->capture, goals.front())))
            << "the craft not on the goal under WELL DONE; " << keep(*well_done, "goal");
        return Flight{path, flowers, std::move(*well_done)};
    }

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
        if (engine() != Engine::webkit) {
            EXPECT_NE(page_->layout().focused, "screen") << "after Tab";
        }
        const std::vector<SeenKey> tab = page_->keys_seen();
        ASSERT_FALSE(tab.empty());
        EXPECT_EQ(tab.back().code, "Tab");
        EXPECT_FALSE(tab.back().prevented) << "Tab taken from the browser";
    }

    // Destroyed in reverse: the browser first, then the sites, the server last.
    std::optional<XvfbServer> xvfb_;
    std::optional<TemporaryFolder> scripted_;
    std::optional<StaticSite> site_;
    std::optional<SiteOnDisk> disk_;
    std::optional<FramingPage> framing_;
    std::optional<BrowserPage> page_;
    int polls_ = 0;
};

// The page served from the built site and opened before each test.
class GamePage : public PlayedPage, public ::testing::WithParamInterface<Engine> {
protected:
    Engine engine() const override { return GetParam(); }
    void SetUp() override { open_page(VIEW_WIDTH, VIEW_HEIGHT); }
};

std::string listed(const std::vector<SeenKey>& keys);

std::string engine_test_name(const ::testing::TestParamInfo<Engine>& engine);

inline constexpr std::array<Engine, 3> ENGINES{Engine::chromium, Engine::firefox, Engine::webkit};

}  // namespace page_tests
