// The Windows test host: loads the built sorv.vdf and plays the host.
//   sorv_testhost MODULE --module EXPECTED_HASHES [--single-thread]
//   sorv_testhost MODULE --dialog SCREENSHOT.bmp
//   sorv_testhost MODULE --soak CYCLES
// Prints one line per check and a closing "sorv_testhost: N passed, M failed"; exit 1 on a failure.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tests/win/module_tests.h"

int main(int argc, char** argv) {
    using namespace sorv_wintest;
    if (argc >= 4 && std::strcmp(argv[2], "--module") == 0) {
        const bool single = argc >= 5 && std::strcmp(argv[4], "--single-thread") == 0;
        run_module_tests(argv[1], argv[3], single);
    } else if (argc >= 4 && std::strcmp(argv[2], "--dialog") == 0) {
        run_dialog_tests(argv[1], argv[3]);
    } else if (argc >= 4 && std::strcmp(argv[2], "--soak") == 0) {
        run_soak_tests(argv[1], std::atoi(argv[3]));
    } else {
        std::fprintf(stderr,
                     "usage: sorv_testhost MODULE --module EXPECTED [--single-thread]\n"
                     "       sorv_testhost MODULE --dialog SCREENSHOT.bmp\n"
                     "       sorv_testhost MODULE --soak CYCLES\n");
        return 2;
    }
    return sorv_test::report("sorv_testhost");
}
