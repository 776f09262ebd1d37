#include "fatal.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <source_location>
#include <string>

#include "main.hpp"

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

TEST(VersionMessage, SpellsOutBothVersionsFieldByField) {
    struct Case {
        const char* name;
        std::uint32_t system_version;
        const char* expected;
    };
    const Case cases[] = {
        {"newer revision", 0x05020800,
         "The system Allegro version (5.2.8.0) does not match the version of this binding "
         "(5.2.6.1)"},
        {"older minor, all fields distinct", 0x05010c03,
         "The system Allegro version (5.1.12.3) does not match the version of this binding "
         "(5.2.6.1)"},
        {"fields of 255", 0xffffffff,
         "The system Allegro version (255.255.255.255) does not match the version of this "
         "binding (5.2.6.1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(version_mismatch_message(c.system_version), c.expected);
    }
}

}  // namespace
