#include "web/step_clock.hpp"

#include <algorithm>
#include <cmath>

namespace {

constexpr double STEPS_PER_MS = 60.0 / 1000.0;

}  // namespace

std::uint64_t StepClock::advance(double now_ms) {
    if (!running_) {
        running_ = true;
        base_ms_ = now_ms - played_ms_;
        last_frame_ms_ = now_ms;
    }
    now_ms = std::max(now_ms, last_frame_ms_);
    const double gap_ms = now_ms - last_frame_ms_;
    if (gap_ms > MAX_FRAME_GAP_MS) {
        base_ms_ += gap_ms - MAX_FRAME_GAP_MS;
    }
    last_frame_ms_ = now_ms;
    played_ms_ = now_ms - base_ms_;
    // Step n falls due at (n - 1/4) / 60 s of play, a quarter of a step
    // before the end of its sixtieth of a second. Frames at 30, 60 or 120 Hz
    // then all fall a quarter of a step (4 ms) away from every step's time, so
    // the small jitter in the browser's frame times cannot push a step into
    // the next frame (one frame with no step, then one with two). Counting
    // from the start of play rather than frame by frame keeps the count exact
    // however long it runs; a rounding in the hold arithmetic is never let to
    // take a step back.
    const auto due = static_cast<std::uint64_t>(std::floor((played_ms_ * STEPS_PER_MS) + 0.25));
    const std::uint64_t new_steps = due > steps_ ? due - steps_ : 0;
    steps_ += new_steps;
    return new_steps;
}
