#include "child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <utility>

namespace child_process {

namespace {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::milliseconds;

int remaining_ms(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<Milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// poll's result for `fd` becoming readable by the deadline, asked again when a
// signal interrupts it: -1 with errno set only for a real failure.
int poll_readable(int fd, Clock::time_point deadline) {
    for (;;) {
        pollfd entry{fd, POLLIN, 0};
        const int ready = poll(&entry, 1, remaining_ms(deadline));
        if (ready >= 0 || errno != EINTR) {
            return ready;
        }
    }
}

std::string lock_file_text(pid_t owner) {
    std::array<char, 12> text{};
    std::snprintf(text.data(), text.size(), "%10d\n", static_cast<int>(owner));
    return {text.data(), 11};
}

std::optional<pid_t> lock_file_owner(const std::string& path) {
    std::ifstream file(path);
    long owner = 0;
    if (file >> owner && owner > 0) {
        return static_cast<pid_t>(owner);
    }
    return std::nullopt;
}

}  // namespace

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what);
}

[[noreturn]] void fail_errno(const std::string& what) {
    fail(what + ": " + std::strerror(errno));
}

std::vector<char*> c_strings(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    pointers.reserve(strings.size() + 1);
    for (std::string& s : strings) {
        pointers.push_back(s.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

ServerStartLock::ServerStartLock() {
    const std::string path = "/tmp/petalwingrunner-server-start.lock";
    // Read-only is enough for flock, and lets another user's tests share the
    // file that the first of them made; opened without O_CREAT first, which
    // a sticky folder may refuse for a file of another user's.
    fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0 && errno == ENOENT) {
        fd_ = open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    }
    if (fd_ < 0) {
        fail_errno("open " + path);
    }
    while (flock(fd_, LOCK_EX) != 0) {
        if (errno != EINTR) {
            const int error = errno;
            close(fd_);
            errno = error;
            fail_errno("flock " + path);
        }
    }
}

std::optional<ServerStartLock> ServerStartLock::unless_failing() noexcept {
    try {
        return std::optional<ServerStartLock>(std::in_place);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

ServerStartLock::~ServerStartLock() {
    // Closing the only descriptor lets the lock go.
    close(fd_);
}

DisplayLockFile::DisplayLockFile(const std::string& display_number, pid_t owner)
    : path_("/tmp/.X" + display_number + "-lock"), owner_(owner) {
    for (int attempt = 0; attempt < 2 && !made_; ++attempt) {
        const int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444);
        if (fd >= 0) {
            const std::string text = lock_file_text(owner_);
            made_ = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
            close(fd);
            if (!made_) {
                unlink(path_.c_str());
            }
            return;
        }
        if (errno != EEXIST) {
            return;
        }
        const std::optional<pid_t> holder = lock_file_owner(path_);
        if (!holder || kill(*holder, 0) == 0 || errno != ESRCH) {
            return;
        }
        unlink(path_.c_str());
    }
}

DisplayLockFile::~DisplayLockFile() {
    if (made_ && lock_file_owner(path_) == owner_) {
        unlink(path_.c_str());
    }
}

std::optional<ProcessStat> read_stat(const std::string& path) {
    std::ifstream file(path);
    const std::string line((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    // "pid (name) state ppid ...": the name runs from the first bracket to
    // the last, since it may hold both; the fields after it hold neither.
    const std::size_t open = line.find('(');
    const std::size_t close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) {
        return std::nullopt;
    }
    std::istringstream rest(line.substr(close + 1));
    ProcessStat stat{line.substr(open + 1, close - open - 1), 0, 0};
    if (!(rest >> stat.state >> stat.parent)) {
        return std::nullopt;
    }
    return stat;
}

std::string describe_threads(pid_t pid) {
    std::ostringstream out;
    const std::string task = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(task, error)) {
        const std::optional<ProcessStat> stat = read_stat(entry.path() / "stat");
        if (!stat) {
            continue;
        }
        std::ifstream wchan_file(entry.path() / "wchan");
        std::string wchan;
        std::getline(wchan_file, wchan);
        out << "\n  thread " << entry.path().filename().string() << " (" << stat->name << ") state "
            << stat->state << " waiting in " << (wchan.empty() ? "-" : wchan);
    }
    return error ? "its threads cannot be listed: " + error.message() : out.str();
}

std::string find_on_path(const std::string& program, const std::string& hint) {
    const char* path = std::getenv("PATH");
    std::stringstream directories(path != nullptr ? path : "/usr/bin:/bin");
    std::string directory;
    while (std::getline(directories, directory, ':')) {
        std::string candidate = (directory.empty() ? "." : directory) + '/' + program;
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    fail(program + " was not found on PATH" + (hint.empty() ? "" : "; " + hint));
}

// In memory rather than a pipe: a child's output lands there whatever its
// size, so a chatty child never blocks on a full pipe nobody is reading.
int make_log_file(const char* name) {
    const int fd = memfd_create(name, MFD_CLOEXEC);
    if (fd < 0) {
        fail_errno("memfd_create");
    }
    return fd;
}

std::string read_whole(int fd) {
    std::string text;
    char buffer[4096];
    off_t offset = 0;
    for (;;) {
        const ssize_t got = pread(fd, buffer, sizeof buffer, offset);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return text;
        }
        text.append(buffer, static_cast<std::size_t>(got));
        offset += got;
    }
}

std::vector<std::string> environment_with(const std::string& name,
                                          const std::optional<std::string>& value) {
    const std::string prefix = name + '=';
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (!std::string_view(*entry).starts_with(prefix)) {
            environment.emplace_back(*entry);
        }
    }
    if (value) {
        environment.push_back(prefix + *value);
    }
    return environment;
}

Spawned spawn(const std::string& path, std::vector<std::string> arguments,
              std::vector<std::string> environment, const SpawnOptions& options) {
    // Everything the child needs is prepared before the fork: between fork
    // and exec only async-signal-safe calls are allowed.
    std::vector<char*> argv = c_strings(arguments);
    std::vector<char*> envp = c_strings(environment);
    const int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null_fd < 0) {
        fail_errno("open /dev/null");
    }
    int exec_report[2];
    if (pipe2(exec_report, O_CLOEXEC) != 0) {
        close(null_fd);
        fail_errno("pipe2");
    }
    const auto or_null = [null_fd](int fd) { return fd >= 0 ? fd : null_fd; };
    const int stdin_fd = or_null(options.stdin_fd);
    const int stdout_fd = or_null(options.stdout_fd);
    const int stderr_fd = or_null(options.stderr_fd);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // Dies with the test process, so a test killed for its timeout
        // leaves nothing behind.
        prctl(PR_SET_PDEATHSIG, options.death_signal);
        if (getppid() != parent) {
            _exit(127);
        }
        // The sources are /dev/null's descriptor and the test's own, none of
        // them the test's stdin or stdout: no dup2 here overwrites a source
        // still to be copied.
        dup2(stdin_fd, STDIN_FILENO);
        dup2(stdout_fd, STDOUT_FILENO);
        dup2(stderr_fd, STDERR_FILENO);
        if (options.inherited_fd >= 0) {
            fcntl(options.inherited_fd, F_SETFD, 0);
        }
        execve(path.c_str(), argv.data(), envp.data());
        const int error = errno;
        [[maybe_unused]] const ssize_t ignored = write(exec_report[1], &error, sizeof error);
        _exit(127);
    }
    const int fork_error = errno;
    close(null_fd);
    close(exec_report[1]);
    if (pid < 0) {
        close(exec_report[0]);
        errno = fork_error;
        fail_errno("fork");
    }
    // The report pipe closes on a successful exec with nothing written.
    int exec_error = 0;
    ssize_t got = 0;
    do {
        got = read(exec_report[0], &exec_error, sizeof exec_error);
    } while (got < 0 && errno == EINTR);
    close(exec_report[0]);
    if (got > 0) {
        reap(pid);
        errno = exec_error;
        fail_errno("cannot run " + path);
    }
    const int pidfd = open_pidfd(pid);
    if (pidfd < 0) {
        const int error = errno;
        kill(pid, SIGKILL);
        reap(pid);
        errno = error;
        fail_errno("pidfd_open");
    }
    return {pid, pidfd};
}

Spawned spawn(const std::string& path, std::vector<std::string> arguments,
              std::vector<std::string> environment, int stderr_fd, int inherited_fd) {
    return spawn(path, std::move(arguments), std::move(environment),
                 SpawnOptions{.stderr_fd = stderr_fd, .inherited_fd = inherited_fd});
}

int open_pidfd(pid_t pid) {
    // Through syscall(): this glibc's <sys/pidfd.h> lacks C linkage for C++.
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

bool wait_readable(int fd, Clock::time_point deadline) {
    const int ready = poll_readable(fd, deadline);
    if (ready < 0) {
        fail_errno("poll");
    }
    return ready > 0;
}

bool ended_within(int pidfd, Milliseconds timeout) {
    return poll_readable(pidfd, Clock::now() + timeout) > 0;
}

void send_signal(int pidfd, int signal) {
    syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0);
}

void wait_or_kill(int pidfd, Milliseconds grace) {
    if (!ended_within(pidfd, grace)) {
        send_signal(pidfd, SIGKILL);
        // SIGKILL cannot be caught, and the kernel ends a process it kills
        // within moments.
        ended_within(pidfd, grace);
    }
}

std::optional<int> reap(pid_t pid) {
    int status = 0;
    pid_t got = 0;
    do {
        got = waitpid(pid, &status, 0);
    } while (got < 0 && errno == EINTR);
    if (got != pid) {
        return std::nullopt;
    }
    return status;
}

std::optional<int> stop(pid_t pid, int pidfd, int signal, Milliseconds grace) {
    send_signal(pidfd, signal);
    wait_or_kill(pidfd, grace);
    const std::optional<int> status = reap(pid);
    const int reap_error = errno;
    close(pidfd);
    errno = reap_error;
    return status;
}

void stop_or_abort(pid_t pid, int pidfd, int signal, Milliseconds grace) noexcept {
    try {
        if (!stop(pid, pidfd, signal, grace)) {
            fail_errno("waitpid");
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "cannot stop child %d: %s\n", static_cast<int>(pid), error.what());
        std::abort();
    }
}

}  // namespace child_process
