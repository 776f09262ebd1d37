#include "openbox_server.hpp"

#include "child_process.hpp"
#include "deadlines.hpp"
#include "x_connection.hpp"

#include <X11/Xlib.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace {

using child_process::ended_within;
using child_process::fail;
using child_process::find_on_path;
using child_process::make_log_file;
using child_process::read_whole;
using child_process::spawn;
using child_process::Spawned;

using Clock = std::chrono::steady_clock;

constexpr Milliseconds POLL_INTERVAL{10};
// How long a map request of the test's own window is given before it is
// asked again: openbox drops those that come while it is still starting.
constexpr Milliseconds ASK_AGAIN{100};
// openbox manages the display a tenth of a second after its start on a quiet
// machine (SERVER_START_TIMEOUT bounds it), and gives its windows back to the
// root and leaves on SIGTERM (STOP_TIMEOUT).

// Where openbox would look for a user's rc.xml, menu, themes and autostart,
// or write its caches: each is replaced by a folder of the test's own.
constexpr std::array<std::string_view, 6> REPLACED = {
    "DISPLAY=",       "HOME=",           "XDG_CONFIG_HOME=",
    "XDG_DATA_HOME=", "XDG_CACHE_HOME=", "XDG_CONFIG_DIRS=",
};

// openbox's environment: the test's, with the display given and every
// folder where a user's settings could be read from made the test's own.
// The system's configuration folder is named outright, so that no outer
// session's list of folders brings in another rc.xml.
std::vector<std::string> openbox_environment(const std::string& display_name,
                                             const std::filesystem::path& home) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view variable(*entry);
        bool replaced = false;
        for (const std::string_view name : REPLACED) {
            replaced = replaced || variable.starts_with(name);
        }
        if (!replaced) {
            environment.emplace_back(variable);
        }
    }
    environment.push_back("DISPLAY=" + display_name);
    environment.push_back("HOME=" + home.string());
    environment.push_back("XDG_CONFIG_HOME=" + (home / ".config").string());
    environment.push_back("XDG_DATA_HOME=" + (home / ".local/share").string());
    environment.push_back("XDG_CACHE_HOME=" + (home / ".cache").string());
    environment.push_back("XDG_CONFIG_DIRS=/etc/xdg");
    return environment;
}

// A window manager that follows the EWMH, as openbox does, puts
// _NET_SUPPORTING_WM_CHECK on the root once it manages the screen.
bool has_window_manager(const XConnection& x) {
    const std::optional<std::vector<unsigned long>> check =
        x.items_of(DefaultRootWindow(x.get()), "_NET_SUPPORTING_WM_CHECK", 1);
    return check && check->size() == 1;
}

// Whether openbox has taken `window` in: framed it, so that the window is no
// longer a child of the root.
bool is_framed(const XConnection& x, Window window) {
    const std::optional<Window> top = x.top_level(window);
    return top && *top != window;
}

}  // namespace

OpenboxServer::OpenboxServer(const std::string& display_name) {
    const std::string openbox =
        find_on_path("openbox", "the window-manager test needs Debian's openbox package");

    // Connected first: nothing is left to undo if the server is not there.
    const XConnection probe(display_name);
    // Opened once openbox and the server are found, so that a test without
    // them leaves no log behind.
    // NOLINTNEXTLINE(cppcoreguidelines-prefer-member-initializer)
    log_fd_ = make_log_file("openbox-stderr");
    try {
        // No session manager to register with: the test is the session.
        const Spawned server = spawn(openbox, {"openbox", "--sm-disable"},
                                     openbox_environment(display_name, home_.path()), log_fd_, -1);
        pid_ = server.pid;
        pidfd_ = server.pidfd;
    } catch (...) {
        close(log_fd_);
        throw;
    }

    const auto deadline = Clock::now() + SERVER_START_TIMEOUT;
    std::string problem;
    if (!poll_until(deadline, POLL_INTERVAL, [&] {
            if (ended_within(pidfd_, Milliseconds{0}) && !has_window_manager(probe)) {
                problem = "exited before it named itself on the root";
            }
            return !problem.empty() || has_window_manager(probe);
        })) {
        problem = "did not name itself on the root (_NET_SUPPORTING_WM_CHECK) within " +
                  std::to_string(SERVER_START_TIMEOUT.count()) + " ms";
    }
    if (problem.empty()) {
        problem = wait_until_framing(probe, deadline);
    }
    if (!problem.empty()) {
        const std::string text = log();
        stop();
        fail("openbox " + problem + "; its stderr:\n" + text);
    }
}

std::string OpenboxServer::wait_until_framing(
    const XConnection& probe, std::chrono::steady_clock::time_point deadline) const {
    // openbox names itself on the root before it has finished starting, and
    // a window mapped in between is never managed: its map request is lost,
    // and the window stays unmapped (on a loaded machine, the game's own).
    // A window of the test's asks again until openbox frames it.
    Display* const display = probe.get();
    const Window window =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 16, 16, 0, 0, 0);
    std::string problem;
    std::optional<Clock::time_point> asked;
    if (!poll_until(deadline, POLL_INTERVAL, [&] {
            if (is_framed(probe, window)) {
                return true;
            }
            if (ended_within(pidfd_, Milliseconds{0})) {
                problem = "exited before it framed a window";
                return true;
            }
            if (!asked || Clock::now() - *asked >= ASK_AGAIN) {
                XMapWindow(display, window);
                XSync(display, False);
                asked = Clock::now();
            }
            return false;
        })) {
        problem = "framed no window within " + std::to_string(SERVER_START_TIMEOUT.count()) +
                  " ms of its start";
    }
    XDestroyWindow(display, window);
    XSync(display, False);
    return problem;
}

OpenboxServer::~OpenboxServer() {
    stop();
}

std::string OpenboxServer::log() const {
    return read_whole(log_fd_);
}

std::string OpenboxServer::describe_threads() const {
    return child_process::describe_threads(pid_);
}

void OpenboxServer::stop() {
    child_process::stop(pid_, pidfd_, SIGTERM, STOP_TIMEOUT);
    close(log_fd_);
}
