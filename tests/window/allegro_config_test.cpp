// What a player's own Allegro configuration file cannot do to the game: it
// reads and writes no files, so even with Allegro's trace turned on there, the
// game leaves its working folder, HOME and XDG folders as it found them and
// writes nothing to stderr.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "game_process.hpp"
#include "running_game.hpp"
#include "temporary_home.hpp"
#include "x_connection.hpp"
#include "xvfb_server.hpp"

namespace {

// Long enough for Allegro to trace its whole start-up and some frames.
constexpr Milliseconds RUN_TIME{500};

// Moves the test process, and so the game it starts, into `folder`; back to
// where it was afterwards.
class WorkingFolder {
public:
    explicit WorkingFolder(const std::filesystem::path& folder)
        : old_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~WorkingFolder() {
        std::error_code ignored;
        std::filesystem::current_path(old_, ignored);
    }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

private:
    std::filesystem::path old_;
};

// Whether `name` may be found in `folder` after a run though the game wrote
// nothing: the player's configuration file in HOME, and in the cache folder
// Mesa's shader cache, which Mesa keeps there for any GL program, llvmpipe's
// included (Mesa 25 does; mesa_shader_cache, or with _db or _sf after it, by
// the kind of cache). Nothing else, in any of the folders.
bool found_without_the_game(const HomeFolder& folder, const std::string& name) {
    const std::string_view variable = folder.variable != nullptr ? folder.variable : "";
    if (variable == "HOME") {
        return name == ".allegro5rc";
    }
    if (variable == "XDG_CACHE_HOME") {
        return name.starts_with("mesa_shader_cache");
    }
    return false;
}

TEST(AllegroConfig, TraceAskedForWritesNoLogFileAndNothingToStderr) {
    // The server first, so that the folders see the game alone.
    XvfbServer server;
    XConnection x(server.display_name());
    const TemporaryHome home("[trace]\nlevel = debug\n");
    const WorkingFolder here(home.working_folder());
    GameProcess game({PETALWING_BINARY}, server.display_name(), home.environment());

    const std::optional<Window> window = game_window(x, game);
    ASSERT_TRUE(window);
    ASSERT_NO_FATAL_FAILURE(expect_still_running(game, RUN_TIME));
    expect_clean_close(x, *window, game);

    for (const HomeFolder& folder : home.folders()) {
        const std::string where =
            folder.variable != nullptr ? folder.variable : std::string("the working folder");
        SCOPED_TRACE(where);
        std::string written;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path)) {
            const std::string name = entry.path().filename().string();
            if (!found_without_the_game(folder, name)) {
                written += ' ' + name;
            }
        }
        EXPECT_EQ(written, "") << "the game wrote into " << where << ", " << folder.path;
    }
}

}  // namespace
