// How the window tests run the game under valgrind's memcheck: any invalid
// access, and any block lost for good (definitely, or reachable only through
// an interior pointer), ends the run with its own exit status. What the
// graphics stack below the game loses is suppressed by name in valgrind.supp.
// Included by test files whose target defines PETALWING_VALGRIND and
// PETALWING_VALGRIND_SUPPRESSIONS.
#pragma once

#include <string>
#include <vector>

inline constexpr int VALGRIND_ERROR_STATUS = 99;

// The command line up to the program to check; that program comes next.
// Indirectly lost blocks hang off a lost one, which is reported already.
inline std::vector<std::string> memcheck_command() {
    return {PETALWING_VALGRIND,
            // Quiet: nothing on stderr unless memcheck finds something, so a
            // test can still read the game's own stderr.
            "-q", "--error-exitcode=" + std::to_string(VALGRIND_ERROR_STATUS), "--leak-check=full",
            "--show-leak-kinds=definite,possible", "--errors-for-leak-kinds=definite,possible",
            "--num-callers=40", std::string("--suppressions=") + PETALWING_VALGRIND_SUPPRESSIONS};
}
