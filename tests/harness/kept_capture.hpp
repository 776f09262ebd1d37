// Where a test keeps a capture worth a look, and how it says so in a failure
// message: a file in PETALWING_CAPTURE_DIR named after the running test (its
// parameter included), and the playfield and status column as the screen
// reader read them. Included by test files whose target defines
// PETALWING_CAPTURE_DIR.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "capture.hpp"
#include "screen_cells.hpp"

// "<dir>/Suite.Test.what.ppm", with a parameterised test's '/' and any
// space or colon (a run's label) made '_'.
inline std::string capture_path(const std::string& what) {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + '.' + test->name() + '.' + what;
    for (char& c : name) {
        c = c == '/' || c == ' ' || c == ':' ? '_' : c;
    }
    return std::string(PETALWING_CAPTURE_DIR) + '/' + name + ".ppm";
}

// Saves `shot` under `what` and describes it, for a failure message.
inline std::string keep_capture(const Capture& shot, const std::string& what) {
    const std::string path = capture_path(what);
    shot.save_ppm(path);
    return "capture in " + path + ", playfield:" + playfield_picture(shot) + "\nstatus: \"" +
           status_text(shot) + '"';
}
