// How the window tests run the game under valgrind's memcheck: any invalid
// access ends the run with its own exit status, and every block lost for good
// (definitely, or reachable only through an interior pointer) is listed in an
// XML report, where memcheck_report.hpp tells the game's own from the graphics
// stack's. Known reports from the system's libraries are suppressed by name in
// valgrind.supp. Included by test files whose target defines
// PETALWING_VALGRIND and PETALWING_VALGRIND_SUPPRESSIONS.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "memcheck_report.hpp"
#include "temporary_folder.hpp"

inline constexpr int VALGRIND_ERROR_STATUS = 99;

// What memcheck found in one run, sorted for a test to judge.
struct MemcheckFindings {
    std::vector<MemcheckError> errors;        // invalid accesses and the like
    std::vector<MemcheckError> games_leaks;   // blocks the game lost
    std::vector<MemcheckError> system_leaks;  // blocks the graphics stack lost

    // Everything the game is to blame for, for a failure message.
    std::string blame() const {
        std::string text;
        for (const auto* list : {&errors, &games_leaks}) {
            for (const MemcheckError& error : *list) {
                text += describe(error) + '\n';
            }
        }
        return text;
    }
};

// One run of a program under memcheck, with its report in a folder of its
// own that goes with it.
class MemcheckRun {
public:
    MemcheckRun() : folder_("pwr-memcheck-") {}

    // The command line up to the program to check; that program comes next.
    // Indirectly lost blocks hang off a lost one, which is reported already.
    // Leaks do not count towards the exit status: the report is judged instead.
    std::vector<std::string> command() const {
        return {PETALWING_VALGRIND,
                // Quiet: the report goes to its file and nothing to stderr, so
                // a test can still read the game's own stderr.
                "-q", "--error-exitcode=" + std::to_string(VALGRIND_ERROR_STATUS),
                "--leak-check=full", "--show-leak-kinds=definite,possible",
                "--errors-for-leak-kinds=none", "--num-callers=40", "--xml=yes",
                "--xml-file=" + report_path(),
                std::string("--suppressions=") + PETALWING_VALGRIND_SUPPRESSIONS};
    }

    // Once the program has ended: what the report holds, judged for `program`
    // (the path the command ran it by). Throws if there is no report.
    MemcheckFindings findings(const std::string& program) const {
        std::ifstream file(report_path());
        if (!file) {
            throw std::runtime_error("memcheck wrote no report to " + report_path());
        }
        std::ostringstream xml;
        xml << file.rdbuf();
        const std::string binary = std::filesystem::canonical(program).string();
        MemcheckFindings findings;
        for (MemcheckError& error : memcheck_errors(xml.str())) {
            if (!error.is_leak()) {
                findings.errors.push_back(std::move(error));
            } else if (lost_by_the_game(error, binary)) {
                findings.games_leaks.push_back(std::move(error));
            } else {
                findings.system_leaks.push_back(std::move(error));
            }
        }
        return findings;
    }

private:
    std::string report_path() const { return (folder_ / "report.xml").string(); }

    TemporaryFolder folder_;
};
