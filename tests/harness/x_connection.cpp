#include "x_connection.hpp"

#include "child_process.hpp"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <ranges>
#include <sstream>
#include <thread>
#include <utility>

namespace {

using child_process::fail;

using Clock = std::chrono::steady_clock;

// Short enough that a wait ends within a frame or two of its condition.
constexpr Milliseconds POLL_INTERVAL{10};

// Errors come back asynchronously, long after the call that caused them, and
// Xlib's default handler ends the process. The calls whose failure matters
// here all have replies, and report it through their results.
int ignore_x_error(Display*, XErrorEvent*) {
    return 0;
}

// Set by a LostServerReport; called only on the way out.
std::function<std::string()>& lost_server_report() {
    static std::function<std::string()> report;
    return report;
}

// A connection that breaks ends the test process inside Xlib, which only
// names the display: say what the server's owner knows, before Xlib exits.
int report_lost_connection(Display* display) {
    std::fprintf(stderr, "the test's connection to the X server at %s broke\n",
                 DisplayString(display));
    if (lost_server_report()) {
        const std::string report = lost_server_report()();
        std::fprintf(stderr, "%s\n", report.c_str());
    }
    std::fflush(stderr);
    return 0;
}

// A property of type STRING or UTF8_STRING, as text.
std::optional<std::string> text_property(Display* display, Window window, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, 1024, False, AnyPropertyType, &type,
                           &format, &count, &after, &data) != Success) {
        return std::nullopt;
    }
    std::optional<std::string> text;
    if (data != nullptr && format == 8) {
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): Xlib's text comes as bytes
        text.emplace(reinterpret_cast<const char*>(data), count);
    }
    if (data != nullptr) {
        XFree(data);
    }
    return text;
}

std::vector<std::string> window_titles(Display* display, Window window) {
    std::vector<std::string> found;
    for (const char* name : {"_NET_WM_NAME", "WM_NAME"}) {
        if (auto text = text_property(display, window, XInternAtom(display, name, False))) {
            found.push_back(std::move(*text));
        }
    }
    return found;
}

std::vector<Window> children(Display* display, Window window) {
    Window root = None;
    Window parent = None;
    Window* list = nullptr;
    unsigned int count = 0;
    std::vector<Window> result;
    if (XQueryTree(display, window, &root, &parent, &list, &count) != 0 && list != nullptr) {
        result.assign(list, list + count);
        XFree(list);
    }
    return result;
}

// Visits `window` and then, depth first, every window below it, until `visit`
// returns false; false if it did.
bool walk_tree(Display* display, Window window, const std::function<bool(Window)>& visit) {
    if (!visit(window)) {
        return false;
    }
    for (const Window child : children(display, window)) {
        if (!walk_tree(display, child, visit)) {
            return false;
        }
    }
    return true;
}

std::optional<Window> find_titled(Display* display, Window window, std::string_view title) {
    std::optional<Window> found;
    walk_tree(display, window, [&](Window candidate) {
        const std::vector<std::string> names = window_titles(display, candidate);
        if (std::ranges::find(names, title) == names.end()) {
            return true;
        }
        found = candidate;
        return false;
    });
    return found;
}

// Every window in the tree below `window`, itself included, that has a title.
std::vector<Window> titled_windows(Display* display, Window window) {
    std::vector<Window> found;
    walk_tree(display, window, [&](Window candidate) {
        if (!window_titles(display, candidate).empty()) {
            found.push_back(candidate);
        }
        return true;
    });
    return found;
}

// Reads one colour channel out of a pixel value by its mask, scaled to 8 bits.
std::uint8_t channel(unsigned long value, unsigned long mask) {
    if (mask == 0) {
        return 0;
    }
    const int shift = std::countr_zero(mask);
    const unsigned long bits = mask >> shift;
    return static_cast<std::uint8_t>(((value & mask) >> shift) * 255 / bits);
}

void require_xtest(Display* display) {
    int event_base = 0;
    int error_base = 0;
    int major = 0;
    int minor = 0;
    if (XTestQueryExtension(display, &event_base, &error_base, &major, &minor) == False) {
        fail("the X server has no XTest extension");
    }
}

KeyCode keycode_of(Display* display, KeySym key) {
    const KeyCode code = XKeysymToKeycode(display, key);
    if (code == 0) {
        const char* name = XKeysymToString(key);
        fail(std::string("no keycode for keysym ") + (name != nullptr ? name : "(unnamed)"));
    }
    return code;
}

// There is no window manager to give the window the focus, and XTest's keys
// go wherever the focus is.
void take_focus(Display* display, Window window) {
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSync(display, False);
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    if (focus != window) {
        fail("the window did not take the keyboard focus");
    }
}

std::vector<KeyCode> keycodes_of(Display* display, std::span<const KeySym> keys) {
    std::vector<KeyCode> codes;
    for (const KeySym key : keys) {
        codes.push_back(keycode_of(display, key));
    }
    return codes;
}

// Holds the keys down in order and lets them go in reverse.
void fake_chord(Display* display, const std::vector<KeyCode>& codes) {
    for (const KeyCode code : codes) {
        XTestFakeKeyEvent(display, code, True, CurrentTime);
    }
    for (const KeyCode code : std::views::reverse(codes)) {
        XTestFakeKeyEvent(display, code, False, CurrentTime);
    }
    XSync(display, False);
}

// A request about `window` to the window manager, which listens on the root
// for them. Source 2 in the data marks the request as the user's, which a
// manager grants where it may refuse a program's own.
void send_to_window_manager(Display* display, Window window, const char* message,
                            const std::array<long, 5>& data) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, message, False);
    event.xclient.format = 32;
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-union-access): Xlib's message data is a C union
    std::copy(data.begin(), data.end(), std::begin(event.xclient.data.l));
    XSendEvent(display, DefaultRootWindow(display), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XSync(display, False);
}

constexpr long USER_SOURCE = 2;

}  // namespace

std::ostream& operator<<(std::ostream& out, const WindowSize& size) {
    return out << size.width << " x " << size.height;
}

XConnection::XConnection(const std::string& display_name)
    : display_(XOpenDisplay(display_name.c_str())) {
    if (display_ == nullptr) {
        fail("cannot connect to the X server at " + display_name);
    }
    XSetErrorHandler(ignore_x_error);
    XSetIOErrorHandler(report_lost_connection);
}

LostServerReport::LostServerReport(std::function<std::string()> report) {
    lost_server_report() = std::move(report);
}

LostServerReport::~LostServerReport() {
    lost_server_report() = nullptr;
}

XConnection::~XConnection() {
    XCloseDisplay(display_);
}

std::optional<Window> XConnection::find_window(std::string_view title) const {
    return find_titled(display_, DefaultRootWindow(display_), title);
}

std::optional<Window> XConnection::wait_for_window(std::string_view title,
                                                   Milliseconds timeout) const {
    return poll_until(timeout, POLL_INTERVAL, [&]() -> std::optional<Window> {
        const std::optional<Window> window = find_window(title);
        return window && is_viewable(*window) ? window : std::nullopt;
    });
}

std::string XConnection::describe_windows() const {
    std::ostringstream out;
    const std::vector<Window> top_level = children(display_, DefaultRootWindow(display_));
    out << top_level.size() << " top-level window(s)";
    for (const Window window : top_level) {
        out << "\n  0x" << std::hex << window << std::dec;
        for (const std::string& title : window_titles(display_, window)) {
            out << " \"" << title << '"';
        }
        if (const auto window_size = size(window)) {
            out << ' ' << *window_size;
        }
        out << (is_viewable(window) ? " viewable" : " not viewable");
    }
    // A window manager puts the game's window inside a frame of its own.
    const std::vector<Window> titled = titled_windows(display_, DefaultRootWindow(display_));
    out << "\n" << titled.size() << " titled window(s) in the whole tree";
    for (const Window window : titled) {
        out << "\n  0x" << std::hex << window << std::dec;
        for (const std::string& title : window_titles(display_, window)) {
            out << " \"" << title << '"';
        }
    }
    return out.str();
}

std::ostream& operator<<(std::ostream& out, const WindowGeometry& geometry) {
    return out << geometry.width << " x " << geometry.height << " at " << geometry.x << ", "
               << geometry.y;
}

std::ostream& operator<<(std::ostream& out, const FrameExtents& extents) {
    return out << "left " << extents.left << ", right " << extents.right << ", top " << extents.top
               << ", bottom " << extents.bottom;
}

std::vector<std::string> XConnection::titles(Window window) const {
    return window_titles(display_, window);
}

std::ostream& operator<<(std::ostream& out, const WindowClass& window_class) {
    return out << "(\"" << window_class.instance << "\", \"" << window_class.class_name << "\")";
}

std::optional<std::vector<unsigned long>> XConnection::items_of(Window window, const char* property,
                                                                long most) const {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, window, XInternAtom(display_, property, False), 0, most, False,
                           AnyPropertyType, &type, &format, &count, &after, &data) != Success) {
        return std::nullopt;
    }
    std::vector<unsigned long> items;
    if (data != nullptr && format == 32) {
        // Xlib hands a 32-bit property to its client as an array of longs,
        // one item each, whatever the size of a long.
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): Xlib's items are longs
        const auto* longs = reinterpret_cast<const unsigned long*>(data);
        items.assign(longs, longs + count);
    }
    if (data != nullptr) {
        XFree(data);
    }
    if (type == None) {
        return std::nullopt;
    }
    if (format != 32 || after != 0) {
        fail(std::string(property) + " is not a whole list of 32-bit items (format " +
             std::to_string(format) + ", " + std::to_string(after) + " bytes left unread)");
    }
    return items;
}

std::optional<std::vector<WindowIconImage>> XConnection::window_icon(Window window) const {
    // The length is in 32-bit units: room for far more than any icon set.
    const std::optional<std::vector<unsigned long>> found =
        items_of(window, "_NET_WM_ICON", 1L << 22);
    if (!found) {
        return std::nullopt;
    }
    const std::vector<unsigned long>& items = *found;
    std::vector<WindowIconImage> images;
    std::size_t at = 0;
    while (at < items.size()) {
        if (items.size() - at < 2) {
            fail("_NET_WM_ICON ends inside an image's width and height");
        }
        const unsigned long width = items[at] & 0xffffffffUL;
        const unsigned long height = items[at + 1] & 0xffffffffUL;
        at += 2;
        if (width == 0 || height == 0 || width > 4096 || height > 4096 ||
            items.size() - at < width * height) {
            fail("_NET_WM_ICON holds a " + std::to_string(width) + " x " + std::to_string(height) +
                 " image with " + std::to_string(items.size() - at) + " items left");
        }
        WindowIconImage image{static_cast<int>(width), static_cast<int>(height), {}};
        image.argb.reserve(width * height);
        for (unsigned long i = 0; i < width * height; ++i) {
            image.argb.push_back(static_cast<std::uint32_t>(items[at + i] & 0xffffffffUL));
        }
        at += width * height;
        images.push_back(std::move(image));
    }
    return images;
}

std::optional<WindowClass> XConnection::window_class(Window window) const {
    XClassHint hint{};
    if (XGetClassHint(display_, window, &hint) == 0) {
        return std::nullopt;
    }
    WindowClass result{hint.res_name != nullptr ? hint.res_name : "",
                       hint.res_class != nullptr ? hint.res_class : ""};
    if (hint.res_name != nullptr) {
        XFree(hint.res_name);
    }
    if (hint.res_class != nullptr) {
        XFree(hint.res_class);
    }
    return result;
}

bool XConnection::is_viewable(Window window) const {
    XWindowAttributes attributes;
    return XGetWindowAttributes(display_, window, &attributes) != 0 &&
           attributes.map_state == IsViewable;
}

std::optional<WindowSize> XConnection::size(Window window) const {
    const std::optional<WindowGeometry> found = geometry(window);
    if (!found) {
        return std::nullopt;
    }
    return WindowSize{found->width, found->height};
}

std::optional<WindowGeometry> XConnection::geometry(Window window) const {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display_, window, &attributes) == 0) {
        return std::nullopt;
    }
    return WindowGeometry{attributes.x, attributes.y, attributes.width, attributes.height};
}

std::optional<Window> XConnection::top_level(Window window) const {
    for (;;) {
        Window root = None;
        Window parent = None;
        Window* list = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display_, window, &root, &parent, &list, &count) == 0) {
            return std::nullopt;
        }
        if (list != nullptr) {
            XFree(list);
        }
        if (parent == root || parent == None) {
            return window;
        }
        window = parent;
    }
}

std::optional<FrameExtents> XConnection::frame_extents(Window window) const {
    const std::optional<std::vector<unsigned long>> sides =
        items_of(window, "_NET_FRAME_EXTENTS", 4);
    if (!sides || sides->size() != 4) {
        return std::nullopt;
    }
    // Cardinals, each the low 32 bits of its item.
    const auto side = [&](std::size_t i) { return static_cast<long>((*sides)[i] & 0xffffffffUL); };
    return FrameExtents{side(0), side(1), side(2), side(3)};
}

std::optional<Capture> XConnection::capture(Window window) const {
    const std::optional<WindowSize> window_size = size(window);
    if (!window_size || !is_viewable(window)) {
        return std::nullopt;
    }
    XImage* image = XGetImage(display_, window, 0, 0, static_cast<unsigned int>(window_size->width),
                              static_cast<unsigned int>(window_size->height), AllPlanes, ZPixmap);
    if (image == nullptr) {
        return std::nullopt;
    }
    std::vector<Rgb> pixels;
    pixels.reserve(static_cast<std::size_t>(image->width) *
                   static_cast<std::size_t>(image->height));
    for (int y = 0; y < image->height; ++y) {
        for (int x = 0; x < image->width; ++x) {
            const unsigned long value = XGetPixel(image, x, y);
            pixels.push_back({channel(value, image->red_mask), channel(value, image->green_mask),
                              channel(value, image->blue_mask)});
        }
    }
    Capture result(image->width, image->height, std::move(pixels));
    XDestroyImage(image);
    return result;
}

std::optional<Capture> XConnection::wait_for_capture(
    Window window, Milliseconds timeout, const std::function<bool(const Capture&)>& holds) const {
    return poll_until(timeout, POLL_INTERVAL, [&]() -> std::optional<Capture> {
        std::optional<Capture> shot = capture(window);
        return shot && holds(*shot) ? std::move(shot) : std::nullopt;
    });
}

void XConnection::press_key(Window window, KeySym key) const {
    require_xtest(display_);
    const KeyCode code = keycode_of(display_, key);
    take_focus(display_, window);
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    XSync(display_, False);
}

void XConnection::press_keys_fast(Window window, std::span<const KeySym> keys,
                                  std::size_t count) const {
    require_xtest(display_);
    if (keys.empty()) {
        fail("no keys to press");
    }
    std::vector<KeyCode> codes;
    for (const KeySym key : keys) {
        codes.push_back(keycode_of(display_, key));
    }
    take_focus(display_, window);
    for (std::size_t i = 0; i < count; ++i) {
        const KeyCode code = codes[i % codes.size()];
        XTestFakeKeyEvent(display_, code, True, CurrentTime);
        XTestFakeKeyEvent(display_, code, False, CurrentTime);
        XFlush(display_);
    }
    XSync(display_, False);
}

void XConnection::press_chord(Window window, std::span<const KeySym> keys) const {
    require_xtest(display_);
    const std::vector<KeyCode> codes = keycodes_of(display_, keys);
    take_focus(display_, window);
    fake_chord(display_, codes);
}

void XConnection::press_chord_without_focusing(std::span<const KeySym> keys) const {
    require_xtest(display_);
    fake_chord(display_, keycodes_of(display_, keys));
}

void XConnection::press_key_without_focusing(KeySym key) const {
    require_xtest(display_);
    const KeyCode code = keycode_of(display_, key);
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    XSync(display_, False);
}

void XConnection::request_close(Window window) const {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    // NOLINTBEGIN(cppcoreguidelines-pro-type-union-access): Xlib's message data is a C union
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // NOLINTEND(cppcoreguidelines-pro-type-union-access)
    XSendEvent(display_, window, False, NoEventMask, &event);
    XSync(display_, False);
}

bool XConnection::has_focus(Window window) const {
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    return focus == window;
}

void XConnection::request_activation(Window window) const {
    // The source, the time of the user's action (none here), and the
    // requester's own active window (none).
    send_to_window_manager(display_, window, "_NET_ACTIVE_WINDOW",
                           {USER_SOURCE, CurrentTime, None, 0, 0});
}

void XConnection::request_move_resize(Window window, WindowGeometry geometry) const {
    XMoveResizeWindow(display_, window, geometry.x, geometry.y,
                      static_cast<unsigned int>(geometry.width),
                      static_cast<unsigned int>(geometry.height));
    XSync(display_, False);
}

void XConnection::request_managed_move_resize(Window window, WindowGeometry geometry) const {
    // Gravity 0 keeps the window's own; bits 8 to 11 say that x, y, width and
    // height are all given, bits 12 to 15 hold the source.
    constexpr long ALL_FOUR = 0xf << 8;
    send_to_window_manager(
        display_, window, "_NET_MOVERESIZE_WINDOW",
        {ALL_FOUR | (USER_SOURCE << 12), geometry.x, geometry.y, geometry.width, geometry.height});
}

void XConnection::watch_new_windows() const {
    XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
    XSync(display_, False);
}

std::vector<Window> XConnection::new_windows() const {
    // The round trip brings in every event the server sent before it.
    XSync(display_, False);
    std::vector<Window> created;
    while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == CreateNotify) {
            created.push_back(event.xcreatewindow.window);
        }
    }
    return created;
}
