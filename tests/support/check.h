// Pass/fail bookkeeping for the test programs that are not GoogleTest ones
// (the Windows test host, the frei0r host): one line per check, "ok: ..." or
// "FAIL: ...", which tests/win/run_win_tests.py counts, and a closing summary.
#pragma once

#include <cstdarg>
#include <cstdio>

namespace sorv_test {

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

// Prints "WHAT: N passed, M failed"; the exit status: 0 only when checks ran
// and none failed.
inline int report(const char* what) {
    std::printf("%s: %d passed, %d failed\n", what, tally().passed, tally().failed);
    return tally().failed == 0 && tally().passed > 0 ? 0 : 1;
}

}  // namespace sorv_test
