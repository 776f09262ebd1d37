// The game's page in Chromium, Firefox and WebKit, judged from outside as the
// window tests judge the window: keys sent as the browser's own input events,
// the canvas read back and decoded by the window tests' screen reader, and
// what the page did besides (console, requests, storage, scrolling). Every
// test runs once per engine, on whatever maze the page builds.
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <ostream>
#include <ranges>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "browser_page.hpp"
#include "child_process.hpp"
#include "game_process.hpp"
#include "level_play.hpp"
#include "routes.hpp"
#include "rules/game_display.hpp"
#include "rules/game_logic.hpp"
#include "rules/icons.hpp"
#include "rules/level_messages.hpp"
#include "rules/maze_generator.hpp"
#include "running_game.hpp"
#include "screen_cells.hpp"
#include "x_connection.hpp"
#include "xvfb_server.hpp"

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

// The viewport: a small laptop's window, with room below the picture at its
// largest whole scale for the line of help and a margin beside it to click
// on. The held-key test uses one smaller than the picture at the old
// browser's scale, where a page that did not fit the canvas to its window
// would scroll.
constexpr int VIEW_WIDTH = 800;
constexpr int VIEW_HEIGHT = 640;
constexpr int SMALL_VIEW_WIDTH = 480;
constexpr int SMALL_VIEW_HEIGHT = 360;
// Screen pixels to a block of the picture in the viewport at a ratio of one.
constexpr int VIEW_SCALE = std::min(VIEW_WIDTH / BLOCKS_WIDTH, VIEW_HEIGHT / BLOCKS_HEIGHT);

// A smooth scroll starts a frame or two after its key and glides on for a few
// hundred milliseconds: the page has settled once its scroll position held
// at every animation frame over a longer span than that, and over enough
// frames to have seen it move.
constexpr milliseconds SETTLE_SPAN{600};
constexpr std::size_t SETTLE_FRAMES = 10;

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

// Whether the game ever shows the icon in catalogue slot `index` in `colour`
// on `spot`, by the rules' own colours: the maze's while it is built, the
// craft's and the crash's, the blooms', the level's message lettered along
// the trail from white through its colour codes, the banners, and the status
// column's glyphs, each climbing from black to its own colour a tick at a
// time.
bool game_shows(std::size_t index, Rgb colour, Spot spot) {
    const auto in = [&](std::initializer_list<std::uint8_t> indices) {
        return std::ranges::any_of(indices,
                                   [&](std::uint8_t i) { return palette_colour(i) == colour; });
    };
    if (index == icon_slots::BLANK) {
        return colour == BLACK;
    }
    if (index == icon_slots::WALL) {
        return in({maze_code::SOLID, maze_code::QUEUED, maze_code::REACHED, maze_code::UNREACHED,
                   maze_code::UNTOUCHED});
    }
    if (index == icon_slots::CRAFT) {
        return in({colour::WHITE});
    }
    if (index == icon_slots::CRASH_SMALL) {
        return in({colour::YELLOW});
    }
    if (index == icon_slots::CRASH_LARGE) {
        return in({colour::RED});
    }
    if (index < icon_slots::FIRST_BLOOM) {
        return in({maze_code::SOLID});
    }
    if (index < icon_slots::FIRST_LETTER) {
        return std::ranges::any_of(BLOOM_COLOURS,
                                   [&](std::uint8_t i) { return palette_colour(i) == colour; });
    }
    const bool digit = index >= icon_slots::FIRST_DIGIT;
    const char shown = digit ? static_cast<char>('0' + (index - icon_slots::FIRST_DIGIT))
                             : static_cast<char>('A' + (index - icon_slots::FIRST_LETTER));
    if (spot.column == STATUS_X) {
        const std::uint8_t settled = digit ? colour::CYAN : colour::YELLOW;
        for (std::uint8_t i = 1; i <= settled; ++i) {
            if (palette_colour(i) == colour) {
                return true;
            }
        }
        return false;
    }
    if (in_banner(spot) && palette_colour(colour::MAGENTA) == colour &&
        (GAME_OVER_BANNER.find(shown) != std::string_view::npos ||
         WELL_DONE_BANNER.find(shown) != std::string_view::npos)) {
        return true;
    }
    std::uint8_t letter_colour = colour::WHITE;
    for (const char c : MESSAGES[0]) {
        if (is_colour_code(c)) {
            letter_colour = static_cast<std::uint8_t>(c - ' ');
        } else if (c == shown && palette_colour(letter_colour) == colour) {
            return true;
        }
    }
    return false;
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
std::string secure_tunnel(const StaticSite& site) {
    constexpr std::string_view SECURE = "https://";
    const std::string root = site.root_url();
    if (!root.starts_with(SECURE)) {
        return "";
    }
    return root.substr(SECURE.size(), root.size() - SECURE.size() - 1);
}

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
                          const std::vector<PageFiles>& also = {}) {
    const std::string root = site.root_url();
    std::vector<PageFiles> allowed{{root, site.files(), site.folder()}};
    allowed.insert(allowed.end(), also.begin(), also.end());
    const auto allowed_url = [&](const std::string& url) {
        return std::ranges::any_of(allowed, [&](const PageFiles& files) { return files.has(url); });
    };
    const auto carried = [&](const std::string& url) {
        return std::ranges::any_of(allowed,
                                   [&](const PageFiles& files) { return files.carries(url); });
    };
    // A path of the site's, or through the proxy its whole URL.
    const auto site_url = [&](const std::string& target) {
        return target.starts_with('/') ? root + target.substr(1) : target;
    };
    // Over https, the one tunnel that leads to the site.
    const std::string tunnel = secure_tunnel(site);
    std::vector<Stray> found;
    for (const ServedRequest& request : site.requests()) {
        if (request.method == "CONNECT" && !tunnel.empty() && request.target == tunnel &&
            request.status == "200") {
            continue;
        }
        const std::string url = site_url(request.target);
        const bool plain = request.method == "GET" || request.method == "HEAD";
        if (plain && request.upgrade.empty() && allowed_url(url) &&
            (request.status == "200" || request.status == "304")) {
            continue;
        }
        std::string how;
        if (request.method == "CONNECT") {
            how = "a tunnel through the proxy, as a WebSocket or a secure connection opens one";
        } else if (!request.upgrade.empty()) {
            how = "an upgrade to " + request.upgrade;
        } else if (!url.starts_with(root)) {
            how = "through the proxy, for somewhere else";
        } else if (!plain) {
            how = "a " + request.method + " request";
        } else {
            how = "not a file of the site";
        }
        found.push_back({true, "the server (the page's proxy) was asked for " + request.method +
                                   ' ' + request.target + " (" + how + "), answered " +
                                   request.status});
    }
    for (const std::string& connection : site.trapped()) {
        found.push_back(
            {true, "a connection around the proxy reached the trap at port " + connection});
    }
    for (const PageRequest& request : page.requests()) {
        const bool data = request.url.starts_with("data:");
        if (!(data ? carried(request.url) : allowed_url(request.url))) {
            found.push_back(
                {false, "the browser reports a request (" + request.kind + ") for " +
                            (data ? request.url.substr(0, 60) + "..., not text of any file"
                                  : request.url + ", not a file") +
                            " of the site at " + root});
        }
    }
    return found;
}

void expect_no_strays(BrowserPage& page, const StaticSite& site,
                      const std::vector<PageFiles>& also = {}) {
    for (const Stray& stray : strays(page, site, also)) {
        ADD_FAILURE() << stray.what;
    }
}

void expect_nothing_stored(BrowserPage& page) {
    const std::string stored = page.storage();
    EXPECT_TRUE(stored == "cookies=\"\" localStorage=0 sessionStorage=0 indexedDB=0" ||
                stored == "cookies=\"\" localStorage=0 sessionStorage=0 indexedDB=unlisted")
        << "the page stored: " << stored;
}

// The page asked for nothing but the site's own files, and stored nothing.
void expect_only_the_sites_files_and_nothing_stored(BrowserPage& page, const StaticSite& site) {
    expect_no_strays(page, site);
    expect_nothing_stored(page);
}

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
std::string planted_site(const std::filesystem::path& folder, const std::string& script) {
    namespace fs = std::filesystem;
    fs::remove_all(folder);
    fs::create_directories(folder);
    for (const fs::directory_entry& entry : fs::directory_iterator(PETALWING_SITE_DIR)) {
        fs::copy(entry.path(), folder / entry.path().filename(), fs::copy_options::recursive);
    }
    const auto read = [](const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    std::string page = read(folder / "index.html");
    const std::size_t head_end = page.find("</head>");
    if (head_end == std::string::npos) {
        child_process::fail("the site's index.html has no </head> to plant before");
    }
    page.insert(head_end, "<script>\n" + read(script) + "</script>\n");
    std::ofstream(folder / "index.html", std::ios::binary | std::ios::trunc) << page;
    return folder.string();
}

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
    EXPECT_EQ(layout.canvas_width, BLOCKS_WIDTH * VIEW_SCALE);
    EXPECT_EQ(layout.canvas_height, BLOCKS_HEIGHT * VIEW_SCALE);
    EXPECT_EQ(layout.scroll_y, 0);
}

TEST_P(GamePage, FliesToWellDoneThenCrashesToGameOverAndStartsAgainWithTheBestKept) {
    // The first level: the fewest moves to the goal, which waters at least
    // the goal's flower.
    std::optional<FinishedMaze> maze = wait_for_maze();
    ASSERT_TRUE(maze);
    const std::optional<Flight> flight = fly_to_goal(*maze);
    ASSERT_TRUE(flight);
    const std::vector<Spot>& path = flight->path;
    const int flowers = flight->flowers;
    const PageShot& well_done = flight->well_done;
    // The trail spells the first level's message back from the goal.
    const Spot first_trail = path[path.size() - 2];
    if (!in_banner(first_trail) && !is_flower(maze->field.at(first_trail))) {
        EXPECT_EQ(shown_char(read_cell(well_done.capture, first_trail), WHITE, WHITE),
                  FIRST_MESSAGE.front())
            << keep(well_done, "trail");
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
    // since it was shown again allows, where the hidden time's would be 90
    // more.
    expect_going_on_without_a_burst(
        hidden_painted, *back,
        std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - showing),
        "shown again");

    // The page is all the game's: a click beside the canvas leaves it the
    // keyboard, as a click on it does.
    page_->click(VIEW_WIDTH - 5, VIEW_HEIGHT - 5);
    EXPECT_EQ(page_->layout().focused, "screen") << "after a click beside the canvas";
    page_->click(VIEW_WIDTH / 2, VIEW_HEIGHT / 2);
    EXPECT_EQ(page_->layout().focused, "screen") << "after a click on the canvas";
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
// colour, the cells that were none or were one in a colour the game never
// gives it there, and the colour of each bloom of the flight's laps.
// A strange cell counts only when the next capture shows it the same: the
// window's capture may catch a cell while a frame is copied in, half one icon
// and half the next (the page's read of its canvas never does).
struct IconsSeen {
    std::set<SeenIcon> icons;
    int strange = 0;
    std::string first_strange;
    bool blocks = true;
    bool bloomed = false;  // a flower was flown over, so a bloom was due
    int blooms_due = 0;    // how often the laps left their flower
    std::vector<Rgb> bloom_colours;
    std::optional<Capture> last;

    void add(const Capture& capture) {
        blocks = blocks && drawn_in_blocks(capture);
        for (int row = 0; row < ROWS; ++row) {
            for (int column = 0; column < COLUMNS; ++column) {
                const SeenCell cell = read_cell(capture, column, row);
                const std::optional<SeenIcon> icon = catalogue_icon(cell);
                if (icon && game_shows(icon->index, icon->colour, {column, row})) {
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
    bool has(char c, std::uint8_t colour) const {
        const std::size_t index = c >= 'A' && c <= 'Z'
                                      ? icon_slots::FIRST_LETTER + static_cast<std::size_t>(c - 'A')
                                      : icon_slots::FIRST_DIGIT + static_cast<std::size_t>(c - '0');
        return has(index, palette_colour(colour));
    }
};

// Where the craft may fly on: open, or a bloom.
bool enterable(const SeenCell& cell) {
    return is_open(cell) || (cell.uniform && std::ranges::find(glyphs::BLOOMS, cell.pattern) !=
                                                 glyphs::BLOOMS.end());
}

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

// Plays a level to show what it can: the build, the maze, laps round a
// flower to its blooms where one is in reach, then a crash into a wall to
// GAME OVER.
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
    // Each move once the cell ahead shows open, as the laps need.
    const auto fly_to = [&](Spot next) {
        if (!await_screen(screen, seen, "the cell ahead open", SHOW_TIMEOUT,
                          [&](const Capture& c) { return enterable(read_cell(c, next)); })) {
            return false;
        }
        screen.press(move_between(at, next).key);
        std::this_thread::sleep_for(KEY_PAUSE);
        at = next;
        return true;
    };

    // Round a flower lap after lap, a bloom each time the craft leaves it,
    // where one is in reach; then into a wall.
    const std::optional<BloomLaps> laps =
        bloom_laps(maze.field, at, goal, message_cells(MESSAGES[0]), BLOOM_DEPARTURES);
    std::optional<CrashRoute> crash;
    if (laps) {
        seen.bloomed = true;
        seen.blooms_due = laps->departures;
        const Spot flower = laps->flower;
        for (const Spot next : laps->cells | std::views::drop(1)) {
            const Spot left = at;
            if (!fly_to(next)) {
                return;
            }
            if (next == flower &&
                !await_screen(screen, seen, "the craft on the flower", SHOW_TIMEOUT,
                              [&](const Capture& c) { return is_craft(read_cell(c, flower)); })) {
                return;
            }
            if (left == flower) {
                // The craft was seen on it: the first bloom there is this one.
                shown =
                    await_screen(screen, seen, "the bloom", SHOW_TIMEOUT, [&](const Capture& c) {
                        const SeenCell cell = read_cell(c, flower);
                        return !is_open(cell) && enterable(cell);
                    });
                if (!shown) {
                    return;
                }
                seen.bloom_colours.push_back(read_cell(*shown, flower).colour);
            }
        }
        crash = laps->crash;
    } else {
        crash = crash_route(maze.field, at, goal, 0);
    }
    if (!crash) {
        ADD_FAILURE() << screen.name << ": no way into a wall from " << at << "; "
                      << describe(*shown, screen.name + " no crash");
        return;
    }
    for (const Spot next : crash->cells | std::views::drop(1)) {
        if (!fly_to(next)) {
            return;
        }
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
// colour the game gives it there, drawn in 4 x 4 blocks, and every kind of
// icon a level shows appears in both, each in the colours every level shows
// it in (blooms wherever a flower was flown over, in the colours blooms take,
// which many laps cannot all draw alike).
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
        EXPECT_EQ(seen->strange, 0) << "cells that are no icon of the catalogue in a colour "
                                       "the game gives it there, first "
                                    << seen->first_strange;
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

        // Each in the colour the rules give it: the fill's rooms, walls and
        // pillars, a flower, the trail's first letter, the whole status
        // column settled and the whole banner.
        for (const std::uint8_t code :
             {maze_code::UNREACHED, maze_code::UNTOUCHED, maze_code::SOLID}) {
            EXPECT_TRUE(seen->has(icon_slots::WALL, palette_colour(code)))
                << "no wall in colour " << int{code};
        }
        bool flower = false;
        for (std::size_t i = icon_slots::FIRST_FLOWER; i < icon_slots::FIRST_BLOOM; ++i) {
            flower = flower || seen->has(i, palette_colour(maze_code::SOLID));
        }
        EXPECT_TRUE(flower) << "no flower in the maze's colour";
        EXPECT_TRUE(seen->has(MESSAGES[0].front(), colour::WHITE))
            << "no " << MESSAGES[0].front() << " lettered in white";
        for (const char c : std::string_view(SETTLED_STATUS)) {
            if (c != ' ') {
                EXPECT_TRUE(seen->has(c, c >= 'A' ? colour::YELLOW : colour::CYAN))
                    << "no " << c << " settled in the status column";
            }
        }
        for (const char c : GAME_OVER_BANNER) {
            if (c != ' ') {
                EXPECT_TRUE(seen->has(c, colour::MAGENTA)) << "no " << c << " in the banner";
            }
        }
        // A bloom for each lap; many of them not all in one colour.
        EXPECT_EQ(static_cast<int>(seen->bloom_colours.size()), seen->blooms_due);
        if (seen->bloom_colours.size() >= BLOOM_DEPARTURES) {
            const std::set<std::tuple<int, int, int>> colours = [&] {
                std::set<std::tuple<int, int, int>> found;
                for (const Rgb& c : seen->bloom_colours) {
                    found.emplace(c.r, c.g, c.b);
                }
                return found;
            }();
            EXPECT_GT(colours.size(), 1u) << seen->bloom_colours.size() << " blooms, every one in "
                                          << testing::PrintToString(seen->bloom_colours.front());
        }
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

std::string engine_test_name(const ::testing::TestParamInfo<Engine>& engine) {
    return engine_name(engine.param);
}

constexpr std::array<Engine, 3> ENGINES{Engine::chromium, Engine::firefox, Engine::webkit};

INSTANTIATE_TEST_SUITE_P(Engines, GamePage, ::testing::ValuesIn(ENGINES), engine_test_name);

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
    const std::optional<FinishedMaze> maze = wait_for_maze();
    ASSERT_TRUE(maze);
    const std::optional<Flight> flight = fly_to_goal(*maze);
    ASSERT_TRUE(flight);
    ASSERT_TRUE(await("a score of " + std::to_string(flight->flowers), SHOW_TIMEOUT,
                      [&](const PageShot& s) {
                          return status_text(s.capture) == status_with(flight->flowers, 0);
                      }));
    ASSERT_NO_FATAL_FAILURE(expect_next_build_after(XK_Return, " WELL DONE "));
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

// The page with its time in the test's hands (Reached::scripted): its
// animation frames run at the times the test gives, as a screen of any
// refresh rate would run them, and its observer reports the canvas in view or
// out whenever the test says, between any two frames. The same on every
// machine, however busy: a scripted second of frames runs in one driver
// command, in a moment.
class ScriptedFrames : public PlayedPage, public ::testing::WithParamInterface<Engine> {
protected:
    Engine engine() const override { return GetParam(); }
    void SetUp() override { open_page(VIEW_WIDTH, VIEW_HEIGHT, Reached::scripted); }

    // The first frame, once the page asks for it: play starts there, with no
    // time before it to count.
    bool start_play() { return run_frames_from(FIRST_FRAME_MS, 0, 1); }

    // `count` frames at `hertz` a second, the first a frame's time after the
    // last frame run. False, after a failure, where one of them found no
    // callback of the page's waiting.
    bool run_frames(double hertz, int count) {
        const double every = 1000.0 / hertz;
        return run_frames_from(last_frame_ms_ + every, every, count);
    }

    // The cells of the fill the canvas shows now: the steps run so far,
    // while the build's fill lasts. -1, after a failure, with no canvas.
    int painted() {
        latest_ = shot();
        if (!latest_) {
            ADD_FAILURE() << "no canvas to read";
            return -1;
        }
        return fresh_fill_prefix(latest_->capture);
    }

    // The latest capture, kept for a failure message.
    std::string kept(const std::string& what) {
        return latest_ ? keep(*latest_, what) : std::string("no capture");
    }

    // Seen on the window, past the canvas's handler, and taken by the game
    // (its default prevented): the key is the game's before the next frame,
    // whenever the engine's driver hands its events over. The keys must be
    // watched.
    bool game_took(const std::string& code) {
        const auto deadline = std::chrono::steady_clock::now() + SHOW_TIMEOUT;
        for (;;) {
            const std::vector<SeenKey> seen = page_->keys_seen();
            if (std::ranges::any_of(
                    seen, [&](const SeenKey& key) { return key.code == code && key.prevented; })) {
                return true;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                ADD_FAILURE() << "the game did not take " << code << " within "
                              << SHOW_TIMEOUT.count() << " ms; keys seen: " << listed(seen);
                return false;
            }
            std::this_thread::sleep_for(POLL_PAUSE);
        }
    }

    std::optional<PageShot> latest_;

private:
    // Any time will do for the first frame: the game counts only the time
    // between frames.
    static constexpr double FIRST_FRAME_MS = 1000.0;

    bool run_frames_from(double from, double every, int count) {
        const int ran = page_->run_frames(from, every, count);
        last_frame_ms_ = from + every * (count - 1);
        EXPECT_EQ(ran, count) << "frames run with the page's callback waiting";
        return ran == count;
    }

    double last_frame_ms_ = 0;
};

// A second of frames at each refresh rate runs the second's 60 steps: one a
// frame at 60 Hz, one every other frame at 120, five to every twelve frames
// at 144. Counted by the fill, a cell a step, the fill under way throughout.
TEST_P(ScriptedFrames, RunSixtyStepsInASecondOfFramesAt60And120And144Hertz) {
    ASSERT_TRUE(start_play());
    for (const int hertz : {60, 120, 144, 60}) {
        SCOPED_TRACE(testing::Message() << "frames at " << hertz << " Hz");
        const int before = painted();
        ASSERT_GE(before, 0);
        ASSERT_TRUE(run_frames(hertz, hertz));
        const int after = painted();
        ASSERT_LT(after, FILL_TICKS) << kept("fill over");
        EXPECT_NEAR(after - before, STEPS_PER_SECOND, 1)
            << "steps in a second of frames, from " << before << " cells of the fill; "
            << kept("a second");
    }
}

// The game takes a key at once, between frames, but the canvas shows the move
// only with its step, as the desktop game shows it on its next tick. At
// 120 Hz, with play started on a frame, a frame falls half a step after each
// frame with a step, and is due none (a step falls due a quarter step before
// its sixtieth of a second ends): the move keyed before it must not show yet,
// and shows on the next frame, with its step.
TEST_P(ScriptedFrames, AMoveKeyedBetweenFramesShowsOnlyOnTheNextFrameWithAStep) {
    ASSERT_TRUE(start_play());
    // The build, a step a frame, a few frames past the craft's tick.
    ASSERT_TRUE(run_frames(STEPS_PER_SECOND, CRAFT_TICK + 10));
    latest_ = shot();
    ASSERT_TRUE(latest_) << "no canvas to read";
    const std::optional<FinishedMaze> maze = read_finished_maze(latest_->capture);
    ASSERT_TRUE(maze && maze->craft)
        << "no craft on a finished maze after " << CRAFT_TICK + 10 << " steps; " << kept("built");
    const Spot start = *maze->craft;
    const std::vector<Spot> goals = border_flowers(maze->field);
    ASSERT_EQ(goals.size(), 1u) << kept("goals");
    const std::vector<Spot> path = shortest_path(maze->field, start, goals.front());
    ASSERT_GE(path.size(), 3u) << "no way from " << start << " to " << goals.front();
    // Into the room inside the start, always open.
    const Spot room = path[1];
    const Move& move = move_between(start, room);
    SCOPED_TRACE(testing::Message() << "flying " << move.name << " from " << start);
    const auto shows_craft_on = [&](Spot on, Spot off) {
        return is_craft(read_cell(latest_->capture, on)) &&
               !is_craft(read_cell(latest_->capture, off));
    };

    page_->watch_keys();
    press(move.key);
    ASSERT_TRUE(game_took(code_of(move.key)));
    ASSERT_TRUE(run_frames(120, 1));
    latest_ = shot();
    ASSERT_TRUE(latest_) << "no canvas to read";
    EXPECT_TRUE(shows_craft_on(start, room))
        << "the move was drawn on a frame with no step due; " << kept("no step");
    ASSERT_TRUE(run_frames(120, 1));
    latest_ = shot();
    ASSERT_TRUE(latest_) << "no canvas to read";
    EXPECT_TRUE(shows_craft_on(room, start))
        << "the frame with the move's step did not show it; " << kept("step");
}

// The canvas out of view and back, both reported before one frame, as where
// the browser ran no frame out of view: that frame, a second after the last,
// runs none of the second's steps, and play goes on from it at 60 steps a
// second. Then out of view with the frames still coming, as some browsers
// run them there: held at every frame, and again no burst once back. At
// 120 Hz throughout.
TEST_P(ScriptedFrames, OutOfViewAndBackBeforeAFrameOrWithFramesBetweenHoldsWithoutABurst) {
    constexpr double HERTZ = 120;
    constexpr int FRAMES_A_SECOND = 120;
    ASSERT_TRUE(start_play());
    ASSERT_TRUE(run_frames(HERTZ, FRAMES_A_SECOND));
    const int before = painted();
    ASSERT_GT(before, 0) << kept("no fill");
    ASSERT_GE(page_->report_view(false), 1) << "no observer watched the canvas";
    // Back in view, the next frame comes a second after the last: it runs
    // none of that second as steps, and the second after runs 60.
    const auto back_without_a_burst = [&](int held, const std::string& where) {
        ASSERT_GE(page_->report_view(true), 1);
        ASSERT_TRUE(run_frames(1, 1));
        EXPECT_EQ(painted(), held)
            << "the time away ran as steps on the frame back; " << kept(where);
        ASSERT_TRUE(run_frames(HERTZ, FRAMES_A_SECOND));
        EXPECT_NEAR(painted() - held, STEPS_PER_SECOND, 1)
            << "steps in the second after the frame back; " << kept("going on " + where);
    };
    ASSERT_NO_FATAL_FAILURE(back_without_a_burst(before, "frame back"));

    const int away = painted();
    ASSERT_GE(page_->report_view(false), 1);
    ASSERT_TRUE(run_frames(HERTZ, FRAMES_A_SECOND));
    EXPECT_EQ(painted(), away) << "steps ran out of view; " << kept("out of view");
    ASSERT_NO_FATAL_FAILURE(back_without_a_burst(away, "back in view"));
}

INSTANTIATE_TEST_SUITE_P(Engines, ScriptedFrames, ::testing::ValuesIn(ENGINES), engine_test_name);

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
                    (column == STATUS_X ? shown_char(cell, YELLOW, CYAN) == SETTLED_STATUS[row]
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
    const auto deadline = std::chrono::steady_clock::now() + BUILD_TIMEOUT;
    for (;;) {
        std::this_thread::sleep_for(POLL_PAUSE);
        const std::optional<PageShot> taken = page.capture(scratch);
        ASSERT_TRUE(taken) << "no canvas to read";
        if (status_text(taken->capture) == SETTLED_STATUS &&
            fresh_fill_prefix(taken->capture) >= STATUS_SETTLED_TICK) {
            return;
        }
        ASSERT_LT(std::chrono::steady_clock::now(), deadline)
            << "the status column never settled; " << describe(taken->capture, "settling");
    }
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
    std::optional<XvfbServer> xvfb;
    if (engine == Engine::webkit) {
        xvfb.emplace();
    }
    const StaticSite site(PETALWING_SITE_SERVER, PETALWING_SITE_DIR);
    BrowserPage page(engine, PETALWING_BROWSER_DRIVER, site.proxy(),
                     xvfb ? std::optional<std::string>(xvfb->display_name()) : std::nullopt,
                     Missing::nothing, ratio);
    page.open(site.root_url() + "index.html", FIT_VIEWPORTS[0].width, FIT_VIEWPORTS[0].height);
    const std::string scratch = kept_path("scratch");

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
                              << describe(early->capture, "canvas after resize to " +
                                                              std::to_string(viewport.width) + 'x' +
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
            const Capture shot = page.screenshot(kept_path("screenshot"));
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
                << describe(late->capture, "unjudged");
            if (crisp.wrong == 0) {
                unsharp.reset();
                break;
            }
            if (!unsharp) {
                const std::string kept = kept_path("screen " + std::to_string(viewport.width) +
                                                   'x' + std::to_string(viewport.height));
                shot.save_ppm(kept);
                std::ostringstream what;
                what << crisp.wrong << " screen pixels not the picture's at " << scale
                     << " screen pixels per block"
                     << " from (" << left << ", " << top << "), first " << *crisp.first_wrong
                     << "; the screenshot in " << kept << ", the "
                     << describe(early->capture, "canvas before") << "; the "
                     << describe(late->capture, "canvas after");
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
    const std::string scratch = kept_path("scratch");
    ASSERT_NO_FATAL_FAILURE(await_something_to_judge(page, scratch));
    double zoom = 1;
    for (int step = 1; step <= 2; ++step) {
        zoom *= 1.2;
        SCOPED_TRACE(testing::Message() << "zoomed to " << zoom);
        const double before = page.placement().view_width;
        page.zoom_in();
        // Laid out again once the viewport has shrunk by the step.
        const auto laid_out = std::chrono::steady_clock::now() + SHOW_TIMEOUT;
        PagePlacement placed = page.placement();
        while (placed.view_width > before / 1.1 && std::chrono::steady_clock::now() < laid_out) {
            std::this_thread::sleep_for(POLL_PAUSE);
            placed = page.placement();
        }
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
                const std::string kept = kept_path("screen zoomed " + std::to_string(step));
                screen.save_ppm(kept);
                unsharp = "the X server's screen, in " + kept + ", holds the picture nowhere at " +
                          std::to_string(SCALE) + " screen pixels a block; the " +
                          describe(late->capture, "canvas zoomed");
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
    BrowserPage page(engine, PETALWING_BROWSER_DRIVER, site.proxy(),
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

INSTANTIATE_TEST_SUITE_P(Engines, PageWithout,
                         ::testing::Combine(::testing::ValuesIn(ENGINES),
                                            ::testing::Values(Missing::webassembly,
                                                              Missing::canvas)),
                         [](const ::testing::TestParamInfo<std::tuple<Engine, Missing>>& param) {
                             return std::string(engine_name(std::get<0>(param.param))) + '_' +
                                    missing_name(std::get<1>(param.param));
                         });

// A browser that cannot start, such as Chromium without a usable sandbox,
// says why on its own stderr and ends; that line must reach the test's
// failure. A script that does the same stands in for the engine's browser.
// Chromium and Firefox only: WebKitWebDriver waits for a MiniBrowser that
// has ended until the test's deadline, though its line is then shown too.
class BrowserThatCannotStart : public ::testing::TestWithParam<Engine> {};

TEST_P(BrowserThatCannotStart, ItsOwnReasonIsInTheFailure) {
    const Engine engine = GetParam();
    std::string folder =
        (std::filesystem::temp_directory_path() / "pwr-broken-browser-XXXXXX").string();
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    const std::filesystem::path script = std::filesystem::path(folder) / "browser";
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
    std::filesystem::remove_all(folder);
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
    std::optional<XvfbServer> xvfb;
    if (engine == Engine::webkit) {
        xvfb.emplace();
    }
    // Beside the captures, for a look at the page that failed.
    const StaticSite site(PETALWING_SITE_SERVER,
                          planted_site(std::filesystem::path(PETALWING_CAPTURE_DIR) /
                                           (std::string("planted-site-") + engine_name(engine)),
                                       PETALWING_PLANTS_SCRIPT),
                          static_cast<int>(plants.size()));
    BrowserPage page(engine, PETALWING_BROWSER_DRIVER, site.proxy(),
                     xvfb ? std::optional<std::string>(xvfb->display_name()) : std::nullopt);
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
        const auto deadline = std::chrono::steady_clock::now() + SHOW_TIMEOUT;
        std::vector<Stray> found = strays(page, site);
        while (std::ranges::none_of(found,
                                    [&](const Stray& s) { return s.outside && names_trap(s); }) &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(milliseconds{50});
            found = strays(page, site);
        }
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
        const auto deadline = std::chrono::steady_clock::now() + SHOW_TIMEOUT;
        for (;;) {
            std::string state = page_->worker();
            if (holds(state)) {
                return state;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                ADD_FAILURE() << "the service worker did not show " << what << " within "
                              << SHOW_TIMEOUT.count() << " ms; last: " << state
                              << "; the server was asked for:" << served();
                return std::nullopt;
            }
            std::this_thread::sleep_for(milliseconds{50});
        }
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
        const std::optional<FinishedMaze> maze = wait_for_maze();
        ASSERT_TRUE(maze);
        ASSERT_TRUE(fly_to_goal(*maze));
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
    ASSERT_TRUE(wait_for_maze());
    ASSERT_TRUE(await_worker("the new build's cache alone", [&](const std::string& state) {
        return active_with(state, new_cache);
    }));
    load_again();
    EXPECT_EQ(page_->build_marks(), "B B");
    ASSERT_TRUE(wait_for_maze());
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
    const Capture icon = page_->image(site_->root_url() + "icon-16.png", kept_path("icon"));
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
    const auto deadline = std::chrono::steady_clock::now() + SHOW_TIMEOUT;
    while (!failure_shown() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(POLL_PAUSE);
    }
    ASSERT_TRUE(failure_shown()) << "no failure line within " << SHOW_TIMEOUT.count() << " ms";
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
            const Capture icon = page.image(url, kept_path("icon"));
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
