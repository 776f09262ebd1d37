// The game as unpacked or installed from its package, run on a private Xvfb:
// its window opens, a maze is built, the arrow keys move the craft and the
// close request ends it cleanly. This program itself is built for the build
// machine, with the tests' harness (tests/harness). The arm64 tree runs it with
// PETALWING_ARM64_BINARY and PETALWING_QEMU in its environment, to play the
// arm64 game under qemu-user; with PETALWING_EXPECTED_ARCH=amd64 (the default
// is arm64) it plays the amd64 game PETALWING_ARM64_BINARY names directly, no
// qemu, as scripts/test-debian13 does with each installed package.
// Under qemu the game's first seconds are much slower than natively, so the
// waits here are generous and nothing judges its pace.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "deadlines.hpp"
#include "game_process.hpp"
#include "running_game.hpp"
#include "screen_cells.hpp"
#include "watched_game.hpp"
#include "x_connection.hpp"
#include "xvfb_server.hpp"

namespace {

// ELF's e_machine for 64-bit ARM and for x86-64.
constexpr std::uint16_t EM_AARCH64_MACHINE = 183;
constexpr std::uint16_t EM_X86_64_MACHINE = 62;

std::string from_environment(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? "" : value;
}

// The e_machine field of an ELF file, little-endian as on both machines;
// nothing if the file is not ELF.
std::optional<std::uint16_t> elf_machine(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::vector<char> head(20);
    if (!file.read(head.data(), static_cast<std::streamsize>(head.size())) || head[0] != 0x7f ||
        head[1] != 'E' || head[2] != 'L' || head[3] != 'F') {
        return std::nullopt;
    }
    // Bytes, whatever the signedness of char where this test is built.
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(head[i]); };
    return static_cast<std::uint16_t>(byte(18) | (byte(19) << 8u));
}

TEST(PackagedGame, ItsWindowOpensTheMazeIsBuiltTheArrowsFlyAndCloseEndsIt) {
    const std::string binary = from_environment("PETALWING_ARM64_BINARY");
    const std::string arch = from_environment("PETALWING_EXPECTED_ARCH");
    const bool arm64 = arch.empty() || arch == "arm64";
    ASSERT_TRUE(arm64 || arch == "amd64")
        << "PETALWING_EXPECTED_ARCH=" << arch << " is neither arm64 nor amd64";
    ASSERT_FALSE(binary.empty()) << "PETALWING_ARM64_BINARY names no game";
    // The package's own binary, not the build machine's game by mistake.
    ASSERT_EQ(elf_machine(binary), arm64 ? EM_AARCH64_MACHINE : EM_X86_64_MACHINE)
        << binary << " is no " << (arm64 ? "arm64" : "amd64") << " program";

    std::vector<std::string> command{binary};
    if (arm64) {
        const std::string qemu = from_environment("PETALWING_QEMU");
        ASSERT_FALSE(qemu.empty()) << "PETALWING_QEMU names no qemu-aarch64";
        // -L /: the arm64 loader and libraries where multiarch installed them.
        command = {qemu, "-L", "/", binary};
    }

    const XvfbServer server;
    const XConnection x(server.display_name());
    GameProcess game(command, server.display_name());

    const std::optional<Window> window = game_window(x, game, QEMU_WINDOW_TIMEOUT);
    ASSERT_TRUE(window);
    EXPECT_EQ(x.size(*window), SCREEN_SIZE);

    const WatchedGame watched(x, *window, game);
    const std::optional<FinishedMaze> maze = wait_for_maze(watched, QEMU_BUILD_TIMEOUT);
    ASSERT_TRUE(maze);
    ASSERT_NO_FATAL_FAILURE(expect_two_moves_towards_the_goal(watched, *maze, QEMU_SHOW_TIMEOUT));
    expect_clean_close(x, *window, game, QEMU_CLOSE_TIMEOUT);
}

}  // namespace
