// A private headless weston with Xwayland: the Wayland desktop a player may
// run the game on, seen through the X display its Xwayland serves. Depends on
// POSIX only; knows nothing of X nor of the game.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <list>
#include <string>

#include "child_process.hpp"
#include "temporary_folder.hpp"

// weston on its headless backend with a socket name of its own, in a fresh
// runtime folder (mode 0700) that is removed afterwards; its log is kept.
// Weston starts Xwayland with the first X client and with -terminate, so
// Xwayland ends when its last client leaves: whoever uses the display should
// keep one connection open from before the game starts until it has ended.
// Throws if weston or Xwayland is not installed, or weston reports no X
// display within a few seconds. When destroyed, weston is stopped and reaped,
// and so is every process it started, Xwayland included.
class WestonServer {
public:
    WestonServer();
    ~WestonServer();
    WestonServer(const WestonServer&) = delete;
    WestonServer& operator=(const WestonServer&) = delete;

    // Such as ":1", ready to go in DISPLAY.
    const std::string& display_name() const { return display_name_; }
    // Everything weston and Xwayland have logged so far, for failure messages.
    std::string log() const;

private:
    // Starts weston and waits for its X display: what went wrong, if anything.
    std::string start(const std::string& weston, const std::string& socket);
    // Ends weston and what it started.
    void stop();
    // Ends weston and what it started, Xwayland included.
    void end_weston();

    // XDG_RUNTIME_DIR, made 0700 as a runtime folder must be. Whatever weston
    // left there goes with it, once weston has ended: its socket and the
    // socket's lock file, should it have been killed.
    TemporaryFolder runtime_dir_{"pwr-weston-"};
    pid_t pid_ = -1;
    int pidfd_ = -1;
    int log_fd_;
    std::string display_name_;
    // Lock files for displays found served by a server that keeps none.
    std::list<child_process::DisplayLockFile> taken_displays_;
};
