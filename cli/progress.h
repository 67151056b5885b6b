// The progress line (standard error, terminals only) and the closing summary.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace sorv_cli {

class Progress {
public:
    // live: redraw a progress line; summary: print the closing line.
    Progress(bool live, bool summary) : live_(live), summary_(summary), start_(Clock::now()) {}
    // Frames expected (-1: unknown); may be set once the input is open.
    void set_total(int64_t total) { total_ = total; }
    // Called after each frame written, from one thread at a time.
    void frame_done(int64_t frames);
    // Clears the progress line and prints "N frames in T s (R frames/s)",
    // then "; " and the note when there is one.
    void finish(int64_t frames, const std::string& note = "");
    // Clears the progress line before an error message.
    void clear();

private:
    using Clock = std::chrono::steady_clock;
    bool live_, summary_;
    Clock::time_point start_, last_draw_{};
    int64_t total_ = -1;
    bool drawn_ = false;
};

}  // namespace sorv_cli
