// Drives a real program from outside, the way a player's desktop would: a
// private X server, the program as a child process, its window found by title,
// its pixels read back, keys typed into it and the close request sent to it.
// Depends on POSIX, Xlib and XTest only; knows nothing of the game's code.
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Every wait here polls with a deadline, so a program that never gets there
// fails its test instead of hanging it.
using Milliseconds = std::chrono::milliseconds;

struct Rgb {
    std::uint8_t r, g, b;
    friend bool operator==(const Rgb&, const Rgb&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Rgb& c);
};

constexpr Rgb BLACK{0, 0, 0};

// A window's pixels as they were at one moment, row by row from the top left.
class Capture {
public:
    Capture(int width, int height, std::vector<Rgb> pixels);

    int width() const { return width_; }
    int height() const { return height_; }
    Rgb pixel(int x, int y) const;
    // A binary PPM, which any image viewer opens; throws if it cannot be written.
    void save_ppm(const std::string& path) const;

private:
    int width_;
    int height_;
    std::vector<Rgb> pixels_;
};

// A private Xvfb on a free display number, 1024 x 768 at 24 bits, no TCP. It
// never resets: by default the server resets whenever its last client leaves,
// refusing connections meanwhile, and a test's clients come and go.
// Throws if Xvfb is not on PATH or does not accept connections within a few
// seconds; stopped and reaped when destroyed.
class XvfbServer {
public:
    XvfbServer();
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // Such as ":3", ready to go in DISPLAY.
    const std::string& display_name() const { return display_name_; }

private:
    pid_t pid_;
    int pidfd_;
    int log_fd_;
    std::string display_name_;
};

// How a child process ended: an exit status, or the signal that killed it.
struct ProcessEnd {
    int exit_status;  // -1 when killed by a signal
    int signal;       // 0 when it exited

    static ProcessEnd exited_with(int status) { return {status, 0}; }
    friend bool operator==(const ProcessEnd&, const ProcessEnd&) = default;
    friend std::ostream& operator<<(std::ostream& out, const ProcessEnd& end);
};

// One run of the game binary with the test's environment, except that DISPLAY
// is `display` or, without one, unset. Its stdout is discarded and its stderr
// kept. Throws if it cannot be started; killed and reaped when destroyed, so no
// run outlives its test (nor the test process: it dies with its parent).
class GameProcess {
public:
    GameProcess(const std::string& binary, const std::optional<std::string>& display);
    // The game under another program, such as a memory checker: `command`
    // is the full path of that program and then its arguments.
    GameProcess(const std::vector<std::string>& command, const std::optional<std::string>& display);
    ~GameProcess();
    GameProcess(const GameProcess&) = delete;
    GameProcess& operator=(const GameProcess&) = delete;

    // How it ended, or nothing if it is still running after `timeout`.
    std::optional<ProcessEnd> wait_exit(Milliseconds timeout);
    // Everything written to stderr so far.
    std::string stderr_text() const;

private:
    pid_t pid_;
    int pidfd_;
    int stderr_fd_;
    std::optional<ProcessEnd> end_;
};

struct WindowSize {
    int width, height;
    friend bool operator==(const WindowSize&, const WindowSize&) = default;
    friend std::ostream& operator<<(std::ostream& out, const WindowSize& size);
};

// One client connection to an X server. X errors (a window that vanished, a
// capture of an unmapped window) never abort the process: each call below that
// can meet one reports it through its result instead.
class XConnection {
public:
    // Throws if no server answers at `display_name`.
    explicit XConnection(const std::string& display_name);
    ~XConnection();
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    Display* get() const { return display_; }

    // A window anywhere in the tree whose _NET_WM_NAME or WM_NAME is `title`.
    std::optional<Window> find_window(std::string_view title) const;
    // As find_window, waiting also until the window is mapped and viewable,
    // since only then can it be captured or given focus.
    std::optional<Window> wait_for_window(std::string_view title, Milliseconds timeout) const;
    // The window's _NET_WM_NAME and WM_NAME, those it has.
    std::vector<std::string> titles(Window window) const;
    // Every top-level window with its titles and size, for failure messages.
    std::string describe_windows() const;

    bool is_viewable(Window window) const;
    std::optional<WindowSize> size(Window window) const;

    // Nothing if the window is gone or not viewable. The image request is the
    // last request it sends (FrameCounter orders its frames by it).
    std::optional<Capture> capture(Window window) const;
    // The first capture for which `holds` is true, or nothing by the deadline.
    std::optional<Capture> wait_for_capture(Window window, Milliseconds timeout,
                                            const std::function<bool(const Capture&)>& holds) const;

    // Focuses the window (there is no window manager to do it), then presses
    // and releases the key through XTest. Throws if the key has no keycode or
    // the window does not take the focus.
    void press_key(Window window, KeySym key) const;
    // Focuses the window as press_key does, then presses and releases `count`
    // keys, taking `keys` in turn, with no pause at all: each press and release
    // is flushed to the server at once, and one round trip at the end waits
    // until the server has taken them all. Throws as press_key does.
    void press_keys_fast(Window window, std::span<const KeySym> keys, std::size_t count) const;
    // Focuses the window as press_key does, then holds the keys down in
    // order, such as Control_L, Alt_L, End, and lets them go in reverse: one
    // key combination. Throws as press_key does.
    void press_chord(Window window, std::span<const KeySym> keys) const;
    // Presses and releases the key through XTest and leaves the focus as it
    // is, for a server whose compositor focuses a new window itself: under
    // weston's Xwayland, a client's XSetInputFocus on the game's window stops
    // keys from reaching it. Throws if the key has no keycode.
    void press_key_without_focusing(KeySym key) const;
    // What a window manager sends when the user clicks the close button.
    void request_close(Window window) const;

    // From now on, remember every window created as a child of the root.
    void watch_new_windows() const;
    // The windows created since the last call (or since watch_new_windows()).
    std::vector<Window> new_windows() const;

private:
    Display* display_;
};
