// A HOME of a test's own for the game, holding the Allegro configuration file
// a player could have there, with XDG base folders and a working folder of
// its own beside it. Depends on the harness's temporary folder only.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "temporary_folder.hpp"

// One of TemporaryHome's folders: the environment variable that names it to
// the game (none for the working folder) and where it is.
struct HomeFolder {
    const char* variable;
    std::filesystem::path path;
};

// Fresh, separate and empty folders for HOME and each XDG base folder of a
// game, which environment() names to give to its process, and one more for a
// test to run the game in. HOME holds `allegro5rc` as its .allegro5rc. Kept
// apart, each folder shows who wrote what: the graphics stack keeps its cache
// in the cache folder, and anything anywhere else is the game's doing. The
// test process's own environment is never changed; the folders are gone
// afterwards.
class TemporaryHome {
public:
    explicit TemporaryHome(const std::string& allegro5rc) : root_("pwr-home-") {
        for (const HomeFolder& folder : folders()) {
            std::filesystem::create_directory(folder.path);
        }
        std::ofstream(home() / ".allegro5rc") << allegro5rc;
    }
    std::filesystem::path home() const { return root_ / "home"; }
    std::filesystem::path working_folder() const { return root_ / "work"; }
    // "NAME=folder" for each folder that a variable names, for GameProcess.
    std::vector<std::string> environment() const {
        std::vector<std::string> variables;
        for (const HomeFolder& folder : folders()) {
            if (folder.variable != nullptr) {
                variables.push_back(std::string(folder.variable) + '=' + folder.path.string());
            }
        }
        return variables;
    }
    // All of them, HOME first.
    std::vector<HomeFolder> folders() const {
        return {
            {.variable = "HOME", .path = home()},
            {.variable = "XDG_CACHE_HOME", .path = root_ / "cache"},
            {.variable = "XDG_CONFIG_HOME", .path = root_ / "config"},
            {.variable = "XDG_DATA_HOME", .path = root_ / "data"},
            {.variable = "XDG_STATE_HOME", .path = root_ / "state"},
            {.variable = nullptr, .path = working_folder()},
        };
    }

private:
    TemporaryFolder root_;
};
