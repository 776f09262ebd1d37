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
#include "game_figures.hpp"
#include "kept_capture.hpp"
#include "level_play.hpp"
#include "played_screen.hpp"
#include "routes.hpp"
#include "rules/game_display.hpp"
#include "rules/icons.hpp"
#include "screen_cells.hpp"
#include "xvfb_server.hpp"

// The game's page in Chromium, Firefox and WebKit, judged from outside as the
// window tests judge the window: keys sent as the browser's own input events,
// the canvas read back and decoded by the harness's screen reader, and
// what the page did besides (console, requests, storage, scrolling). Every
// test runs once per engine, on whatever maze the page builds.
namespace page_tests {

using std::chrono::milliseconds;

// The build: the fill paints one playfield cell a tick, row by row, so that
// up to its last cell the count of painted cells is the count of ticks run;
// the craft appears on the tick after the build's last (CRAFT_TICK).
inline constexpr int FILL_TICKS = PLAYFIELD_COLUMNS * ROWS;
// The status column is written one cell a tick and each glyph climbs its
// colours one a tick: settled within 86 ticks.
inline constexpr int STATUS_SETTLED_TICK = 86;
// How far from 60 a measured rate may be: what the gaps between captures and
// a late animation frame on a loaded machine can make of a right pace.
inline constexpr double PACE_MARGIN = 0.1;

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

// WebKit's MiniBrowser needs an X server, given one of its own; Chromium and
// Firefox run headless and need none.
inline std::optional<XvfbServer> xvfb_for(Engine engine) {
    if (engine == Engine::webkit) {
        return std::optional<XvfbServer>(std::in_place);
    }
    return std::nullopt;
}
inline std::optional<std::string> display_of(const std::optional<XvfbServer>& xvfb) {
    return xvfb ? std::optional<std::string>(xvfb->display_name()) : std::nullopt;
}

// The page as a played screen: the canvas read back (only the blocks' middles,
// all that the screen reader reads: in a busy browser a full capture can take
// longer than the 15 ticks of a crash) and keys sent as the browser's own
// input events.
class PageScreen : public PlayedScreen {
public:
    // With `full_every`, every so many captures read every pixel as well,
    // to show how the page draws each icon pixel.
    PageScreen(BrowserPage& page, Engine engine, int full_every = 0)
        : page_(page), engine_(engine), full_every_(full_every) {}

    std::string name() const override {
        return std::string("the page in ") + engine_name(engine_) + ": ";
    }
    std::optional<Capture> capture() const override {
        const bool every_pixel = full_every_ > 0 && ++captures_ % full_every_ == 0;
        std::optional<PageShot> shot = page_.capture(capture_path("scratch"), every_pixel);
        return shot ? std::optional<Capture>(std::move(shot->capture)) : std::nullopt;
    }
    void press(KeySym key) const override { page_.press(code_of(key)); }
    std::string keep(const Capture& shot, const std::string& what) const override {
        return keep_capture(shot, what);
    }
    // A tick or two, and time for the browser to get on with the game.
    std::optional<std::string> pause_between_captures() const override {
        std::this_thread::sleep_for(POLL_PAUSE);
        return std::nullopt;
    }
    // What the page wrote to its console is judged at the end of every test.
    std::string report() const override { return ""; }

private:
    BrowserPage& page_;
    Engine engine_;
    int full_every_;
    mutable int captures_ = 0;
};

// The page played in one engine, the engine given by the suite. Every test
// ends by checking what the page did besides the game: no console message,
// no request for anything but the site's own files, nothing stored.
class PlayedPage : public ::testing::Test {
protected:
    virtual Engine engine() const = 0;

    // A page opened again (in another viewport) is first judged as at the end.
    void open_page(int width, int height, Reached reached = Reached::served,
                   BrowserContext context = BrowserContext::apart);

    void TearDown() override;

    // The copy on disk's files and the framing page's own are allowed beside
    // the site's, for the page opened from disk and the framed page alone.
    void expect_nothing_but_the_game();

    // Most captures read only what the screen reader looks at; a full one
    // now and then also shows how the page draws each icon pixel.
    std::optional<PageShot> shot(bool every_pixel = false) {
        return page_->capture(capture_path("scratch"), every_pixel);
    }
    std::optional<PageShot> polled_shot() {
        std::this_thread::sleep_for(POLL_PAUSE);
        return shot(++polls_ % FULL_CAPTURE_EVERY == 0);
    }

    std::string keep(const PageShot& shot, const std::string& what) {
        return keep_capture(shot.capture, what);
    }

    // The page as the screen the level scripts play on.
    PageScreen screen() { return PageScreen(*page_, engine()); }
    void press(KeySym key) { screen().press(key); }

    // After a hold at `held_painted` cells of the fill, with `back` the first
    // capture since the game was shown again (`where`: "shown again"),
    // `back_for` after: no burst, no more steps than that time allows (and a
    // tick's slack), and 1.5 s on, 60 steps a second again.
    void expect_going_on_without_a_burst(int held_painted, const PageShot& back,
                                         milliseconds back_for, const std::string& where);

    // The first capture for which `holds` is true; otherwise, once the
    // deadline passes, a failure naming `what`, the last capture kept. Only
    // the blocks' middles, all that the screen reader reads: in a busy
    // browser a full capture can take longer than the 15 ticks of a crash.
    std::optional<PageShot> await(const std::string& what, milliseconds timeout,
                                  const std::function<bool(const PageShot&)>& holds);

    // Where the page stands scrolled once it has settled; otherwise, once the
    // deadline passes with the page still moving, a failure and nothing.
    std::optional<ScrollReading> settled_scroll();

    // The key held down for one press and `repeats` auto-repeats.
    void hold(KeySym key, int repeats) { page_->hold(code_of(key), key, repeats, KEY_PAUSE); }

    // Tab, as in play, moves the keyboard on from the canvas, its default
    // left to the browser: the page traps no key. The keys must be watched.
    // In WebKit under its driver the keyboard stays on the canvas whatever
    // the page does (document.activeElement stays there and keys still reach
    // it, after a Tab through the X server's keyboard too), so there only
    // Tab's default is judged.
    void expect_tab_moves_the_keyboard_on();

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
