#include "game_process.hpp"

#include "child_process.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>

namespace {

using child_process::fail;
using child_process::fail_errno;
using child_process::make_log_file;
using child_process::read_whole;
using child_process::spawn;
using child_process::Spawned;
using child_process::wait_readable;

using Clock = std::chrono::steady_clock;

ProcessEnd decode(int wait_status) {
    if (WIFEXITED(wait_status)) {
        return ProcessEnd::exited_with(WEXITSTATUS(wait_status));
    }
    return {-1, WTERMSIG(wait_status)};
}

// Reaps the child if it ends by the deadline.
std::optional<ProcessEnd> reap(const Spawned& child, Clock::time_point deadline) {
    if (!wait_readable(child.pidfd, deadline)) {
        return std::nullopt;
    }
    const std::optional<int> status = child_process::reap(child.pid);
    if (!status) {
        fail_errno("waitpid");
    }
    return decode(*status);
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const ProcessEnd& end) {
    if (end.signal != 0) {
        return out << "killed by signal " << end.signal << " (" << strsignal(end.signal) << ')';
    }
    return out << "exit status " << end.exit_status;
}

GameProcess::GameProcess(const std::string& binary, const std::optional<std::string>& display)
    : GameProcess(std::vector<std::string>{binary}, display) {}

GameProcess::GameProcess(const std::vector<std::string>& command,
                         const std::optional<std::string>& display)
    : GameProcess(command, display, {}) {}

GameProcess::GameProcess(const std::vector<std::string>& command,
                         const std::optional<std::string>& display,
                         const std::vector<std::string>& variables)
    : stderr_fd_(make_log_file("game-stderr")) {
    try {
        if (command.empty()) {
            fail("no command to run");
        }
        std::vector<std::string> environment = child_process::environment_with("DISPLAY", display);
        for (const std::string& variable : variables) {
            const std::string name = variable.substr(0, variable.find('=') + 1);
            std::erase_if(environment,
                          [&](const std::string& entry) { return entry.starts_with(name); });
            environment.push_back(variable);
        }
        const Spawned game = spawn(command.front(), command, environment, stderr_fd_, -1);
        pid_ = game.pid;
        pidfd_ = game.pidfd;
    } catch (...) {
        close(stderr_fd_);
        throw;
    }
}

GameProcess::~GameProcess() {
    if (!end_) {
        child_process::stop_or_abort(pid_, pidfd_, SIGKILL, STOP_TIMEOUT);
    } else {
        close(pidfd_);
    }
    close(stderr_fd_);
}

std::optional<ProcessEnd> GameProcess::wait_exit(Milliseconds timeout) {
    if (!end_) {
        end_ = reap({pid_, pidfd_}, Clock::now() + timeout);
    }
    return end_;
}

std::string GameProcess::stderr_text() const {
    return read_whole(stderr_fd_);
}

std::string GameProcess::describe_threads() const {
    return child_process::describe_threads(pid_);
}
