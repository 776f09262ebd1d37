// What a player's own Allegro configuration file cannot do to the game: it
// reads and writes no files, so even with Allegro's trace turned on there, the
// game leaves its working folder as it found it and writes nothing to stderr.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "running_game.hpp"
#include "temporary_home.hpp"
#include "x11_harness.hpp"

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

TEST(AllegroConfig, TraceAskedForWritesNoLogFileAndNothingToStderr) {
    const TemporaryHome home("[trace]\nlevel = debug\n");
    const WorkingFolder here(home.folder());
    XvfbServer server;
    XConnection x(server.display_name());
    GameProcess game(PETALWING_BINARY, server.display_name());

    const std::optional<Window> window = x.wait_for_window(TITLE, WINDOW_TIMEOUT);
    ASSERT_TRUE(window) << "no viewable window titled " << TITLE
                        << "; game stderr: " << game.stderr_text();
    ASSERT_NO_FATAL_FAILURE(expect_still_running(game, RUN_TIME));
    expect_clean_close(x, *window, game);

    std::string written;
    for (const auto& entry : std::filesystem::directory_iterator(home.folder())) {
        if (entry.path().filename() != ".allegro5rc") {
            written += ' ' + entry.path().filename().string();
        }
    }
    EXPECT_EQ(written, "") << "the game wrote into its working folder";
}

}  // namespace
