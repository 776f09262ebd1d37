// One run of a program under test as a child process: its environment, its
// stderr kept, how it ended. Killed and reaped with its test. Depends on
// POSIX, the child-process helpers and the deadlines; knows nothing of the game.
#pragma once

#include <sys/types.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "deadlines.hpp"

// How a child process ended: an exit status, or the signal that killed it.
struct ProcessEnd {
    int exit_status;  // -1 when killed by a signal
    int signal;       // 0 when it exited

    static ProcessEnd exited_with(int status) { return {status, 0}; }
    friend bool operator==(const ProcessEnd&, const ProcessEnd&) = default;
    friend std::ostream& operator<<(std::ostream& out, const ProcessEnd& end);
};

// One run of the game binary with the test's environment, except that DISPLAY
// is `display` or, without one, unset. Its stdout is discarded and its stderr
// kept. Throws if it cannot be started; killed and reaped when destroyed, so no
// run outlives its test (nor the test process: it dies with its parent).
class GameProcess {
public:
    GameProcess(const std::string& binary, const std::optional<std::string>& display);
    // The game under another program, such as a memory checker: `command`
    // is the full path of that program and then its arguments.
    GameProcess(const std::vector<std::string>& command, const std::optional<std::string>& display);
    // As above, with `variables`, each "NAME=value", in the game's environment
    // over the test's: the test's own environment stays as it is.
    GameProcess(const std::vector<std::string>& command, const std::optional<std::string>& display,
                const std::vector<std::string>& variables);
    ~GameProcess();
    GameProcess(const GameProcess&) = delete;
    GameProcess& operator=(const GameProcess&) = delete;

    // How it ended, or nothing if it is still running after `timeout`.
    std::optional<ProcessEnd> wait_exit(Milliseconds timeout);
    // Everything written to stderr so far.
    std::string stderr_text() const;
    // Each of the running game's threads with its state and the kernel call
    // it waits in, for failure messages.
    std::string describe_threads() const;

private:
    pid_t pid_;
    int pidfd_;
    int stderr_fd_;
    std::optional<ProcessEnd> end_;
};
