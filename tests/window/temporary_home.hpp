// A HOME of a test's own for the game, holding the Allegro configuration file
// a player could have there. Depends on POSIX and the standard library only.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>

// A fresh folder with `allegro5rc` as its .allegro5rc, made HOME of the test
// process, whose environment the game takes when it starts; the old HOME is
// back and the folder gone afterwards.
class TemporaryHome {
public:
    explicit TemporaryHome(const std::string& allegro5rc) {
        std::string pattern = (std::filesystem::temp_directory_path() / "pwr-home-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed for " + pattern);
        }
        folder_ = pattern;
        std::ofstream(folder_ / ".allegro5rc") << allegro5rc;
        if (const char* home = std::getenv("HOME")) {
            old_home_ = home;
        }
        setenv("HOME", folder_.c_str(), 1);
    }
    ~TemporaryHome() {
        if (old_home_) {
            setenv("HOME", old_home_->c_str(), 1);
        } else {
            unsetenv("HOME");
        }
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;

    const std::filesystem::path& folder() const { return folder_; }

private:
    std::filesystem::path folder_;
    std::optional<std::string> old_home_;
};
