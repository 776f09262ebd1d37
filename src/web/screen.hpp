// The page's canvas: a frame composed in memory and put onto the canvas in
// one piece. Depends on frame.hpp and Emscripten's script glue; the page
// hands over the canvas's 2D context before the program starts.
#pragma once

#include "web/frame.hpp"

class Screen {
public:
    Frame frame;

    // Puts the whole frame onto the canvas at once.
    void present() const;
};
