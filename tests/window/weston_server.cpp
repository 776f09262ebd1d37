#include "weston_server.hpp"

#include "child_process.hpp"
#include "deadlines.hpp"

#include <sys/prctl.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace {

using child_process::ended_within;
using child_process::fail;
using child_process::find_on_path;
using child_process::make_log_file;
using child_process::open_pidfd;
using child_process::read_whole;
using child_process::reap;
using child_process::spawn;
using child_process::Spawned;
using child_process::wait_or_kill;

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::milliseconds;

constexpr Milliseconds POLL_INTERVAL{10};
// Weston needs a few tenths of a second on a quiet machine (SERVER_START_TIMEOUT
// bounds it); it closes its clients and removes its lock file and sockets on
// SIGTERM (STOP_TIMEOUT).
constexpr const char* LISTENING = "xserver listening on display ";
// Weston 10 goes on to serve a display whose abstract socket another X
// server holds, where clients would reach the other server; weston 14 says
// the same and moves on to another display.
constexpr const char* ABSTRACT_SOCKET_TAKEN = "failed to bind to @/tmp/.X11-unix/X";
// How many times weston is started again, each time kept off one more such
// display, before the test gives up.
constexpr int MOST_TAKEN_DISPLAYS = 8;

// Where `program` is installed; if nowhere, the error names the Debian package
// that brings it.
std::string find_installed(const std::string& program, const std::string& package) {
    return find_on_path(program, "the Wayland tests need Debian's " + package + " package");
}

// The processes whose parent is `parent`, found through /proc.
std::vector<pid_t> children_of(pid_t parent) {
    std::vector<pid_t> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || std::isdigit(static_cast<unsigned char>(name.front())) == 0) {
            continue;
        }
        const std::optional<child_process::ProcessStat> stat =
            child_process::read_stat(entry.path() / "stat");
        if (stat && stat->parent == parent) {
            found.push_back(static_cast<pid_t>(std::stoi(name)));
        }
    }
    return found;
}

// weston's environment: the test's, with the runtime folder replaced and no
// display of an outer session, which it would otherwise try to join.
std::vector<std::string> weston_environment(const std::filesystem::path& runtime_dir) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view variable(*entry);
        if (!variable.starts_with("DISPLAY=") && !variable.starts_with("WAYLAND_DISPLAY=") &&
            !variable.starts_with("WAYLAND_SOCKET=") && !variable.starts_with("XDG_RUNTIME_DIR=")) {
            environment.emplace_back(variable);
        }
    }
    environment.push_back("XDG_RUNTIME_DIR=" + runtime_dir.string());
    return environment;
}

// The display, such as ":1", from weston's line announcing it, once the line
// is whole.
std::optional<std::string> announced_display(const std::string& log) {
    const std::size_t at = log.find(LISTENING);
    if (at == std::string::npos) {
        return std::nullopt;
    }
    const std::size_t begin = at + std::strlen(LISTENING);
    const std::size_t end = log.find('\n', begin);
    if (end == std::string::npos) {
        return std::nullopt;
    }
    return log.substr(begin, end - begin);
}

// The display numbers whose abstract X socket something listens on, from the
// kernel's list of this network namespace's Unix sockets: "Num RefCount
// Protocol Flags Type St Inode Path", the flags 00010000 for a listener.
std::vector<std::string> abstract_x_displays() {
    constexpr std::string_view PREFIX = "@/tmp/.X11-unix/X";
    std::vector<std::string> found;
    std::ifstream sockets("/proc/net/unix");
    std::string line;
    std::getline(sockets, line);
    while (std::getline(sockets, line)) {
        std::istringstream fields(line);
        std::string num, refs, protocol, flags, type, state, inode, path;
        if (fields >> num >> refs >> protocol >> flags >> type >> state >> inode >> path &&
            flags == "00010000" && path.starts_with(PREFIX)) {
            found.push_back(path.substr(PREFIX.size()));
        }
    }
    return found;
}

// Whether weston's log says that the abstract socket of `display` (":N"), the
// one it serves, is another server's.
bool abstract_socket_taken(const std::string& log, const std::string& display) {
    const std::string line = ABSTRACT_SOCKET_TAKEN + display.substr(1) + ':';
    return log.find(line) != std::string::npos;
}

}  // namespace

WestonServer::WestonServer() {
    const std::string weston = find_installed("weston", "weston");
    find_installed("Xwayland", "xwayland");

    // Unique as the folder's name is, so that two tests side by side never
    // meet on one socket.
    const std::string socket =
        "wayland-" + std::filesystem::path(runtime_dir_.path()).filename().string();

    // Opened once weston and Xwayland are found, so that a test without them
    // leaves no log behind.
    // NOLINTNEXTLINE(cppcoreguidelines-prefer-member-initializer)
    log_fd_ = make_log_file("weston-log");
    // Weston's clients and Xwayland are orphaned when weston ends: adopting
    // them lets the destructor reap them rather than leave them to init. The
    // test process stays a subreaper afterwards, which changes nothing for the
    // children it starts: their owners reap them.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    // Until weston has named its X display, no other server of the tests
    // starts.
    std::optional<child_process::ServerStartLock> start_lock(std::in_place);
    std::string problem;
    try {
        // Weston would take any of these whose lock file is missing.
        for (const std::string& number : abstract_x_displays()) {
            taken_displays_.emplace_back(number, getpid());
        }
        for (int attempt = 1;; ++attempt) {
            problem = start(weston, socket);
            if (problem.empty() || !abstract_socket_taken(log(), display_name_) ||
                attempt == MOST_TAKEN_DISPLAYS) {
                break;
            }
            // A server that keeps no lock file took that display since the
            // list was read: a lock file in this process's name keeps the
            // next weston off it.
            end_weston();
            taken_displays_.emplace_back(display_name_.substr(1), getpid());
            const int stale_log = std::exchange(log_fd_, -1);
            close(stale_log);
            log_fd_ = make_log_file("weston-log");
        }
    } catch (...) {
        if (log_fd_ >= 0) {
            close(log_fd_);
        }
        throw;
    }
    start_lock.reset();
    if (!problem.empty()) {
        const std::string text = log();
        stop();
        fail("weston " + problem + "; its log:\n" + text);
    }
}

std::string WestonServer::start(const std::string& weston, const std::string& socket) {
    // No weston.ini of the user's, and no idle timeout: a screen locked
    // halfway through a slow test would take the keys. Weston dies with the
    // test process, so a test killed for its timeout leaves no compositor
    // behind; its clients, Xwayland among them, end when their Wayland
    // connection goes.
    const Spawned server = spawn(weston,
                                 {"weston", "--backend=headless-backend.so", "--xwayland",
                                  "--socket=" + socket, "--no-config", "--idle-time=0"},
                                 weston_environment(runtime_dir_.path()), log_fd_, -1);
    pid_ = server.pid;
    pidfd_ = server.pidfd;

    // The log is a file, not a pipe, so it is read again until the line shows
    // up; weston ending first means it gave up.
    // The answer: nothing wrong (an empty problem) once the display is named.
    const std::optional<std::string> problem =
        poll_until(SERVER_START_TIMEOUT, POLL_INTERVAL, [&]() -> std::optional<std::string> {
            const std::string text = log();
            if (const std::optional<std::string> display = announced_display(text)) {
                display_name_ = *display;
                if (abstract_socket_taken(text, *display)) {
                    return "took display " + *display +
                           ", whose abstract socket another X server holds (one that keeps no "
                           "lock file in /tmp)";
                }
                return std::string();
            }
            if (ended_within(pidfd_, Milliseconds{0})) {
                return std::string("exited before it reported an X display (\"") + LISTENING +
                       ":N\")";
            }
            return std::nullopt;
        });
    if (!problem) {
        return "reported no X display (\"" + std::string(LISTENING) + ":N\") within " +
               std::to_string(SERVER_START_TIMEOUT.count()) + " ms";
    }
    return *problem;
}

WestonServer::~WestonServer() {
    stop();
}

std::string WestonServer::log() const {
    return read_whole(log_fd_);
}

void WestonServer::stop() {
    // No other server of the tests chooses a display until weston's sockets
    // are gone, Xwayland's copies of them included.
    const std::optional<child_process::ServerStartLock> stop_lock =
        child_process::ServerStartLock::unless_failing();
    end_weston();
    taken_displays_.clear();
    close(log_fd_);
}

void WestonServer::end_weston() {
    // Found before weston ends: afterwards their parent is this process.
    std::vector<std::pair<pid_t, int>> children;
    for (const pid_t child : children_of(pid_)) {
        if (const int fd = open_pidfd(child); fd >= 0) {
            children.emplace_back(child, fd);
        }
    }
    child_process::stop(pid_, pidfd_, SIGTERM, STOP_TIMEOUT);
    // Xwayland and weston's own clients end once their Wayland connection
    // goes; those still running after the grace are killed.
    for (const auto& [child, fd] : children) {
        wait_or_kill(fd, STOP_TIMEOUT);
        reap(child);
        close(fd);
    }
}
