// The page's canvas: a frame composed in memory, of which only what changed
// since the last present is put onto the canvas. Depends on frame.hpp and
// Emscripten's script glue; the page hands over what puts a rectangle of
// the frame onto its canvas before the program starts.
#pragma once

#include "web/frame.hpp"

class Screen {
public:
    Frame frame;

    // Puts the cells composed since the last present onto the canvas, the
    // first time the whole frame; nothing when none were. Should the browser
    // lose the canvas's context and give it back blank, the whole frame is put
    // again as soon as it does, whether or not anything changes after.
    void present();
};
