// The game's window as a played screen: one game's window watched from
// outside, its pixels captured through the X connection and its keys typed
// through XTest. Between two captures of a wait it checks that the game is
// still running, so a game that died is reported at once with its stderr.
// Included by test files whose target defines PETALWING_CAPTURE_DIR (where
// its captures are kept).
#pragma once

#include <X11/X.h>

#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <utility>

#include "deadlines.hpp"
#include "game_process.hpp"
#include "kept_capture.hpp"
#include "level_play.hpp"
#include "played_screen.hpp"
#include "running_game.hpp"
#include "screen_cells.hpp"
#include "x_connection.hpp"

// Everything it is given is borrowed; one watch is used by one thread.
class WatchedGame : public PlayedScreen {
public:
    // `label` goes in front of every failure message and saved capture's
    // name, to tell apart runs of one test; `poll` is the pause between two
    // captures.
    WatchedGame(const XConnection& x, Window window, GameProcess& game, std::string label = "",
                Milliseconds poll = Milliseconds{10})
        : x_(x), window_(window), game_(game), label_(std::move(label)), poll_(poll) {}

    Window window() const { return window_; }

    // Keys typed some other way than focusing the window first: a desktop
    // whose compositor or window manager gives the focus itself.
    void type_keys_with(std::function<void(KeySym)> press) { press_ = std::move(press); }

    std::string name() const override { return label_; }
    std::optional<Capture> capture() const override { return x_.capture(window_); }
    void press(KeySym key) const override {
        if (press_) {
            press_(key);
        } else {
            x_.press_key(window_, key);
        }
    }
    std::string keep(const Capture& shot, const std::string& what) const override {
        return keep_capture(shot, label_ + what);
    }
    std::optional<std::string> pause_between_captures() const override {
        if (const std::optional<ProcessEnd> end = game_.wait_exit(poll_)) {
            std::ostringstream ended;
            ended << "the game ended, " << *end;
            return ended.str();
        }
        return std::nullopt;
    }
    std::string report() const override { return "\ngame stderr: " + game_.stderr_text(); }

private:
    const XConnection& x_;
    Window window_;
    GameProcess& game_;
    std::string label_;
    Milliseconds poll_;
    std::function<void(KeySym)> press_;
};
