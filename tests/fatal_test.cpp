/*
 * Pins down what a FatalError carries when fatal or a failed check throws one. what() starts with
 * the caller's file, line and column and ends with the failure text, while failure() holds that
 * text alone. Each test provokes the throw, catches the error and takes its message apart, and a
 * passing check must throw nothing.
 */
#include "rules/fatal.hpp"

#include <gtest/gtest.h>

#include <source_location>
#include <string>

namespace {

TEST(Fatal, NamesTheFailureAndTheCallersPlaceInTheSource) {
    const std::source_location before = std::source_location::current();
    try {
        fatal("al_create_timer failed");  // two lines below `before`
    } catch (const FatalError& error) {
        const std::string expected =
            std::string(before.file_name()) + ':' + std::to_string(before.line() + 2) + ':';
        const std::string message = error.what();
        ASSERT_EQ(message.rfind(expected, 0), 0u) << message;
        // file:line:column: failure
        const std::size_t column_end = message.find(": ", expected.size());
        ASSERT_NE(column_end, std::string::npos) << message;
        EXPECT_GT(std::stoul(message.substr(expected.size(), column_end - expected.size())), 0u);
        EXPECT_EQ(message.substr(column_end + 2), "al_create_timer failed");
        EXPECT_EQ(error.failure(), "al_create_timer failed");
        // Leaves before the FAIL below, which is reached only when fatal comes back without
        // throwing.
        return;
    }
    FAIL() << "fatal returned";
}

TEST(Fatal, CheckPassesSilentlyAndFailsWithItsMessage) {
    EXPECT_NO_THROW(check(true, "never shown"));
    try {
        check(false, "grid position outside the 20 x 15 grid");
        FAIL() << "check(false) returned";
    } catch (const FatalError& error) {
        EXPECT_EQ(error.failure(), "grid position outside the 20 x 15 grid");
    }
}

TEST(Fatal, FileNamesAreRelativeToTheRepository) {
    try {
        check(false, "x");
    } catch (const FatalError& error) {
        EXPECT_EQ(std::string(error.what()).rfind("tests/fatal_test.cpp:", 0), 0u) << error.what();
    }
}

}  // namespace
