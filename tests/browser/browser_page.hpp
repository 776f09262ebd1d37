// Drives the game's page in a real browser from outside, the way the window
// tests drive its window: the site served by a static server on the loopback
// address, one of Debian's browsers driven by driver.mjs through a line on
// its stdin per command, the canvas's pixels read back into a Capture that
// the harness's screen reader decodes, and what the page did besides:
// its console, its requests and what it stored. Knows nothing of the game
// but the size of its picture.
#pragma once

#include <X11/X.h>
#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "capture.hpp"
#include "deadlines.hpp"
#include "temporary_folder.hpp"

// The three engines, each by the browser Debian ships for it.
enum class Engine { chromium, firefox, webkit };
const char* engine_name(Engine engine);
std::ostream& operator<<(std::ostream& out, Engine engine);

// A feature the browser is started without, for the page's failure report:
// WebAssembly by the engine's own switch, or a canvas whose 2D context is
// never granted (Chromium and Firefox only).
enum class Missing { nothing, webassembly, canvas };
const char* missing_name(Missing missing);
std::ostream& operator<<(std::ostream& out, Missing missing);

// The browser context the page is opened in: one of its own, which sends
// all of the page's requests through the proxy and which Chromium keeps as
// apart as an incognito window; or the browser's default one, as in a
// player's own profile, where no proxy applies (WebKit's session has that
// one alone, its proxy set for the whole session).
enum class BrowserContext { apart, browser_default };
const char* context_name(BrowserContext context);

// A request as the static server got it: the method, the target as the
// browser sent it (a path; through the proxy a whole URL, or host:port for
// CONNECT), the status it was answered with and the protocol it asked to
// upgrade to, if any ("websocket").
struct ServedRequest {
    std::string method;
    std::string target;
    std::string status;
    std::string upgrade;
};

// Every file under `folder`, as a page names it below the folder's URL:
// "/index.html".
std::vector<std::string> files_under(const std::string& folder);

// How the static server serves the site: caching nothing over http, as the
// tests' own server (every page fetches every file afresh); with a static
// host's caching headers over http (each file kept ten minutes, a strong
// ETag from its contents, Last-Modified, 304 to a request that holds the
// copy); or the same over https, with a certificate made for the run.
enum class Hosting { test_server, host, https_host };
std::ostream& operator<<(std::ostream& out, Hosting hosting);

// A static server for `folder` on 127.0.0.1, on a port the system picks;
// serve.py at `script`, run by python3. The same port is the browsers' proxy
// (BrowserPage), which refuses anything but the site's own files, so the
// server sees whatever the page asks for, wherever it points. `traps` more
// ports listen for TCP and UDP and serve nothing, to catch a connection made
// around the proxy. With `other_folder`, a request that names the server as
// "localhost" gets that folder's files: another site, of another origin, on
// the same proxy (over http only). Served over https, the site has a second
// port of its own, reached through the proxy by a tunnel to it, the one
// tunnel the proxy opens; its certificate, for 127.0.0.1, is made by
// openssl into a temporary folder that goes with the server. Throws if it
// does not listen within SERVER_START_TIMEOUT (deadlines.hpp); stopped when
// destroyed.
class StaticSite {
public:
    StaticSite(const std::string& script, const std::string& folder, int traps = 0,
               const std::string& other_folder = "", Hosting hosting = Hosting::test_server);
    ~StaticSite();
    StaticSite(const StaticSite&) = delete;
    StaticSite& operator=(const StaticSite&) = delete;

    // Such as "http://127.0.0.1:41234/", or over https "https://127.0.0.1:41236/"
    // (the secure port). The same server named by another host that leads to
    // the loopback address ("localhost") is another origin, and another site,
    // to a browser: the site of `other_folder`.
    std::string root_url(const std::string& host = "127.0.0.1") const;
    // The run's certificate, a PEM file, over https; nothing otherwise.
    std::optional<std::string> certificate() const;
    // The proxy's address for the browser: "127.0.0.1:41234".
    std::string proxy() const;
    // Every request so far, in order.
    std::vector<ServedRequest> requests() const;
    // The traps' ports, as many as asked for.
    const std::vector<int>& traps() const { return traps_; }
    // Every connection a trap got so far: "41235 tcp GET /x HTTP/1.1", "41235 udp 20".
    std::vector<std::string> trapped() const;
    // Every file of the folder as the server names it: "/index.html".
    const std::vector<std::string>& files() const { return files_; }
    // The folder served.
    const std::string& folder() const { return folder_; }
    // Ends the server, as a host gone away: its port answers nothing more.
    // What it logged stays readable.
    void stop();

private:
    std::string log() const;

    // Holds the certificate and its key while the server runs (https only).
    std::optional<TemporaryFolder> certificate_folder_;
    pid_t pid_;
    int pidfd_;
    int log_fd_;
    int port_ = 0;
    int secure_port_ = 0;  // 0 unless over https
    std::vector<int> traps_;
    std::vector<std::string> files_;
    std::string folder_;
};

// A request of the page's by the browser's own account: its kind where the
// engine says it ("image", "fetch", "websocket"; "request" where it does
// not) and its URL.
struct PageRequest {
    std::string kind;
    std::string url;
};

// The page's picture, in the pixels the screen reader reads it in (the
// window's): blocks of PICTURE_BLOCK x PICTURE_BLOCK pixels, one to each of
// the game's icon pixels, BLOCKS_WIDTH x BLOCKS_HEIGHT of them. The canvas
// holds each block as a square of a whole number of its own pixels.
inline constexpr int PICTURE_WIDTH = 640;
inline constexpr int PICTURE_HEIGHT = 480;
inline constexpr int PICTURE_BLOCK = 4;
inline constexpr int BLOCKS_WIDTH = PICTURE_WIDTH / PICTURE_BLOCK;
inline constexpr int BLOCKS_HEIGHT = PICTURE_HEIGHT / PICTURE_BLOCK;

// The canvas as the page holds it at one moment, with the browser's own
// clock at that moment (performance.now(), in milliseconds).
struct PageShot {
    Capture capture;
    double now;
    bool visible;  // document.visibilityState
};

// What the page's layout says: how far it is scrolled, what has the
// keyboard (an element's id, else its tag name), the canvas's size on it, and
// the page's whole size against the window's.
struct PageLayout {
    double scroll_x, scroll_y;
    std::string focused;
    double canvas_width, canvas_height;
    double page_width, page_height;
    double window_width, window_height;
};

// Where the page stood scrolled at one animation frame, by the browser's clock.
struct ScrollReading {
    double now;
    double x, y;
};

// A box on the page, in CSS pixels from the viewport's top left.
struct PageBox {
    double left, top, width, height;
    double right() const { return left + width; }
    double bottom() const { return top + height; }
};

// Where the page put its canvas and its line of help, against the viewport
// (the window's inner size) and the screen pixels it has to a CSS pixel.
struct PagePlacement {
    double ratio = 1;  // window.devicePixelRatio
    double view_width = 0, view_height = 0;
    double page_width = 0, page_height = 0;  // what the page would scroll over
    PageBox canvas{};
    std::optional<PageBox> help;  // nothing while the line is not shown
};

// A keydown as it left the page, seen by a listener on the window: the key
// by KeyboardEvent.code, whether its default was prevented, and what had the
// keyboard (an element's id, else its tag name).
struct SeenKey {
    std::string code;
    bool prevented = false;
    std::string focused;
};

// An element of the page's body (its scripts aside): its tag name, its id
// ("-" for none), the lines its text takes on the page, and that text.
struct ShownElement {
    std::string tag;
    std::string id;
    int lines = 0;
    std::string text;
};

// One browser with one page, driven through driver.mjs under node, all of
// the page's requests sent through `proxy` (StaticSite::proxy). WebKit
// runs on `display`, an X server the caller keeps; the others headless.
// `ratio` is the screen's pixels per CSS pixel that the browser is started
// with (WebKit's must be whole). `trusted_certificate`, a PEM file (such as
// StaticSite::certificate), is trusted by this browser alone, for its pages
// on 127.0.0.1 and for their service workers, never by the system.
// `context` is where the page is opened; out of its own context, what the
// page asks for is seen by the browser's own account (requests()) alone.
// Each call throws if the driver reports a failure or does not answer
// within its deadline (deadlines.hpp, scaled by PWR_TIMEOUT_SCALE), with
// whatever the driver and its browser wrote to stderr. Ended, with its
// browser, when destroyed.
class BrowserPage {
public:
    BrowserPage(Engine engine, const std::string& driver_script, const std::string& proxy,
                const std::optional<std::string>& display, Missing missing = Missing::nothing,
                double ratio = 1,
                const std::optional<std::string>& trusted_certificate = std::nullopt,
                BrowserContext context = BrowserContext::apart);
    ~BrowserPage();
    BrowserPage(const BrowserPage&) = delete;
    BrowserPage& operator=(const BrowserPage&) = delete;

    Engine engine() const { return engine_; }

    // Loads `url` in a viewport of the given size and waits for its load event.
    void open(const std::string& url, int width, int height);
    // The viewport made another size, the page kept.
    // Nothing once it is done; where the browser's window cannot be made
    // that small (MiniBrowser's), why.
    std::optional<std::string> resize(int width, int height);
    std::string title();
    // The picture on the canvas, a pixel of the capture to each of the
    // picture's; nothing if the page has no canvas to read. The pixels pass
    // through `scratch_file`, a PPM. Unless `every_pixel`, only the middle
    // pixel of each 4 x 4 block of the picture is read, all that the screen
    // reader looks at, and stands for its whole block in the capture; a
    // sixteenth of the work, for captures taken as fast as the tests poll.
    // Read in full, a canvas that holds the picture enlarged fails the test
    // where any block of its pixels for one of the picture's is not of one
    // colour.
    std::optional<PageShot> capture(const std::string& scratch_file, bool every_pixel = false);
    PageLayout layout();
    // The scroll position at every animation frame from the next one on,
    // until `span` of the browser's clock has passed since the first.
    std::vector<ScrollReading> scrolls(std::chrono::milliseconds span);
    PagePlacement placement();
    // The viewport as the screen shows it, a pixel of the capture to a
    // screen pixel, through `scratch_file`, a PPM.
    Capture screenshot(const std::string& scratch_file);
    // "cookies=\"\" localStorage=0 sessionStorage=0 indexedDB=0" and the like.
    std::string storage();
    // The page's service worker: "none absent" (or "none refused") where the
    // browser offers the page none, else "STATE controlled|uncontrolled
    // CACHES updating|settled": the active worker's state ("activated"; "-"
    // for no active worker yet), the page's cache names, comma-separated
    // ("-" for none), and whether another worker is being installed or waits.
    std::string worker();
    // The marks of a test's own builds: the page's and its script's, "-" each
    // where there is none.
    std::string build_marks();
    // How the page shown was reached: "navigate", or "reload" where it
    // loaded itself again (location.reload()).
    std::string navigation();
    // An image decoded by the page from `url`, through `scratch_file`, a PPM.
    Capture image(const std::string& url, const std::string& scratch_file);
    // What Chromium's DevTools say of the page as an app to install, one
    // line each: "installability-error ID", "manifest-error MESSAGE",
    // "manifest URL", "icon URL SIZES PURPOSE", "touch-icon URL".
    std::vector<std::string> installability();

    // Keys by KeyboardEvent.code ("ArrowLeft", "Enter", "Space"), as the
    // browser's own input events.
    void press(const std::string& code);
    // One keydown, `repeats` more as a held key sends them, then the keyup.
    // Chromium and Firefox take them from the driver, `pause` apart. WebKit's
    // driver cannot repeat a key, so there the key `keysym` is held on the X
    // server, whose own auto-repeat, slowed for the hold, sends the repeats.
    void hold(const std::string& code, KeySym keysym, int repeats, std::chrono::milliseconds pause);
    // A click at a point of the viewport.
    void click(int x, int y);
    // `code` pressed with `modifier` held ("ControlLeft", "AltLeft").
    void chord(const std::string& modifier, const std::string& code);
    // As press, but in WebKit through the X server's keyboard, as `keysym`:
    // for keys that WebKit's driver cannot tell apart (it sends the keypad's
    // Enter as the main one).
    void press_on_keyboard(const std::string& code, KeySym keysym);

    // WebKit's zoom one step in (MiniBrowser's Ctrl and +, 1.2 times), by
    // the X server's keyboard.
    void zoom_in();
    // The whole screen of WebKit's X server, as the player sees it there.
    Capture display_screenshot();

    // From now on, every keydown that reaches the window is kept.
    void watch_keys();
    // The keydowns kept since watch_keys; throws if the page watched is
    // gone (reloaded, or another in its place).
    std::vector<SeenKey> keys_seen();
    // What the page's body shows.
    std::vector<ShownElement> shown();

    // Another tab in front (Chromium, Firefox) or the window minimised
    // (WebKit), and back.
    void hide();
    void show();

    // From now on, the page read and judged (its canvas, console, keys,
    // storage) is the loaded page's first frame, an iframe; its requests
    // are the loaded page's and the frame's together.
    void enter_frame();
    // The loaded (top) page scrolled to a point; where it then stands, as
    // {x, y} in CSS pixels.
    std::pair<double, double> scroll_top_to(int x, int y);

    // Of a page whose time is scripted (scripted_frames.js planted in it):
    // `count` animation frames run at once, at `from` + i `every`
    // milliseconds of the page's frame clock, the first as soon as the page
    // has asked for a frame; how many of them found the page's callback
    // waiting.
    int run_frames(double from, double every, int count);
    // Of a page whose time is scripted: its observers report the canvas in
    // view, or out of it, before the next frame; how many elements they
    // reported.
    int report_view(bool in_view);

    // Every console message so far, "type text" each, page errors included.
    std::vector<std::string> console();
    // Every request the browser made for the page, by its own account:
    // Chromium's DevTools network events, Firefox's BiDi network events,
    // WebKit's resource list kept by the page itself.
    std::vector<PageRequest> requests();
    // Whatever the driver wrote to stderr so far, for failure messages.
    std::string driver_stderr() const;

private:
    // Asks the driver to close its browser and end; false if it did not say it had.
    bool quit() noexcept;
    std::string command(const std::string& line,
                        std::chrono::milliseconds timeout = BROWSER_REPLY_TIMEOUT);
    std::vector<std::string> listing(const std::string& line);
    std::string read_line(std::chrono::steady_clock::time_point deadline);

    Engine engine_;
    std::optional<std::string> display_;
    pid_t pid_ = -1;
    int pidfd_ = -1;
    int to_driver_ = -1;
    int from_driver_ = -1;
    int stderr_fd_ = -1;
    std::string pending_;
};
