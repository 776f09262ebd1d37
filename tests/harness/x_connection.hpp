// A client connection to an X server, as a player's desktop sees a program:
// its window found by title, its pixels read back, keys typed into it through
// XTest and the close request sent to it. Depends on Xlib and XTest only;
// knows nothing of the game's code.
#pragma once

#include <X11/Xlib.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "capture.hpp"
#include "deadlines.hpp"

struct WindowSize {
    int width, height;
    friend bool operator==(const WindowSize&, const WindowSize&) = default;
    friend std::ostream& operator<<(std::ostream& out, const WindowSize& size);
};

// One image of a window's _NET_WM_ICON: `argb` holds width x height pixels,
// row by row from the top left, each 0xAARRGGBB.
struct WindowIconImage {
    int width, height;
    std::vector<std::uint32_t> argb;
};

// A window's WM_CLASS: the instance name and the class name, either of which
// a dock may match against a desktop entry's StartupWMClass.
struct WindowClass {
    std::string instance, class_name;
    friend bool operator==(const WindowClass&, const WindowClass&) = default;
    friend std::ostream& operator<<(std::ostream& out, const WindowClass& window_class);
};

// Where a window stands within its parent, and its size.
struct WindowGeometry {
    int x, y, width, height;
    friend bool operator==(const WindowGeometry&, const WindowGeometry&) = default;
    friend std::ostream& operator<<(std::ostream& out, const WindowGeometry& geometry);
};

// What a window manager's frame adds on each side of the window it holds.
struct FrameExtents {
    long left, right, top, bottom;
    friend bool operator==(const FrameExtents&, const FrameExtents&) = default;
    friend std::ostream& operator<<(std::ostream& out, const FrameExtents& extents);
};

// One client connection to an X server. X errors (a window that vanished, a
// capture of an unmapped window) never abort the process: each call below that
// can meet one reports it through its result instead.
// While one lives, a connection to the X server that breaks (Xlib then ends
// the process, naming only the display) also prints what `report` returns:
// the server's own log, say.
class LostServerReport {
public:
    explicit LostServerReport(std::function<std::string()> report);
    ~LostServerReport();
    LostServerReport(const LostServerReport&) = delete;
    LostServerReport& operator=(const LostServerReport&) = delete;
};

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

    // The items of a property made of 32-bit items, such as a list of
    // cardinals or windows, as Xlib hands them out (an unsigned long each), or
    // nothing if the window has no such property. Throws if it holds items of
    // another size, or more than `most`.
    std::optional<std::vector<unsigned long>> items_of(Window window, const char* property,
                                                       long most) const;
    // The images of the window's _NET_WM_ICON in the order it holds them, or
    // nothing if it has no such property. Throws if the property is not a
    // list of width, height and width x height pixels in 32-bit items.
    std::optional<std::vector<WindowIconImage>> window_icon(Window window) const;
    // The window's WM_CLASS, or nothing if it has none.
    std::optional<WindowClass> window_class(Window window) const;

    bool is_viewable(Window window) const;
    std::optional<WindowSize> size(Window window) const;

    std::optional<WindowGeometry> geometry(Window window) const;
    // The window's ancestor that is a child of the root: the frame a window
    // manager put it in, or the window itself when it has none.
    std::optional<Window> top_level(Window window) const;
    // The window's _NET_FRAME_EXTENTS, which a window manager sets on the
    // windows it frames; nothing if it has none, or not all four sides.
    std::optional<FrameExtents> frame_extents(Window window) const;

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
    // As press_chord, leaving the focus as it is, for a window manager's own
    // key bindings, which it takes from the window that has the focus.
    // Throws if a key has no keycode.
    void press_chord_without_focusing(std::span<const KeySym> keys) const;
    // What a window manager sends when the user clicks the close button.
    void request_close(Window window) const;

    // Whether the window has the keyboard focus.
    bool has_focus(Window window) const;
    // Asks the window manager to activate the window, as a taskbar or pager
    // does (a _NET_ACTIVE_WINDOW message to the root); the manager raises and
    // focuses it. Nothing happens without a window manager.
    void request_activation(Window window) const;
    // Asks to move and resize the window the way a program does its own:
    // with a manager, the request is redirected to it, which may refuse it.
    void request_move_resize(Window window, WindowGeometry geometry) const;
    // Asks the window manager to move and resize the window on the user's
    // behalf, as a pager or a tiling tool does (_NET_MOVERESIZE_WINDOW).
    void request_managed_move_resize(Window window, WindowGeometry geometry) const;

    // From now on, remember every window created as a child of the root.
    void watch_new_windows() const;
    // The windows created since the last call (or since watch_new_windows()).
    std::vector<Window> new_windows() const;

private:
    Display* display_;
};
