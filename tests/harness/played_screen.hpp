// A screen a level is played on, from outside: the game's window on an X
// server, or its page in a browser. Both offer what a level's script needs
// (a capture, a key pressed, a name for the screen, a capture kept for a
// failure), so each script is written once (level_play.hpp) and reaches the
// window, page, install and arm64 tests alike. Depends on captures only.
#pragma once

#include <X11/X.h>

#include <optional>
#include <string>

#include "capture.hpp"
#include "deadlines.hpp"

class PlayedScreen {
public:
    virtual ~PlayedScreen() = default;

    // What it is, in front of every failure message: "", "run 3: ", "the page
    // in firefox: ".
    virtual std::string name() const = 0;
    // The game's picture as it stands, 640 x 480 in cells of 32, or nothing
    // when it cannot be read (a window gone, a page without its canvas).
    virtual std::optional<Capture> capture() const = 0;
    // A key pressed and released as the player's desktop or browser
    // delivers it.
    virtual void press(KeySym key) const = 0;
    // Saves `shot` under `what` and describes it, for a failure message.
    virtual std::string keep(const Capture& shot, const std::string& what) const = 0;
    // The pause between two captures of a wait; a reason to give the wait up
    // at once (the game ended), or nothing.
    virtual std::optional<std::string> pause_between_captures() const = 0;
    // What else a failure on this screen should say (the game's stderr).
    virtual std::string report() const = 0;

    // The last capture kept under `what`, or why there is none.
    std::string keep_last(const std::optional<Capture>& last, const std::string& what) const {
        return last ? "last " + keep(*last, what) : "the screen could not be captured";
    }
    std::string keep_last_capture(const std::string& what) const {
        return keep_last(capture(), what);
    }
};
