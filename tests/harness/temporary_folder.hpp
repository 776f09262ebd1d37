// A folder of a test's own, made empty (mode 0700) in the system's temporary
// folder and removed with all it holds when destroyed: a site's copy, a
// HOME for the game, a memory checker's report. Depends on POSIX and the
// standard library only.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

class TemporaryFolder {
public:
    // `prefix` starts the folder's name, to tell whose it is in a listing.
    explicit TemporaryFolder(std::string_view prefix = "pwr-");
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::string& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& name) const {
        return std::filesystem::path(path_) / name;
    }

private:
    std::string path_;
};
