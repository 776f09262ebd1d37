#include "browser_page.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

#include "child_process.hpp"
#include "x_connection.hpp"

namespace {

using child_process::fail;
using child_process::fail_errno;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Text after the last newline counts as a line too, and a final newline adds no empty one: "a\nb"
// and "a\nb\n" both give two lines, and empty text gives none.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// A self-signed certificate for 127.0.0.1 and its key, made by openssl into
// `folder` as certificate.pem and key.pem, good for a day: named by the
// address as browsers check it (subjectAltName) and as older clients do
// (CN). The key is EC, made at once where an RSA key takes a while.
void make_certificate(const std::string& folder) {
    const std::string openssl = child_process::find_on_path("openssl", "install openssl");
    std::vector<std::string> arguments{openssl, "req", "-x509", "-nodes", "-days", "1"};
    arguments.insert(arguments.end(), {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256"});
    arguments.insert(arguments.end(),
                     {"-keyout", folder + "/key.pem", "-out", folder + "/certificate.pem"});
    arguments.insert(arguments.end(),
                     {"-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
    const int log_fd = child_process::make_log_file("openssl-output");
    const child_process::Spawned tool = child_process::spawn(
        openssl, arguments, child_process::environment_with("OPENSSL_CONF", std::nullopt),
        {.stdout_fd = log_fd, .stderr_fd = log_fd});
    const bool ended = child_process::ended_within(tool.pidfd, SERVER_START_TIMEOUT);
    const std::optional<int> status =
        child_process::stop(tool.pid, tool.pidfd, SIGKILL, STOP_TIMEOUT);
    const std::string output = child_process::read_whole(log_fd);
    close(log_fd);
    if (!ended || !status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
        fail(std::string("openssl req -x509 ") + (ended ? "failed" : "did not end") +
             " making the site's certificate: " + output);
    }
}

}  // namespace

// The name is also the argument the driver script is started with, so a change here must be
// matched there.
const char* engine_name(Engine engine) {
    switch (engine) {
        case Engine::chromium:
            return "chromium";
        case Engine::firefox:
            return "firefox";
        case Engine::webkit:
            return "webkit";
    }
    return "unknown";
}

std::ostream& operator<<(std::ostream& out, Engine engine) {
    return out << engine_name(engine);
}

std::ostream& operator<<(std::ostream& out, Hosting hosting) {
    switch (hosting) {
        case Hosting::test_server:
            return out << "the tests' server";
        case Hosting::host:
            return out << "a host";
        case Hosting::https_host:
            return out << "a host over https";
    }
    return out << "hosting " << static_cast<int>(hosting);
}

// Also the tail of the driver's optional argument: canvas becomes "without-canvas".
const char* missing_name(Missing missing) {
    switch (missing) {
        case Missing::nothing:
            return "nothing";
        case Missing::webassembly:
            return "webassembly";
        case Missing::canvas:
            return "canvas";
    }
    return "unknown";
}

std::ostream& operator<<(std::ostream& out, Missing missing) {
    return out << missing_name(missing);
}

const char* context_name(BrowserContext context) {
    switch (context) {
        case BrowserContext::apart:
            return "apart";
        case BrowserContext::browser_default:
            return "browser_default";
    }
    return "unknown";
}

std::vector<std::string> files_under(const std::string& folder) {
    const std::filesystem::path root(folder);
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
            files.push_back('/' + std::filesystem::relative(entry.path(), root).generic_string());
        }
    }
    return files;
}

StaticSite::StaticSite(const std::string& script, const std::string& folder, int traps,
                       const std::string& other_folder, Hosting hosting)
    : log_fd_(child_process::make_log_file("site-log")) {
    if (!std::filesystem::is_directory(folder)) {
        close(log_fd_);
        fail("no site at " + folder + "; build it first (build_site in scripts/common.sh)");
    }
    files_ = files_under(folder);
    folder_ = folder;
    const std::string python = child_process::find_on_path("python3", "install python3");
    std::vector<std::string> arguments{python, script, folder, std::to_string(traps), other_folder};
    if (hosting != Hosting::test_server) {
        arguments.emplace_back("--host");
    }
    const bool secure = hosting == Hosting::https_host;
    if (secure) {
        try {
            certificate_folder_.emplace();
            make_certificate(certificate_folder_->path());
        } catch (...) {
            close(log_fd_);
            throw;
        }
        arguments.insert(arguments.end(),
                         {"--tls", *certificate(), certificate_folder_->path() + "/key.pem"});
    }
    const child_process::Spawned server = child_process::spawn(
        python, arguments, child_process::environment_with("PYTHONUNBUFFERED", "1"), log_fd_, -1);
    pid_ = server.pid;
    pidfd_ = server.pidfd;
    const std::size_t expected = 1 + (secure ? 1 : 0) + static_cast<std::size_t>(traps);
    // The ports, the secure one's and every trap's, come in one write; the
    // server ending first means it gave up.
    std::vector<std::string> lines;
    bool ended = false;
    poll_until(SERVER_START_TIMEOUT, milliseconds{0}, [&] {
        lines = lines_of(log());
        if (!lines.empty() && lines.front().starts_with("port ") && lines.size() >= expected) {
            return true;
        }
        ended = child_process::ended_within(pidfd_, milliseconds{20});
        return ended;
    });
    if (!ended && !lines.empty() && lines.front().starts_with("port ") &&
        lines.size() >= expected) {
        port_ = std::stoi(lines.front().substr(5));
        for (std::size_t i = 1; i < expected; ++i) {
            const std::string& line = lines[i];
            if (line.starts_with("tls ")) {
                secure_port_ = std::stoi(line.substr(4));
            } else {
                traps_.push_back(std::stoi(line.substr(5)));
            }
        }
        return;
    }
    const std::string output = log();
    child_process::stop(pid_, pidfd_, SIGKILL, STOP_TIMEOUT);
    close(log_fd_);
    fail("the static server did not start; it wrote: " + output);
}

StaticSite::~StaticSite() {
    stop();
    close(log_fd_);
}

void StaticSite::stop() {
    if (pid_ > 0) {
        child_process::stop(pid_, pidfd_, SIGTERM, STOP_TIMEOUT);
        pid_ = -1;
    }
}

std::string StaticSite::root_url(const std::string& host) const {
    if (secure_port_ != 0) {
        return "https://" + host + ':' + std::to_string(secure_port_) + '/';
    }
    return "http://" + host + ':' + std::to_string(port_) + '/';
}

std::optional<std::string> StaticSite::certificate() const {
    if (!certificate_folder_) {
        return std::nullopt;
    }
    return certificate_folder_->path() + "/certificate.pem";
}

// Read afresh from the file at each call, so it includes what the server has written since the
// last one.
std::string StaticSite::log() const {
    return child_process::read_whole(log_fd_);
}

std::string StaticSite::proxy() const {
    return "127.0.0.1:" + std::to_string(port_);
}

std::vector<ServedRequest> StaticSite::requests() const {
    std::vector<ServedRequest> requests;
    for (const std::string& line : lines_of(log())) {
        if (line.starts_with("request ")) {
            std::istringstream fields(line.substr(8));
            ServedRequest request;
            std::string word;
            fields >> request.method >> request.target >> request.status;
            if (fields >> word && word == "upgrade") {
                fields >> request.upgrade;
            }
            requests.push_back(std::move(request));
        }
    }
    return requests;
}

std::vector<std::string> StaticSite::trapped() const {
    std::vector<std::string> trapped;
    for (const std::string& line : lines_of(log())) {
        if (line.starts_with("trapped ")) {
            trapped.push_back(line.substr(8));
        }
    }
    return trapped;
}

BrowserPage::BrowserPage(Engine engine, const std::string& driver_script, const std::string& proxy,
                         const std::optional<std::string>& display, Missing missing, double ratio,
                         const std::optional<std::string>& trusted_certificate,
                         BrowserContext context)
    : engine_(engine), display_(display) {
    const std::string node = child_process::find_on_path("node", "install nodejs");
    std::vector<std::string> arguments{node, driver_script, engine_name(engine), proxy};
    if (missing != Missing::nothing) {
        arguments.push_back(std::string("without-") + missing_name(missing));
    }
    if (ratio != 1) {
        std::ostringstream option;
        option << "ratio=" << ratio;
        arguments.push_back(option.str());
    }
    if (trusted_certificate) {
        arguments.push_back("certificate=" + *trusted_certificate);
    }
    if (context == BrowserContext::browser_default) {
        arguments.push_back("default-context");
    }
    int to_child[2];
    int from_child[2];
    if (pipe2(to_child, O_CLOEXEC) != 0) {
        fail_errno("pipe2");
    }
    if (pipe2(from_child, O_CLOEXEC) != 0) {
        close(to_child[0]);
        close(to_child[1]);
        fail_errno("pipe2");
    }
    // The replies come on a pipe of their own, named to the driver by its
    // number: the driver's stdout goes with its stderr into the log, and so
    // do the browser's own stdout and stderr, which the driver passes on. No
    // line a browser prints can then be taken for a reply, and a browser
    // that fails to start has said why in the log by the time the driver
    // replies.
    arguments.push_back("--replies-fd=" + std::to_string(from_child[1]));
    try {
        stderr_fd_ = child_process::make_log_file("driver-stderr");
        // SIGTERM, not SIGKILL, when the test process dies: the driver then
        // closes its browser, which runs in a process group of its own.
        const child_process::Spawned driver = child_process::spawn(
            node, arguments, child_process::environment_with("DISPLAY", display),
            {.stdin_fd = to_child[0],
             .stdout_fd = stderr_fd_,
             .stderr_fd = stderr_fd_,
             .inherited_fd = from_child[1],
             .death_signal = SIGTERM});
        pid_ = driver.pid;
        pidfd_ = driver.pidfd;
    } catch (...) {
        for (const int fd : {to_child[0], to_child[1], from_child[0], from_child[1], stderr_fd_}) {
            if (fd >= 0) {
                close(fd);
            }
        }
        throw;
    }
    close(to_child[0]);
    close(from_child[1]);
    to_driver_ = to_child[1];
    from_driver_ = from_child[0];
    std::string why;
    try {
        const std::string ready = read_line(Clock::now() + BROWSER_START_TIMEOUT);
        if (ready == "ok ready") {
            return;
        }
        why = ready + "; driver stderr: " + driver_stderr();
    } catch (const std::exception& error) {
        // Ended or silent: read_line's message carries the driver's stderr.
        why = error.what();
    }
    child_process::stop(pid_, pidfd_, SIGTERM, STOP_TIMEOUT);
    close(to_driver_);
    close(from_driver_);
    close(stderr_fd_);
    fail("the " + std::string(engine_name(engine)) + " driver did not start: " + why);
}

// Turns a failed exchange into false, which lets the destructor call it without an exception
// escaping.
bool BrowserPage::quit() noexcept {
    try {
        command("quit", BROWSER_REPLY_TIMEOUT);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

BrowserPage::~BrowserPage() {
    // A driver that does not quit is ended all the same: the end of its
    // stdin, then SIGTERM, make it close its browser.
    quit();
    close(to_driver_);
    child_process::stop(pid_, pidfd_, SIGTERM, STOP_TIMEOUT);
    // Closed only after the driver is stopped, so that anything it still writes on its way out has
    // a reader's end to go to.
    close(from_driver_);
    close(stderr_fd_);
}

// Returns the next line without its newline; the deadline covers the whole line, however many
// reads it takes.
std::string BrowserPage::read_line(Clock::time_point deadline) {
    for (;;) {
        // Looked at before waiting, because one read may bring several lines. If "ok 2\na\nb\n"
        // arrives at once, this call returns "ok 2" and the next two find "a" and "b" here, where
        // waiting on the pipe would be in vain.
        const std::size_t newline = pending_.find('\n');
        if (newline != std::string::npos) {
            std::string line = pending_.substr(0, newline);
            pending_.erase(0, newline + 1);
            return line;
        }
        if (!child_process::wait_readable(from_driver_, deadline)) {
            fail("the browser driver did not answer in time; its stderr: " + driver_stderr());
        }
        char buffer[65536];
        const ssize_t got = read(from_driver_, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // Zero is end of file: the driver has closed its stdout.
        if (got <= 0) {
            fail("the browser driver ended; its stderr: " + driver_stderr());
        }
        pending_.append(buffer, static_cast<std::size_t>(got));
    }
}

// Sends one line and returns what follows "ok" in the one-line reply: "ok 3" gives "3", a bare
// "ok" gives an empty string, and anything else fails with the driver's words. The request must
// hold no newline of its own, since that is what ends it.
std::string BrowserPage::command(const std::string& line, milliseconds timeout) {
    const std::string sent = line + '\n';
    std::size_t written = 0;
    // A pipe may take only part of the data, so the rest is sent from where the last write
    // stopped.
    while (written < sent.size()) {
        const ssize_t done = write(to_driver_, sent.data() + written, sent.size() - written);
        if (done < 0 && errno == EINTR) {
            continue;
        }
        if (done <= 0) {
            fail_errno("writing to the browser driver");
        }
        written += static_cast<std::size_t>(done);
    }
    std::string reply = read_line(Clock::now() + timeout);
    if (reply == "ok") {
        return "";
    }
    if (reply.starts_with("ok ")) {
        return reply.substr(3);
    }
    fail("the browser driver, asked \"" + line + "\", answered \"" + reply +
         "\"; its stderr: " + driver_stderr());
}

// The reply to the command is a count, and that many lines follow it. They must all be read here,
// or the next command would take a leftover line for its reply.
std::vector<std::string> BrowserPage::listing(const std::string& line) {
    const int count = std::stoi(command(line));
    std::vector<std::string> items;
    // A negative count would turn into an enormous size; as zero it gives an empty list, like the
    // loop below.
    items.reserve(static_cast<std::size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        items.push_back(read_line(Clock::now() + BROWSER_REPLY_TIMEOUT));
    }
    return items;
}

void BrowserPage::open(const std::string& url, int width, int height) {
    command("open " + url + ' ' + std::to_string(width) + ' ' + std::to_string(height));
}

std::optional<std::string> BrowserPage::resize(int width, int height) {
    constexpr std::string_view UNREACHABLE = "unreachable ";
    const std::string reply =
        command("viewport " + std::to_string(width) + ' ' + std::to_string(height));
    if (reply.starts_with(UNREACHABLE)) {
        return reply.substr(UNREACHABLE.size());
    }
    return std::nullopt;
}

std::string BrowserPage::title() {
    return command("title");
}

std::optional<PageShot> BrowserPage::capture(const std::string& scratch_file, bool every_pixel) {
    std::istringstream reply(
        command("capture " + scratch_file + (every_pixel ? " full " : " blocks ") +
                std::to_string(PICTURE_WIDTH) + ' ' + std::to_string(PICTURE_HEIGHT)));
    double now = 0;
    std::string visibility;
    reply >> now >> visibility;
    std::optional<Capture> pixels = Capture::read_ppm(scratch_file);
    if (!pixels) {
        return std::nullopt;
    }
    if (!every_pixel) {
        constexpr int BLOCK = 4;
        const int width = pixels->width() * BLOCK;
        const int height = pixels->height() * BLOCK;
        std::vector<Rgb> blocks(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                blocks[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                       static_cast<std::size_t>(x)] = pixels->pixel(x / BLOCK, y / BLOCK);
            }
        }
        pixels.emplace(width, height, std::move(blocks));
    }
    return PageShot{std::move(*pixels), now, visibility == "visible"};
}

PageLayout BrowserPage::layout() {
    std::istringstream reply(command("layout"));
    PageLayout layout{};
    // Read by position, so this order is part of the agreement with the driver.
    reply >> layout.scroll_x >> layout.scroll_y >> layout.focused >> layout.canvas_width >>
        layout.canvas_height >> layout.page_width >> layout.page_height >> layout.window_width >>
        layout.window_height;
    return layout;
}

std::vector<ScrollReading> BrowserPage::scrolls(milliseconds span) {
    std::vector<ScrollReading> readings;
    for (const std::string& line : listing("scrolls " + std::to_string(span.count()))) {
        std::istringstream fields(line);
        ScrollReading reading{};
        if (!(fields >> reading.now >> reading.x >> reading.y)) {
            fail("the browser driver gave the scroll reading \"" + line + '"');
        }
        readings.push_back(reading);
    }
    return readings;
}

PagePlacement BrowserPage::placement() {
    const std::string reply = command("placement");
    std::istringstream fields(reply);
    PagePlacement placement{};
    PageBox& canvas = placement.canvas;
    std::string help;
    fields >> placement.ratio >> placement.view_width >> placement.view_height >>
        placement.page_width >> placement.page_height >> canvas.left >> canvas.top >>
        canvas.width >> canvas.height >> help;
    if (help == "help") {
        PageBox line{};
        fields >> line.left >> line.top >> line.width >> line.height;
        placement.help = line;
    }
    if (!fields || (help != "help" && help != "nohelp")) {
        fail("the browser driver's placement makes no sense: " + reply);
    }
    return placement;
}

Capture BrowserPage::screenshot(const std::string& scratch_file) {
    command("screenshot " + scratch_file);
    std::optional<Capture> shot = Capture::read_ppm(scratch_file);
    if (!shot) {
        fail("the browser driver's screenshot in " + scratch_file + " is no PPM");
    }
    return std::move(*shot);
}

std::string BrowserPage::storage() {
    return command("storage");
}

std::string BrowserPage::worker() {
    return command("worker");
}

std::string BrowserPage::build_marks() {
    return command("buildmarks");
}

std::string BrowserPage::navigation() {
    return command("navigation");
}

Capture BrowserPage::image(const std::string& url, const std::string& scratch_file) {
    command("image " + url + ' ' + scratch_file);
    std::optional<Capture> pixels = Capture::read_ppm(scratch_file);
    if (!pixels) {
        fail("the image " + url + " did not come back as a picture in " + scratch_file);
    }
    return std::move(*pixels);
}

std::vector<std::string> BrowserPage::installability() {
    return listing("installability");
}

void BrowserPage::press(const std::string& code) {
    command("press " + code);
}

// Holds a key down for the given number of auto-repeats. In WebKit the X server produces them at a
// rate set here, and `pause` plays no part; in the other engines each repeat is one more "down"
// command, sent after `pause`.
void BrowserPage::hold(const std::string& code, KeySym keysym, int repeats, milliseconds pause) {
    if (engine_ == Engine::webkit) {
        if (!display_) {
            fail("a held key in WebKit needs its X server");
        }
        const XConnection x(*display_);
        Display* display = x.get();
        // Slow enough that the number of repeats in the hold is certain: the
        // key is let go half an interval after the last repeat wanted.
        constexpr unsigned DELAY_MS = 300;
        constexpr unsigned INTERVAL_MS = 1000;
        XkbSetAutoRepeatRate(display, XkbUseCoreKbd, DELAY_MS, INTERVAL_MS);
        XAutoRepeatOn(display);
        // With no window manager the keyboard follows the pointer: put it
        // over the browser's window, which stands at the screen's top left.
        XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, 100, 100);
        const KeyCode key = XKeysymToKeycode(display, keysym);
        XTestFakeKeyEvent(display, key, True, 0);
        // Sends the press to the server now; left in Xlib's buffer, it would go out late and the
        // sleep would not measure the hold.
        XSync(display, False);
        // Three repeats come at 300, 1300 and 2300 ms, and the key is let go at 300 + 2 * 1000 +
        // 500 = 2800 ms, before the fourth at 3300. With none wanted the sleep must be skipped:
        // the unsigned sum would wrap round to a huge wait.
        if (repeats > 0) {
            std::this_thread::sleep_for(milliseconds{
                DELAY_MS + static_cast<unsigned>(repeats - 1) * INTERVAL_MS + INTERVAL_MS / 2});
        }
        XTestFakeKeyEvent(display, key, False, 0);
        XSync(display, False);
        return;
    }
    // Two repeats make three "down" commands and, with a pause of 50 ms, an "up" no sooner than
    // 150 ms after the first.
    command("down " + code);
    for (int i = 0; i < repeats; ++i) {
        std::this_thread::sleep_for(pause);
        command("down " + code);
    }
    std::this_thread::sleep_for(pause);
    command("up " + code);
}

void BrowserPage::click(int x, int y) {
    command("click " + std::to_string(x) + ' ' + std::to_string(y));
}

void BrowserPage::chord(const std::string& modifier, const std::string& code) {
    command("chord " + modifier + ' ' + code);
}

void BrowserPage::zoom_in() {
    if (engine_ != Engine::webkit || !display_) {
        fail("zooming by the keyboard is for WebKit, on its X server");
    }
    const XConnection x(*display_);
    Display* display = x.get();
    // With no window manager the keyboard follows the pointer: put it over
    // the browser's window, which stands at the screen's top left.
    XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, 100, 100);
    const KeyCode control = XKeysymToKeycode(display, XK_Control_L);
    const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
    const KeyCode plus = XKeysymToKeycode(display, XK_plus);
    // "+" shares a key with another, above it, on most keyboards.
    const bool shifted = XkbKeycodeToKeysym(display, plus, 0, 0) != XK_plus;
    XTestFakeKeyEvent(display, control, True, 0);
    if (shifted) {
        XTestFakeKeyEvent(display, shift, True, 0);
    }
    XTestFakeKeyEvent(display, plus, True, 0);
    XTestFakeKeyEvent(display, plus, False, 0);
    if (shifted) {
        XTestFakeKeyEvent(display, shift, False, 0);
    }
    XTestFakeKeyEvent(display, control, False, 0);
    XSync(display, False);
}

Capture BrowserPage::display_screenshot() {
    if (!display_) {
        fail("the browser has no X server of the test's to read");
    }
    const XConnection x(*display_);
    std::optional<Capture> shot = x.capture(DefaultRootWindow(x.get()));
    if (!shot) {
        fail("the X server's screen could not be read");
    }
    return std::move(*shot);
}

void BrowserPage::press_on_keyboard(const std::string& code, KeySym keysym) {
    // A hold without repeats is a press, through the X server in WebKit.
    hold(code, keysym, 0, milliseconds{0});
}

void BrowserPage::watch_keys() {
    command("watchkeys");
}

// Each line is three words: the code, whether the default action was prevented, and the focus. Any
// second word but "prevented" counts as not prevented.
std::vector<SeenKey> BrowserPage::keys_seen() {
    std::vector<SeenKey> keys;
    for (const std::string& line : listing("keys")) {
        std::istringstream fields(line);
        SeenKey key;
        std::string prevented;
        fields >> key.code >> prevented >> key.focused;
        key.prevented = prevented == "prevented";
        keys.push_back(std::move(key));
    }
    return keys;
}

std::vector<ShownElement> BrowserPage::shown() {
    std::vector<ShownElement> elements;
    for (const std::string& line : listing("shown")) {
        std::istringstream fields(line);
        ShownElement element{};
        fields >> element.tag >> element.id >> element.lines;
        // The text comes last and is taken to the end of the line, as it may contain spaces; the
        // space before it is skipped first.
        std::getline(fields >> std::ws, element.text);
        elements.push_back(std::move(element));
    }
    return elements;
}

void BrowserPage::hide() {
    command("hide");
}

void BrowserPage::show() {
    command("show");
}

void BrowserPage::enter_frame() {
    command("frame");
}

std::pair<double, double> BrowserPage::scroll_top_to(int x, int y) {
    std::istringstream reply(command("scroll " + std::to_string(x) + ' ' + std::to_string(y)));
    std::pair<double, double> at{-1, -1};
    reply >> at.first >> at.second;
    return at;
}

int BrowserPage::run_frames(double from, double every, int count) {
    // Every digit a double has, so that the page runs frames at exactly the
    // times the test worked out.
    char times[64];
    std::snprintf(times, sizeof times, "%.17g %.17g", from, every);
    return std::stoi(command("frames " + std::string(times) + ' ' + std::to_string(count)));
}

int BrowserPage::report_view(bool in_view) {
    return std::stoi(command(in_view ? "view in" : "view out"));
}

std::vector<std::string> BrowserPage::console() {
    return listing("console");
}

std::vector<PageRequest> BrowserPage::requests() {
    std::vector<PageRequest> requests;
    for (const std::string& line : listing("requests")) {
        const std::size_t space = line.find(' ');
        if (space == std::string::npos) {
            requests.push_back({"request", line});
        } else {
            requests.push_back({line.substr(0, space), line.substr(space + 1)});
        }
    }
    return requests;
}

std::string BrowserPage::driver_stderr() const {
    return child_process::read_whole(stderr_fd_);
}
