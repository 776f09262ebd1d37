// Child processes for the window tests' servers and game runs: started by fork
// and exec without a shell, watched and ended through pidfds, their output kept
// in memory files. Depends on POSIX and Linux's process calls only; knows
// nothing of X, Wayland nor the game.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <vector>

namespace child_process {

// Both throw std::runtime_error; the second adds errno's reason.
[[noreturn]] void fail(const std::string& what);
[[noreturn]] void fail_errno(const std::string& what);

// The strings as the null-terminated array of pointers exec takes; they must
// outlive it.
std::vector<char*> c_strings(std::vector<std::string>& strings);

// Held from starting an X server until it has said which display it took.
// Every X server of the tests starts, and stops, while holding this lock
// (flock on one file in /tmp, where X keeps its own lock files and sockets,
// whatever TMPDIR says), so that no two of them choose a display number at
// once and none chooses one that a server still ending holds. Xvfb given
// -displayfd takes the first display whose sockets it can bind; weston takes
// the first whose lock file is free, and serves it even when another server
// holds its abstract socket. Started side by side, a game or a window manager
// meant for one then talks to the other.
class ServerStartLock {
public:
    ServerStartLock();
    ~ServerStartLock();
    // For stopping a server, where ending it matters more than the order:
    // the lock, or nothing if it cannot be had.
    static std::optional<ServerStartLock> unless_failing() noexcept;
    ServerStartLock(const ServerStartLock&) = delete;
    ServerStartLock& operator=(const ServerStartLock&) = delete;

private:
    int fd_;
};

// X's lock file for a display, /tmp/.X<N>-lock with its owner's pid in ten
// characters and a newline, made on behalf of `owner`, a server that makes
// none of its own (Xvfb given -displayfd), or a live process standing in for
// one: weston takes the first display whose lock file is free. A file left by
// an owner that has ended is taken over; one whose owner still runs is left
// alone, as it keeps weston away just as well. Removed when destroyed, unless
// another has taken it over since.
class DisplayLockFile {
public:
    DisplayLockFile(const std::string& display_number, pid_t owner);
    ~DisplayLockFile();
    DisplayLockFile(const DisplayLockFile&) = delete;
    DisplayLockFile& operator=(const DisplayLockFile&) = delete;

private:
    std::string path_;
    pid_t owner_;
    bool made_ = false;
};

// What the kernel's stat file of a process or a thread (/proc/PID/stat,
// /proc/PID/task/TID/stat) says of it, as far as the tests ask.
struct ProcessStat {
    std::string name;  // the command, which may hold spaces and brackets
    char state;        // R, S, D, Z, T ...
    pid_t parent;
};
// Nothing if the file cannot be read (the process has ended) or is not one.
std::optional<ProcessStat> read_stat(const std::string& path);

// Each thread of process `pid` with its state and the kernel call it waits in,
// a line each, for failure messages.
std::string describe_threads(pid_t pid);

// The first executable `program` in PATH's folders. Throws if there is none,
// with `hint`, such as the package that brings it, after the reason.
std::string find_on_path(const std::string& program, const std::string& hint = "");

// An anonymous in-memory file, closed on exec, for a child's output.
int make_log_file(const char* name);
// Everything written so far to a file the child appends to.
std::string read_whole(int fd);

// This process's environment with `name` set to `value` or, given none,
// removed: what a child should see, for spawn.
std::vector<std::string> environment_with(const std::string& name,
                                          const std::optional<std::string>& value);

struct Spawned {
    pid_t pid;
    int pidfd;
};

// What a child is given besides its command and environment. Each stream is
// a descriptor of the test's, -1 for /dev/null; `inherited_fd` (or -1) stays
// open in the child under its own number, for a child told that number.
struct SpawnOptions {
    int stdin_fd = -1;
    int stdout_fd = -1;
    int stderr_fd = -1;
    int inherited_fd = -1;
    // What the child gets when the test process dies: SIGKILL leaves no
    // server or game behind; a child that must end its own children first
    // asks for one it can catch.
    int death_signal = SIGKILL;
};

// fork and exec without a shell. Throws if the exec fails, with the reason
// the child saw, or if no pidfd can be had for it (the child is then killed).
Spawned spawn(const std::string& path, std::vector<std::string> arguments,
              std::vector<std::string> environment, const SpawnOptions& options);
// The same with /dev/null for stdin and stdout and `stderr_fd` for stderr,
// dying by SIGKILL with the test process.
Spawned spawn(const std::string& path, std::vector<std::string> arguments,
              std::vector<std::string> environment, int stderr_fd, int inherited_fd);

// A pidfd for `pid`, or -1 with errno set.
int open_pidfd(pid_t pid);

// Waits until `fd` is readable or the deadline passes; true if readable.
// Throws if poll fails.
bool wait_readable(int fd, std::chrono::steady_clock::time_point deadline);
// Whether the process behind `pidfd` has ended within `timeout`. Never throws,
// for the sake of destructors: a failed poll counts as not ended.
bool ended_within(int pidfd, std::chrono::milliseconds timeout);

void send_signal(int pidfd, int signal);
// Waits for the process to end, killing it if it has not within `grace`.
void wait_or_kill(int pidfd, std::chrono::milliseconds grace);

// Waits for the child to end and collects it: its wait status, or nothing if
// waitpid failed (errno says why).
std::optional<int> reap(pid_t pid);

// Sends `signal`, waits up to `grace` for the child to end (killing it if it
// has not), reaps it and closes its pidfd: reap's result.
std::optional<int> stop(pid_t pid, int pidfd, int signal, std::chrono::milliseconds grace);

// As stop, for destructors, which must not throw: a child that cannot be
// reaped would outlive its test, so the test process says why and stops, and
// the child, which dies with its parent, goes with it.
void stop_or_abort(pid_t pid, int pidfd, int signal, std::chrono::milliseconds grace) noexcept;

}  // namespace child_process
