// The page's game clock: turns the times of the browser's animation frames
// into the number of game steps due, 60 to each second of play. Standard
// library only, so it is tested natively like the rules.
#pragma once

#include <cstdint>

// Play time runs while the page runs frames and stands still while it is
// hidden. Each frame asks how many steps became due since the last one; they
// are run in order, none skipped, before the frame is drawn. Times are in
// milliseconds on the browser's frame clock (the animation frame timestamps).
class StepClock {
public:
    // The longest stretch of play one frame accounts for. A visible page
    // normally runs a frame every few milliseconds; a gap longer than this
    // means the page itself was stopped (a frozen tab, a debugger, a machine
    // that slept with the tab in front), a time no player spent playing.
    // Counting it in full would fly the craft blind through a burst of
    // minutes of steps on the first frame back. Beyond this the gap counts as
    // a hold, as if the page had been hidden: the steps of this much time are
    // run, in order, and the game goes on from there. Frames are dropped,
    // steps never: each step the player could have seen is still stepped.
    static constexpr double MAX_FRAME_GAP_MS = 1000.0;

    // The steps due at the frame of time `now_ms`. The first frame after
    // construction or after hold() starts play (or resumes it) without adding
    // time. A frame time earlier than the last counts as the same time.
    std::uint64_t advance(double now_ms);

    // The page is hidden: play time stops at the last frame's, and the next
    // frame resumes from it, so that no step of the hidden time is run.
    void hold() noexcept { running_ = false; }

    // All steps due so far, for tests.
    std::uint64_t steps() const noexcept { return steps_; }

private:
    bool running_ = false;
    // Play time is now_ms - base_ms_; moved forward by every hold and gap.
    double base_ms_ = 0.0;
    double last_frame_ms_ = 0.0;
    double played_ms_ = 0.0;
    std::uint64_t steps_ = 0;
};
