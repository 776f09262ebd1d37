// Counts the frames a program puts in its window, as a compositor sees them:
// through the X server's DAMAGE extension, on the connection that captures the
// window, so that every count belongs to one capture. Depends on Xlib, the
// DAMAGE extension's client library and x_connection.hpp, nothing of the game.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

#include "x_connection.hpp"

// A capture, and how many frames had reached the window when it was taken:
// every frame it shows or replaced, none drawn after it.
struct CountedCapture {
    Capture capture;
    std::size_t frames;
};

// Watches one window's damage from the moment it is made, for as long as it
// lives. On Xvfb with Mesa's llvmpipe, each flip of an OpenGL window reaches
// the server as one image of the whole window, which the server reports as one
// damaged rectangle of the window's size (seen: one 640 x 480 rectangle per
// flip, 60 a second at 60 frames a second). A frame is counted for each
// window's worth of damaged area, rounded down: a driver that sent a frame in
// strips would still count once, and half a frame not yet whole would not
// count, so the count never exceeds the frames drawn. Nothing else damages a
// window that nothing covers and nobody else draws in, and a capture does not.
//
// The order comes from the X protocol: each event carries the number of the
// last request the server had taken from this connection when it was made, so
// the frames before a capture are the damage events numbered below its image
// request, all of which arrive before the image does.
//
// The counter takes the window's damage events from the connection's queue:
// one counter at a time per window and connection, and no other reader of
// events (such as XConnection::new_windows) on it. The window must keep its
// size. Used by one thread.
class FrameCounter {
public:
    // Throws if the server has no DAMAGE extension or the window is gone.
    FrameCounter(const XConnection& x, Window window);
    ~FrameCounter();
    FrameCounter(const FrameCounter&) = delete;
    FrameCounter& operator=(const FrameCounter&) = delete;

    // Nothing if the window cannot be captured, as XConnection::capture.
    std::optional<CountedCapture> capture();
    // The damaged rectangles counted so far (those before the last capture),
    // for a report on how the frames came.
    std::size_t rectangles() const { return rectangles_; }

private:
    struct Damaged {
        unsigned long serial;
        std::uint64_t area;
    };

    // Moves this counter's damage events from the connection into `pending_`.
    void take_events();

    const XConnection& x_;
    Window window_;
    int event_base_ = 0;
    std::uint64_t window_area_ = 0;
    Damage damage_ = 0;
    std::deque<Damaged> pending_;  // in the order they came, so by serial
    std::uint64_t area_ = 0;       // counted so far
    std::size_t rectangles_ = 0;
};
