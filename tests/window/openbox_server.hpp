// A private openbox managing an X display: the window manager of a plain X11
// desktop, which frames the game's window, holds it to its size hints and
// closes it on Alt+F4. Depends on POSIX, child_process.hpp and
// x_connection.hpp (to see it take the display); knows nothing of the game.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "temporary_folder.hpp"
#include "x_connection.hpp"

// openbox on `display_name`, reading no configuration of the user's: it runs
// with a fresh HOME and XDG folders of its own (removed afterwards), so its
// settings are the system's, Debian's /etc/xdg/openbox/rc.xml. Throws if
// openbox is not installed, or has not taken the display as its window
// manager, framing a window of the test's own, within a few seconds. When destroyed, openbox is
// stopped and reaped; the windows it managed go back to the root and stay.
class OpenboxServer {
public:
    explicit OpenboxServer(const std::string& display_name);
    ~OpenboxServer();
    OpenboxServer(const OpenboxServer&) = delete;
    OpenboxServer& operator=(const OpenboxServer&) = delete;

    // Everything openbox has written to stderr so far, for failure messages.
    std::string log() const;
    // openbox's threads and where they wait, for failure messages.
    std::string describe_threads() const;

private:
    void stop();
    // Maps a window of the test's until openbox frames it, then destroys it:
    // what went wrong, if anything.
    std::string wait_until_framing(const XConnection& probe,
                                   std::chrono::steady_clock::time_point deadline) const;

    // openbox's HOME, so that no settings of the user's reach it; removed
    // once openbox has ended.
    TemporaryFolder home_{"pwr-openbox-"};
    pid_t pid_;
    int pidfd_;
    int log_fd_;
};
