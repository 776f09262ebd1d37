#include "frame_counter.hpp"

#include <cstring>
#include <utility>

#include "child_process.hpp"

namespace {

using child_process::fail;

static_assert(sizeof(XDamageNotifyEvent) <= sizeof(XEvent));

}  // namespace

FrameCounter::FrameCounter(const XConnection& x, Window window) : x_(x), window_(window) {
    Display* const display = x_.get();
    int error_base = 0;
    int major = 0;
    int minor = 0;
    if (XDamageQueryExtension(display, &event_base_, &error_base) == False ||
        XDamageQueryVersion(display, &major, &minor) == 0) {
        fail("the X server has no DAMAGE extension");
    }
    const std::optional<WindowSize> size = x_.size(window_);
    if (!size) {
        fail("no window to count the frames of");
    }
    window_area_ =
        static_cast<std::uint64_t>(size->width) * static_cast<std::uint64_t>(size->height);

    // A new damage object reports the whole visible window at once, which is
    // no frame. With the server grabbed, nobody draws meanwhile: every event
    // numbered below the ungrab is that report.
    XGrabServer(display);
    damage_ = XDamageCreate(display, window_, XDamageReportRawRectangles);
    const unsigned long ungrab = NextRequest(display);
    XUngrabServer(display);
    XSync(display, False);
    take_events();
    while (!pending_.empty() && pending_.front().serial < ungrab) {
        pending_.pop_front();
    }
}

FrameCounter::~FrameCounter() {
    // Its events still on the way would be read by nobody, or by the next
    // counter on this window, which ignores them: take them out.
    XDamageDestroy(x_.get(), damage_);
    XSync(x_.get(), False);
    take_events();
}

std::optional<CountedCapture> FrameCounter::capture() {
    std::optional<Capture> shot = x_.capture(window_);
    if (!shot) {
        return std::nullopt;
    }
    // The image request was the last that capture sent, and its reply is in:
    // every event made before the server took it has arrived, ahead of it.
    const unsigned long image_request = NextRequest(x_.get()) - 1;
    take_events();
    while (!pending_.empty() && pending_.front().serial < image_request) {
        area_ += pending_.front().area;
        ++rectangles_;
        pending_.pop_front();
    }
    return CountedCapture{std::move(*shot), static_cast<std::size_t>(area_ / window_area_)};
}

void FrameCounter::take_events() {
    Display* const display = x_.get();
    XEvent event;
    while (XCheckTypedWindowEvent(display, window_, event_base_ + XDamageNotify, &event) != False) {
        // The event arrives as the generic XEvent; copied out, not cast.
        XDamageNotifyEvent notify;
        std::memcpy(&notify, &event, sizeof notify);
        if (notify.damage == damage_) {
            pending_.push_back({notify.serial, static_cast<std::uint64_t>(notify.area.width) *
                                                   static_cast<std::uint64_t>(notify.area.height)});
        }
    }
}
