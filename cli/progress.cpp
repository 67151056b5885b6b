// Progress and summary lines.
#include "cli/progress.h"

#include <cstdio>

namespace sorv_cli {

void Progress::frame_done(int64_t frames) {
    if (!live_) return;
    const Clock::time_point now = Clock::now();
    // A few redraws a second: enough to look alive, cheap on a slow terminal.
    if (drawn_ && now - last_draw_ < std::chrono::milliseconds(250)) return;
    last_draw_ = now;
    drawn_ = true;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const double rate = seconds > 0 ? frames / seconds : 0;
    char line[160];
    // The estimate is shown only while frames <= total. Example: 300 of 1000 in 10 s gives 30
    // frames/s, 700 left, 23.3 s, shown as "0:23 left". Once the count passes the expected total,
    // the plain form is used.
    if (total_ > 0 && frames <= total_) {
        const int64_t left = total_ > frames ? total_ - frames : 0;
        const double eta = rate > 0 ? left / rate : 0;
        std::snprintf(line, sizeof line, "sorv: frame %lld of %lld, %.1f frames/s, %d:%02d left",
                      static_cast<long long>(frames), static_cast<long long>(total_), rate,
                      static_cast<int>(eta) / 60, static_cast<int>(eta) % 60);
    } else {
        std::snprintf(line, sizeof line, "sorv: frame %lld, %.1f frames/s", static_cast<long long>(frames), rate);
    }
    // \r returns to the start of the line and ESC [K erases the rest, so a shorter line leaves no
    // leftover characters.
    std::fprintf(stderr, "\r%s\033[K", line);
    std::fflush(stderr);
}

void Progress::clear() {
    // Only emits the escape when something was drawn, so a run without a live line writes none.
    if (drawn_) std::fprintf(stderr, "\r\033[K");
    drawn_ = false;
}

void Progress::finish(int64_t frames, const std::string& note) {
    clear();
    if (!summary_) return;
    // The rate covers the whole time since construction, setup included.
    const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
    std::fprintf(stderr, "sorv: %lld frame%s in %.2f s (%.1f frames/s)%s%s\n", static_cast<long long>(frames),
                 frames == 1 ? "" : "s", seconds, seconds > 0 ? frames / seconds : 0.0, note.empty() ? "" : "; ",
                 note.c_str());
}

}  // namespace sorv_cli
