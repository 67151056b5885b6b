// Pass/fail bookkeeping for the Windows test host: one line per check
// ("ok: ..." or "FAIL: ..."), counted by the test driver.
#pragma once

#include <cstdarg>
#include <cstdio>

namespace sorv_wintest {

struct Tally {
    int passed = 0, failed = 0;
};
inline Tally& tally() {
    static Tally t;
    return t;
}

// Prints the check with a printf-style description; returns the condition.
inline bool check(bool ok, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::printf("%s: ", ok ? "ok" : "FAIL");
    std::vprintf(format, args);
    std::printf("\n");
    std::fflush(stdout);
    va_end(args);
    (ok ? tally().passed : tally().failed) += 1;
    return ok;
}

}  // namespace sorv_wintest
