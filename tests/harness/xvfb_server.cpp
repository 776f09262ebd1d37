#include "xvfb_server.hpp"

#include "child_process.hpp"
#include "deadlines.hpp"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>
#include <utility>

namespace {

using child_process::fail;
using child_process::fail_errno;
using child_process::find_on_path;
using child_process::make_log_file;
using child_process::read_whole;
using child_process::spawn;
using child_process::Spawned;
using child_process::wait_readable;

using Clock = std::chrono::steady_clock;

// Short enough that a wait ends within a frame or two of its condition.
constexpr Milliseconds POLL_INTERVAL{10};

}  // namespace

XvfbServer::XvfbServer() : log_fd_(make_log_file("xvfb-stderr")) {
    int display_fd[2];
    if (pipe2(display_fd, O_CLOEXEC) != 0) {
        close(log_fd_);
        fail_errno("pipe2");
    }
    // Until Xvfb has named its display, no other server of the tests starts.
    std::optional<child_process::ServerStartLock> start_lock(std::in_place);
    Spawned server{};
    try {
        server =
            spawn(find_on_path("Xvfb"),
                  {"Xvfb", "-displayfd", std::to_string(display_fd[1]), "-screen", "0",
                   "1024x768x24", "-nolisten", "tcp", "-noreset"},
                  child_process::environment_with("DISPLAY", std::nullopt), log_fd_, display_fd[1]);
    } catch (...) {
        close(display_fd[0]);
        close(display_fd[1]);
        close(log_fd_);
        throw;
    }
    close(display_fd[1]);
    pid_ = server.pid;
    pidfd_ = server.pidfd;

    // Xvfb writes its display number once it listens; end of file before a
    // whole line means it gave up.
    const auto deadline = Clock::now() + SERVER_START_TIMEOUT;
    std::string number;
    std::string problem;
    while (problem.empty() && (number.empty() || number.back() != '\n')) {
        char c = 0;
        if (!wait_readable(display_fd[0], deadline)) {
            problem = "did not report its display number within " +
                      std::to_string(SERVER_START_TIMEOUT.count()) + " ms";
        } else if (const ssize_t got = read(display_fd[0], &c, 1); got == 1) {
            number += c;
        } else if (got == 0) {
            problem = "exited before reporting its display number";
        } else if (errno != EINTR) {
            problem = std::string("display fd: ") + std::strerror(errno);
        }
    }
    close(display_fd[0]);
    if (problem.empty()) {
        number.pop_back();
        display_name_ = ':' + number;
        lock_file_.emplace(number, pid_);
    }
    start_lock.reset();
    if (problem.empty()) {
        const bool accepts = poll_until(deadline, POLL_INTERVAL, [&] {
            Display* probe = XOpenDisplay(display_name_.c_str());
            if (probe != nullptr) {
                XCloseDisplay(probe);
            }
            return probe != nullptr;
        });
        if (!accepts) {
            problem = "did not accept connections on " + display_name_ + " within " +
                      std::to_string(SERVER_START_TIMEOUT.count()) + " ms";
        }
    }
    if (!problem.empty()) {
        stop(SIGKILL);
        const std::string log = read_whole(log_fd_);
        close(log_fd_);
        fail("Xvfb " + problem + "; its stderr:\n" + log);
    }
}

XvfbServer::~XvfbServer() {
    // SIGTERM lets the server remove its sockets.
    stop(SIGTERM);
    close(log_fd_);
}

void XvfbServer::stop(int signal) noexcept {
    // No other server of the tests chooses a display until this one's
    // sockets are gone.
    const std::optional<child_process::ServerStartLock> stop_lock =
        child_process::ServerStartLock::unless_failing();
    child_process::stop_or_abort(pid_, pidfd_, signal, STOP_TIMEOUT);
    lock_file_.reset();
}
