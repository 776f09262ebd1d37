// The game measured against the floor program, side by side under one private
// Xvfb: runs of the two alternate, so a machine busy with other work slows both
// alike and the ratios stay fair. Per run: CPU seconds per wall second over a
// steady window, time from exec to the window and to the first lit frame, and
// peak and current resident memory; then one long run of each with resident
// memory sampled, for growth. Depends on POSIX, Xlib, the X11 harness and the
// window tests' child processes.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "child_process.hpp"
#include "deadlines.hpp"
#include "x_connection.hpp"
#include "xvfb_server.hpp"

namespace {

using child_process::fail;

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

constexpr const char* GAME_TITLE = "PetalWingRunner";
constexpr const char* FLOOR_TITLE = "PetalWingRunner floor";
// Both programs draw an all-black first frame and light the top-left cell on
// their first tick, so the first frame showing it marks the same point of
// both start-ups: a whole start-up, two frames and one tick. A small read of
// just that cell keeps the watcher's own load on the server low.
constexpr int WATCHED_CELL = 32;
constexpr Milliseconds WATCH_INTERVAL{1};
// Resident memory may move by a few pages as allocators settle; more than
// this over the whole long run counts as growth.
constexpr double GROWTH_LIMIT_KIB = 64.0;

struct Options {
    std::string game = PETALWING_BINARY;
    std::string floor = PETALWING_FLOOR_BINARY;
    int rounds = 5;
    double settle_seconds = 2.0;
    double window_seconds = 6.0;
    double soak_seconds = 60.0;
    bool smoke = false;
};

Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                fail(flag + " needs a value");
            }
            return argv[++i];
        };
        if (flag == "--game") {
            options.game = value();
        } else if (flag == "--floor") {
            options.floor = value();
        } else if (flag == "--rounds") {
            options.rounds = std::stoi(value());
        } else if (flag == "--settle") {
            options.settle_seconds = std::stod(value());
        } else if (flag == "--window") {
            options.window_seconds = std::stod(value());
        } else if (flag == "--soak") {
            options.soak_seconds = std::stod(value());
        } else if (flag == "--smoke") {
            options.smoke = true;
        } else {
            fail("unknown option " + flag +
                 "; known: --game PATH --floor PATH --rounds N --settle S --window S --soak S "
                 "--smoke");
        }
    }
    if (options.rounds < 1) {
        fail("--rounds must be at least 1");
    }
    return options;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

// utime + stime of every thread of the process, in seconds.
std::optional<double> cpu_seconds(pid_t pid) {
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    // The command name may hold spaces; the fields after it do not.
    const std::size_t name_end = stat.rfind(')');
    if (name_end == std::string::npos) {
        return std::nullopt;
    }
    std::istringstream fields(stat.substr(name_end + 1));
    // After the name: state is field 3, utime field 14, stime field 15.
    std::string skipped;
    for (int field = 3; field < 14; ++field) {
        fields >> skipped;
    }
    unsigned long long user = 0;
    unsigned long long system = 0;
    if (!(fields >> user >> system)) {
        return std::nullopt;
    }
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// A "Vm...:" line of /proc/<pid>/status, in KiB.
std::optional<double> status_kib(pid_t pid, const std::string& key) {
    std::istringstream status(read_file("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(key + ":", 0) == 0) {
            return std::stod(line.substr(key.size() + 1));
        }
    }
    return std::nullopt;
}

// The Xvfb the harness started is our only child of that name; its CPU is
// part of what each program costs, since every flip is an image sent to it.
std::optional<pid_t> xvfb_pid() {
    DIR* proc = opendir("/proc");
    if (proc == nullptr) {
        return std::nullopt;
    }
    std::optional<pid_t> found;
    while (const dirent* entry = readdir(proc)) {
        const auto pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid <= 0) {
            continue;
        }
        const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
        const std::size_t open = stat.find('(');
        const std::size_t close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) {
            continue;
        }
        std::istringstream rest(stat.substr(close + 1));
        std::string state;
        pid_t parent = 0;
        rest >> state >> parent;
        if (stat.substr(open + 1, close - open - 1) == "Xvfb" && parent == getpid()) {
            found = pid;
            break;
        }
    }
    closedir(proc);
    return found;
}

std::string loadavg() {
    std::string text = read_file("/proc/loadavg");
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return text;
}

// One run of a program with DISPLAY set, stdout discarded, stderr kept in an
// in-memory file. Killed and reaped if dropped while it still runs.
class Child {
public:
    Child(const std::string& path, const std::string& display)
        : stderr_fd_(child_process::make_log_file("child-stderr")) {
        try {
            std::vector<std::string> environment =
                child_process::environment_with("DISPLAY", display);
            started_ = Clock::now();
            const child_process::Spawned spawned =
                child_process::spawn(path, {path}, std::move(environment), stderr_fd_, -1);
            pid_ = spawned.pid;
            pidfd_ = spawned.pidfd;
        } catch (...) {
            close(stderr_fd_);
            throw;
        }
    }
    ~Child() {
        if (status_) {
            close(pidfd_);
        } else {
            child_process::stop(pid_, pidfd_, SIGKILL, STOP_TIMEOUT);
        }
        close(stderr_fd_);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    Clock::time_point started() const { return started_; }

    bool running() const {
        return !status_ && !child_process::ended_within(pidfd_, Milliseconds{0});
    }

    // The wait status, or nothing if it still runs after `timeout`.
    std::optional<int> wait(Milliseconds timeout) {
        if (!status_ && child_process::ended_within(pidfd_, timeout)) {
            status_ = child_process::reap(pid_);
        }
        return status_;
    }

    std::string stderr_text() const { return child_process::read_whole(stderr_fd_); }

private:
    int stderr_fd_;
    pid_t pid_ = -1;
    int pidfd_ = -1;
    Clock::time_point started_;
    std::optional<int> status_;
};

// Whether any pixel of the window's top-left cell is lit; false while the
// window cannot be read (not yet mapped, say).
bool corner_lit(Display* display, Window window) {
    XImage* image =
        XGetImage(display, window, 0, 0, WATCHED_CELL, WATCHED_CELL, AllPlanes, ZPixmap);
    if (image == nullptr) {
        return false;
    }
    const unsigned long rgb = image->red_mask | image->green_mask | image->blue_mask;
    bool lit = false;
    for (int y = 0; y < image->height && !lit; ++y) {
        for (int x = 0; x < image->width && !lit; ++x) {
            lit = (XGetPixel(image, x, y) & rgb) != 0;
        }
    }
    XDestroyImage(image);
    return lit;
}

struct Started {
    Window window;
    double window_ms;  // exec to the window found mapped
    double frame_ms;   // exec to the first frame with the corner lit
};

Started wait_for_first_frame(const XConnection& x, Child& child, const char* title) {
    const auto deadline = child.started() + WINDOW_TIMEOUT;
    Window window = None;  // None until found mapped
    double window_ms = 0.0;
    for (;;) {
        if (!child.running()) {
            fail(std::string(title) + " ended before its first frame; its stderr:\n" +
                 child.stderr_text());
        }
        if (window == None) {
            const std::optional<Window> found = x.find_window(title);
            if (found && x.is_viewable(*found)) {
                window = *found;
                window_ms = Seconds(Clock::now() - child.started()).count() * 1000.0;
            }
        }
        if (window != None && corner_lit(x.get(), window)) {
            const double frame_ms = Seconds(Clock::now() - child.started()).count() * 1000.0;
            return {window, window_ms, frame_ms};
        }
        if (Clock::now() >= deadline) {
            fail(std::string(title) + " showed no lit frame within 20 s; " + x.describe_windows());
        }
        std::this_thread::sleep_for(WATCH_INTERVAL);
    }
}

void sleep_seconds(double seconds) {
    std::this_thread::sleep_for(Seconds(seconds));
}

// Closes the window as a desktop would and insists on a clean exit.
void close_cleanly(const XConnection& x, Child& child, Window window, const char* title) {
    x.request_close(window);
    const std::optional<int> status = child.wait(CLOSE_TIMEOUT);
    if (!status) {
        fail(std::string(title) + " did not exit within 10 s of the close request");
    }
    if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
        fail(std::string(title) + " did not exit cleanly (wait status " + std::to_string(*status) +
             "); its stderr:\n" + child.stderr_text());
    }
}

struct RunFigures {
    double window_ms;
    double frame_ms;
    double cpu_per_second;
    double xvfb_cpu_per_second;
    double hwm_mib;
    double rss_mib;
};

// One of a run's figures, for the helpers that take each in turn. An alias
// because clang-format 16 and 19 space a pointer-to-member parameter
// differently; the alias itself they format alike.
using Figure = double RunFigures::*;

RunFigures measure_run(const XvfbServer& server, const XConnection& x, std::optional<pid_t> xvfb,
                       const std::string& path, const char* title, const Options& options) {
    Child child(path, server.display_name());
    const Started started = wait_for_first_frame(x, child, title);
    sleep_seconds(options.settle_seconds);

    const auto xvfb_cpu = [&] { return xvfb ? cpu_seconds(*xvfb).value_or(0.0) : 0.0; };
    const std::optional<double> cpu_before = cpu_seconds(child.pid());
    const double xvfb_before = xvfb_cpu();
    const auto window_start = Clock::now();
    sleep_seconds(options.window_seconds);
    const std::optional<double> cpu_after = cpu_seconds(child.pid());
    const double xvfb_after = xvfb_cpu();
    const double wall = Seconds(Clock::now() - window_start).count();
    const std::optional<double> hwm = status_kib(child.pid(), "VmHWM");
    const std::optional<double> rss = status_kib(child.pid(), "VmRSS");
    if (!cpu_before || !cpu_after || !hwm || !rss) {
        fail(std::string("cannot read /proc figures of ") + title);
    }
    close_cleanly(x, child, started.window, title);
    return {started.window_ms,
            started.frame_ms,
            (*cpu_after - *cpu_before) / wall,
            (xvfb_after - xvfb_before) / wall,
            *hwm / 1024.0,
            *rss / 1024.0};
}

struct Soak {
    double slope_kib_per_minute;
    double fitted_rise_kib;
    double first_kib;
    double last_kib;
    double peak_kib;
};

// Least squares through (seconds, KiB) samples.
double slope(const std::vector<std::pair<double, double>>& samples) {
    double mean_t = 0.0;
    double mean_v = 0.0;
    for (const auto& [t, v] : samples) {
        mean_t += t;
        mean_v += v;
    }
    mean_t /= static_cast<double>(samples.size());
    mean_v /= static_cast<double>(samples.size());
    double covariance = 0.0;
    double variance = 0.0;
    for (const auto& [t, v] : samples) {
        covariance += (t - mean_t) * (v - mean_v);
        variance += (t - mean_t) * (t - mean_t);
    }
    return variance > 0.0 ? covariance / variance : 0.0;
}

Soak soak_run(const XvfbServer& server, const XConnection& x, const std::string& path,
              const char* title, const Options& options) {
    Child child(path, server.display_name());
    const Started started = wait_for_first_frame(x, child, title);
    sleep_seconds(options.settle_seconds);
    std::vector<std::pair<double, double>> samples;
    const auto begin = Clock::now();
    const auto end = begin + Seconds(options.soak_seconds);
    for (auto next = begin; next <= end; next += Milliseconds(500)) {
        std::this_thread::sleep_until(next);
        const std::optional<double> rss = status_kib(child.pid(), "VmRSS");
        if (!rss) {
            fail(std::string("cannot read VmRSS of ") + title);
        }
        samples.emplace_back(Seconds(Clock::now() - begin).count(), *rss);
    }
    const double peak = status_kib(child.pid(), "VmHWM").value_or(0.0);
    close_cleanly(x, child, started.window, title);
    const double per_second = slope(samples);
    double highest = 0.0;
    for (const auto& sample : samples) {
        highest = std::max(highest, sample.second);
    }
    return {per_second * 60.0, per_second * samples.back().first, samples.front().second,
            samples.back().second, std::max(peak, highest)};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

void print_row(const std::string& label, const RunFigures& f) {
    std::printf("%-14s %9.1f %10.1f %8.3f %8.3f %9.2f %9.2f\n", label.c_str(), f.window_ms,
                f.frame_ms, f.cpu_per_second, f.xvfb_cpu_per_second, f.hwm_mib, f.rss_mib);
}

RunFigures medians(const std::vector<RunFigures>& runs) {
    const auto of = [&](Figure field) {
        std::vector<double> values;
        values.reserve(runs.size());
        for (const RunFigures& run : runs) {
            values.push_back(run.*field);
        }
        return median(values);
    };
    return {of(&RunFigures::window_ms),      of(&RunFigures::frame_ms),
            of(&RunFigures::cpu_per_second), of(&RunFigures::xvfb_cpu_per_second),
            of(&RunFigures::hwm_mib),        of(&RunFigures::rss_mib)};
}

const char* verdict(bool met) {
    return met ? "met" : "MISSED";
}

// One short run of the floor: it starts, shows its first frame and closes
// cleanly on the close request. A check that the baseline still works, not a
// measurement.
int smoke(const Options& options) {
    const XvfbServer server;
    const XConnection x(server.display_name());
    Options quick = options;
    quick.settle_seconds = 0.0;
    quick.window_seconds = 0.5;
    const RunFigures run = measure_run(server, x, std::nullopt, options.floor, FLOOR_TITLE, quick);
    std::printf("floor: first frame after %.1f ms, closed cleanly\n", run.frame_ms);
    return 0;
}

int measure(const Options& options) {
    const XvfbServer server;
    const XConnection x(server.display_name());
    const std::optional<pid_t> xvfb = xvfb_pid();
    const unsigned cores = std::thread::hardware_concurrency();
    const std::string load_before = loadavg();
    std::printf("game:  %s\nfloor: %s\n", options.game.c_str(), options.floor.c_str());
    std::printf("%u cores; load average before: %s\n", cores, load_before.c_str());
    std::printf("%d rounds, each game then floor; CPU over %.1f s after %.1f s of settling\n\n",
                options.rounds, options.window_seconds, options.settle_seconds);
    std::printf("%-14s %9s %10s %8s %8s %9s %9s\n", "run", "window_ms", "frame1_ms", "cpu/s",
                "xvfb/s", "hwm_MiB", "rss_MiB");

    std::vector<RunFigures> game_runs;
    std::vector<RunFigures> floor_runs;
    for (int round = 1; round <= options.rounds; ++round) {
        game_runs.push_back(measure_run(server, x, xvfb, options.game, GAME_TITLE, options));
        print_row("game  #" + std::to_string(round), game_runs.back());
        floor_runs.push_back(measure_run(server, x, xvfb, options.floor, FLOOR_TITLE, options));
        print_row("floor #" + std::to_string(round), floor_runs.back());
        std::fflush(stdout);
    }
    const RunFigures game = medians(game_runs);
    const RunFigures floor = medians(floor_runs);
    std::printf("\n");
    print_row("game median", game);
    print_row("floor median", floor);

    std::optional<Soak> game_soak;
    std::optional<Soak> floor_soak;
    if (options.soak_seconds > 0.0) {
        std::printf("\nresident memory over %.0f s of each, sampled every 0.5 s\n",
                    options.soak_seconds);
        std::fflush(stdout);
        game_soak = soak_run(server, x, options.game, GAME_TITLE, options);
        floor_soak = soak_run(server, x, options.floor, FLOOR_TITLE, options);
        for (const auto& [label, soak] :
             {std::pair{"game", *game_soak}, std::pair{"floor", *floor_soak}}) {
            std::printf(
                "%-6s VmRSS %.0f -> %.0f KiB, peak %.0f KiB, slope %+.1f KiB/min, fitted rise "
                "%+.1f KiB\n",
                label, soak.first_kib, soak.last_kib, soak.peak_kib, soak.slope_kib_per_minute,
                soak.fitted_rise_kib);
        }
    }

    const double cpu_ratio = game.cpu_per_second / floor.cpu_per_second;
    const double with_server_ratio = (game.cpu_per_second + game.xvfb_cpu_per_second) /
                                     (floor.cpu_per_second + floor.xvfb_cpu_per_second);
    const double startup_ratio = game.frame_ms / floor.frame_ms;
    const double window_ratio = game.window_ms / floor.window_ms;
    const double hwm_difference = game.hwm_mib - floor.hwm_mib;
    const double rss_difference = game.rss_mib - floor.rss_mib;
    // Each game run against the floor run just after it: load that drifts
    // over the whole measurement cancels out of these.
    const auto paired = [&](Figure field) {
        std::vector<double> ratios;
        ratios.reserve(game_runs.size());
        for (std::size_t i = 0; i < game_runs.size(); ++i) {
            ratios.push_back(game_runs[i].*field / floor_runs[i].*field);
        }
        return median(ratios);
    };
    std::printf("\nload average after: %s\n", loadavg().c_str());
    std::printf("game / floor, as ratio of the medians and [median of the rounds' ratios]:\n");
    std::printf("  CPU per second        %.3f [%.3f] (target <= 1.05: %s)\n", cpu_ratio,
                paired(&RunFigures::cpu_per_second), verdict(cpu_ratio <= 1.05));
    std::printf("  with Xvfb's CPU       %.3f\n", with_server_ratio);
    std::printf("  exec to first frame   %.3f [%.3f] (target <= 1.1: %s)\n", startup_ratio,
                paired(&RunFigures::frame_ms), verdict(startup_ratio <= 1.1));
    std::printf("  exec to window        %.3f [%.3f]\n", window_ratio,
                paired(&RunFigures::window_ms));
    std::printf("  peak RSS              %+.2f MiB (target <= +1 MiB: %s)\n", hwm_difference,
                verdict(hwm_difference <= 1.0));
    std::printf("  RSS at close          %+.2f MiB\n", rss_difference);
    if (game_soak) {
        std::printf(
            "  RSS growth, game      %+.1f KiB over the long run (target: none, <= %.0f "
            "KiB: %s)\n",
            game_soak->fitted_rise_kib, GROWTH_LIMIT_KIB,
            verdict(game_soak->fitted_rise_kib <= GROWTH_LIMIT_KIB));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const Options options = parse(argc, argv);
        return options.smoke ? smoke(options) : measure(options);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "petalwing_floor_measure: %s\n", error.what());
        return 1;
    }
}
