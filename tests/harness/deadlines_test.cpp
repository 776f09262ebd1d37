#include "deadlines.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

using deadlines::Milliseconds;

// The values tried, each with the scale it must give or nothing where it must
// be refused; timeout_scale_test.cmake holds CTest to the same rows.
struct ScaleCase {
    const char* given = nullptr;  // PWR_TIMEOUT_SCALE unset
    std::optional<double> scale;
};
const ScaleCase SCALE_CASES[] = {
    {nullptr, 1.0},
    {"", 1.0},
    {"1", 1.0},
    {"2.5", 2.5},
    {"0.125", 0.125},
    {"007.5", 7.5},
    {".5", 0.5},
    {"5.", 5.0},
    {"0.1", 0.1},
    {"1000", 1000.0},
    {"1000.000", 1000.0},
    {"0.0999", std::nullopt},
    {"0.0001", std::nullopt},
    {"1000.001", std::nullopt},
    {"1000.0000001", std::nullopt},
    {"0", std::nullopt},
    {"-1", std::nullopt},
    {"garbage", std::nullopt},
    {"1e9", std::nullopt},
    {"1000000000", std::nullopt},
    {"99999999999999999999999", std::nullopt},
    {"nan", std::nullopt},
    {"inf", std::nullopt},
    {".", std::nullopt},
    {"1.2.3", std::nullopt},
    {" 2", std::nullopt},
};

// A regular expression that matches `text` as it stands: every point is
// taken literally (the values tried hold no other special character).
std::string literally(const std::string& text) {
    std::string pattern;
    for (const char c : text) {
        pattern += c == '.' ? std::string("[.]") : std::string(1, c);
    }
    return pattern;
}

std::string shown(const char* given) {
    return given == nullptr ? std::string("unset") : '"' + std::string(given) + '"';
}

TEST(TimeoutScale, AcceptsDecimalNumbersFromATenthToAThousandOnly) {
    for (const ScaleCase& c : SCALE_CASES) {
        SCOPED_TRACE(shown(c.given));
        EXPECT_EQ(deadlines::parse_timeout_scale(c.given), c.scale);
    }
}

// The program reads the variable itself: an accepted value is its scale, a
// refused one ends it with status 2 and the line CTest gives for it too.
TEST(TimeoutScaleDeathTest, ARefusedValueStopsTheProgramWithCTestsWords) {
    const char* before = std::getenv("PWR_TIMEOUT_SCALE");
    const std::optional<std::string> saved =
        before == nullptr ? std::nullopt : std::optional<std::string>(before);
    for (const ScaleCase& c : SCALE_CASES) {
        SCOPED_TRACE(shown(c.given));
        if (c.given == nullptr) {
            unsetenv("PWR_TIMEOUT_SCALE");
        } else {
            setenv("PWR_TIMEOUT_SCALE", c.given, 1);
        }
        if (c.scale) {
            EXPECT_EQ(deadlines::read_timeout_scale(), *c.scale);
        } else {
            const std::string line = "PWR_TIMEOUT_SCALE=\"" + std::string(c.given) +
                                     "\" is not a decimal number from 0.1 to 1000";
            EXPECT_EXIT((void)deadlines::read_timeout_scale(), testing::ExitedWithCode(2),
                        literally(line));
        }
    }
    if (saved) {
        setenv("PWR_TIMEOUT_SCALE", saved->c_str(), 1);
    } else {
        unsetenv("PWR_TIMEOUT_SCALE");
    }
}

// Whatever is scaled, the deadline lies ahead of now on the tests' clock and
// fits the int of milliseconds that poll() takes, twice over.
TEST(TimeoutScale, ScaledDeadlinesNeverOverflow) {
    constexpr Milliseconds LONGEST = deadlines::LONGEST_DEADLINE;
    struct Case {
        const char* name;
        Milliseconds base;
        double scale;
        Milliseconds scaled;
    };
    const Case cases[] = {
        {"a show wait at the smallest scale", Milliseconds{30000}, 0.1, Milliseconds{3000}},
        {"rounded to the nearest millisecond", Milliseconds{7}, 0.125, Milliseconds{1}},
        {"a build wait at the largest scale", Milliseconds{60000}, 1000.0, Milliseconds{60000000}},
        {"the longest wait at the largest scale", Milliseconds{180000}, 1000.0,
         Milliseconds{180000000}},
        {"a week's worth held to a week", LONGEST, 1000.0, LONGEST},
        {"the longest count there is", Milliseconds::max(), 1.0, LONGEST},
        {"the longest count there is, scaled up", Milliseconds::max(), 1000.0, LONGEST},
        {"a scale that is not a number", Milliseconds{60000}, std::nan(""), LONGEST},
        {"no time at all", Milliseconds{0}, 1000.0, Milliseconds{0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Milliseconds scaled = deadlines::scaled_by(c.base, c.scale);
        EXPECT_EQ(scaled, c.scaled);
        const auto now = std::chrono::steady_clock::now();
        EXPECT_GE(now + scaled, now);
        EXPECT_LE((scaled + scaled).count(), INT_MAX);
    }
}

}  // namespace
