// The game as unpacked from its Debian package, started under a private Xvfb:
// its window comes up, and the close button ends it cleanly. The package's
// binary is stripped and built apart from the tree's, so it is worth a run of
// its own; and it is started once more as a desktop's launcher starts it,
// from the package's desktop entry, and once to see that a dock can tell
// its window belongs to that entry.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "deadlines.hpp"
#include "game_process.hpp"
#include "game_window.hpp"
#include "x_connection.hpp"
#include "xvfb_server.hpp"

namespace {

// Runs the game in `command` and checks its window, anything `also_check`
// checks of it, and its close.
void expect_window_and_clean_close(
    const std::vector<std::string>& command,
    const std::function<void(const XConnection&, Window)>& also_check = {}) {
    XvfbServer server;
    XConnection x(server.display_name());
    GameProcess game(command, server.display_name());

    const std::optional<Window> window = game_window(x, game);
    ASSERT_TRUE(window);
    EXPECT_EQ(x.size(*window), SCREEN_SIZE);
    if (also_check) {
        also_check(x, *window);
    }
    // A close request comes some frames after the window shows on a desktop;
    // the game must still be running by then.
    const std::optional<ProcessEnd> early = game.wait_exit(Milliseconds{150});
    ASSERT_FALSE(early) << "the game ended by itself, " << *early;

    x.request_close(*window);
    const std::optional<ProcessEnd> end = game.wait_exit(CLOSE_TIMEOUT);
    ASSERT_TRUE(end) << "still running " << CLOSE_TIMEOUT.count() << " ms after the close request";
    EXPECT_EQ(*end, ProcessEnd::exited_with(0));
    EXPECT_EQ(game.stderr_text(), "");
}

TEST(InstalledGame, OpensItsWindowAndEndsWithStatusZeroOnClose) {
    expect_window_and_clean_close({PETALWING_INSTALLED_BINARY});
}

// The value of `key` in a file of lines like KEY=VALUE or KEY VALUE: the key,
// one of `separators`, then the value. "" when there is no such line.
std::string value_in(const std::string& path, const std::string& key,
                     const std::string& separators) {
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);) {
        if (line.size() > key.size() && line.starts_with(key) &&
            separators.find(line[key.size()]) != std::string::npos) {
            const std::size_t value = line.find_first_not_of(separators, key.size());
            return value == std::string::npos ? "" : line.substr(value);
        }
    }
    return "";
}

// Debian's PATH for a user's session, which a desktop's launcher searches.
std::vector<std::string> debian_user_path() {
    std::string path = value_in("/etc/login.defs", "ENV_PATH", " \t");
    if (path.starts_with("PATH=")) {
        path.erase(0, 5);
    }
    std::vector<std::string> directories;
    std::stringstream in(path);
    for (std::string directory; std::getline(in, directory, ':');) {
        directories.push_back(directory);
    }
    return directories;
}

std::string desktop_entry_path() {
    return std::string(PETALWING_PACKAGE_ROOT) + "/usr/share/applications/" PETALWING_APP_ID
                                                 ".desktop";
}

// The command a desktop's launcher runs for the package's desktop entry, its
// program found inside the unpacked package.
void find_launcher_command(std::vector<std::string>& command) {
    const std::string root = PETALWING_PACKAGE_ROOT;
    const std::string exec = value_in(desktop_entry_path(), "Exec", "=");
    ASSERT_NE(exec, "") << "the desktop entry has no Exec line";
    // A launcher splits the line into words and drops the field codes (%f,
    // %U and the like) for which it has nothing to pass.
    command.clear();
    std::stringstream words(exec);
    for (std::string word; words >> word;) {
        if (word.size() != 2 || word[0] != '%') {
            command.push_back(word);
        }
    }
    ASSERT_FALSE(command.empty());
    // A bare name is looked up on the session's PATH; here each of its folders
    // is looked up inside the unpacked package instead of the machine.
    const std::vector<std::string> path = debian_user_path();
    ASSERT_FALSE(path.empty()) << "no ENV_PATH in /etc/login.defs";
    std::string found;
    if (command.front().find('/') != std::string::npos) {
        found = root + command.front();
    } else {
        for (const std::string& directory : path) {
            const std::string candidate = root + directory + '/' + command.front();
            if (access(candidate.c_str(), X_OK) == 0) {
                found = candidate;
                break;
            }
        }
    }
    ASSERT_NE(found, "") << "Exec=" << exec << " names no program the package puts on the PATH";
    command.front() = found;
}

TEST(InstalledGame, StartsFromItsDesktopEntryAsALauncherDoes) {
    std::vector<std::string> command;
    ASSERT_NO_FATAL_FAILURE(find_launcher_command(command));
    expect_window_and_clean_close(command);
}

// A dock matches a running window to its launcher by the entry's
// StartupWMClass, against the window's WM_CLASS instance or class name
// (docks differ in which). Allegro names both after the binary, so renaming
// either the binary or the entry's value parts them.
TEST(InstalledGame, WindowClassIsTheDesktopEntrysStartupWMClass) {
    const std::string wm_class = value_in(desktop_entry_path(), "StartupWMClass", "=");
    ASSERT_NE(wm_class, "") << "the desktop entry has no StartupWMClass line";
    std::vector<std::string> command;
    ASSERT_NO_FATAL_FAILURE(find_launcher_command(command));
    expect_window_and_clean_close(command, [&](const XConnection& x, Window window) {
        const std::optional<WindowClass> found = x.window_class(window);
        ASSERT_TRUE(found) << "the window has no WM_CLASS";
        EXPECT_EQ(*found, (WindowClass{wm_class, wm_class}));
    });
}

}  // namespace
