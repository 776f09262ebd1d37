#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "web/step_clock.hpp"

namespace {

// The steps each frame of a run at `hertz` reports, starting at `start_ms`,
// the first frame included; `jitter_ms(k)` moves frame k off its beat.
template <class Jitter>
std::vector<std::uint64_t> run(StepClock& clock, double start_ms, double hertz, int frames,
                               Jitter jitter_ms) {
    std::vector<std::uint64_t> steps;
    steps.reserve(static_cast<std::size_t>(frames));
    for (int k = 0; k < frames; ++k) {
        steps.push_back(clock.advance(start_ms + k * 1000.0 / hertz + jitter_ms(k)));
    }
    return steps;
}

std::vector<std::uint64_t> run(StepClock& clock, double start_ms, double hertz, int frames) {
    return run(clock, start_ms, hertz, frames, [](int) { return 0.0; });
}

TEST(StepClock, SixtyStepsEachSecondWhateverTheRefreshRate) {
    struct Case {
        const char* name;
        double hertz;
        // The steps of frames 1, 2, ... (frame 0 starts play and has none),
        // repeating.
        std::vector<std::uint64_t> pattern;
    };
    const Case cases[] = {
        {"30 Hz", 30.0, {2}},  {"60 Hz", 60.0, {1}}, {"120 Hz", 120.0, {0, 1}},
        {"144 Hz", 144.0, {}}, {"75 Hz", 75.0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StepClock clock;
        // Ten seconds of play: frame 0 at 0 s, the last at 10 s.
        const int frames = static_cast<int>(c.hertz * 10.0) + 1;
        const std::vector<std::uint64_t> steps = run(clock, 86'400'000.25, c.hertz, frames);
        EXPECT_EQ(steps.front(), 0u);
        EXPECT_EQ(clock.steps(), 600u);
        for (std::size_t k = 1; k < steps.size(); ++k) {
            // Never more than one step's catching up beyond the frame's share.
            EXPECT_LE(steps[k], 60.0 / c.hertz + 1.0) << "frame " << k;
            if (!c.pattern.empty()) {
                EXPECT_EQ(steps[k], c.pattern[(k - 1) % c.pattern.size()]) << "frame " << k;
            }
        }
    }
}

TEST(StepClock, FrameTimesOffTheirBeatStillStepOncePerFrameAtSixtyHertz) {
    StepClock clock;
    // Up to 3.5 ms early or late, in a fixed irregular order.
    const double offsets[] = {0.0, 3.4, -3.5, 1.5, -2.5, 3.5, -3.1, 0.7};
    const std::vector<std::uint64_t> steps =
        run(clock, 5000.0, 60.0, 601, [&](int k) { return k == 0 ? 0.0 : offsets[k % 8]; });
    for (std::size_t k = 1; k < steps.size(); ++k) {
        EXPECT_EQ(steps[k], 1u) << "frame " << k;
    }
    EXPECT_EQ(clock.steps(), 600u);
}

TEST(StepClock, AHoldResumesWhereItStoppedWithoutTheHeldTime) {
    StepClock clock;
    run(clock, 0.0, 60.0, 61);
    ASSERT_EQ(clock.steps(), 60u);
    clock.hold();
    // Shown again an hour later: the first frame back adds nothing, and play
    // goes on one step a frame from there.
    const double back_ms = 3'600'000.0;
    const std::vector<std::uint64_t> steps = run(clock, back_ms, 60.0, 61);
    EXPECT_EQ(steps.front(), 0u);
    for (std::size_t k = 1; k < steps.size(); ++k) {
        EXPECT_EQ(steps[k], 1u) << "frame " << k;
    }
    EXPECT_EQ(clock.steps(), 120u);
}

TEST(StepClock, ALongGapBetweenVisibleFramesCountsOneSecondAtMost) {
    struct Case {
        const char* name;
        double gap_ms;
        std::uint64_t steps;
    };
    const Case cases[] = {
        {"half a second", 500.0, 30},
        {"exactly the longest", StepClock::MAX_FRAME_GAP_MS, 60},
        {"a few seconds", 4000.0, 60},
        {"a night", 8.0 * 3'600'000.0, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StepClock clock;
        run(clock, 0.0, 60.0, 61);
        ASSERT_EQ(clock.steps(), 60u);
        EXPECT_EQ(clock.advance(1000.0 + c.gap_ms), c.steps);
        // And on from there at one step a frame.
        EXPECT_EQ(clock.advance(1000.0 + c.gap_ms + 1000.0 / 60.0), 1u);
    }
}

TEST(StepClock, AFrameTimeBeforeTheLastAddsNothing) {
    StepClock clock;
    run(clock, 100.0, 60.0, 61);
    const std::uint64_t before = clock.steps();
    EXPECT_EQ(clock.advance(50.0), 0u);
    EXPECT_EQ(clock.steps(), before);
    // Nor is the time that went backwards owed later.
    EXPECT_EQ(clock.advance(1100.0 + 1000.0 / 60.0), 1u);
}

}  // namespace
