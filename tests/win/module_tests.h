// The module tests and the dialog tests of the Windows test host.
#pragma once

#include "tests/support/check.h"

namespace sorv_wintest {

using sorv_test::check;

// Registration, definition, instances, script form, frames against the
// native engine's hashes. single_thread: keep frames on one thread.
void run_module_tests(const char* module_path, const char* expected_path, bool single_thread);

// The configuration dialog, driven through configProc on the real dialog
// manager; saves a screenshot of the open dialog as a BMP file.
void run_dialog_tests(const char* module_path, const char* screenshot_path);

// Start / run / end cycles and script round trips on frames of changing
// sizes; checks that memory and handles stay flat and reports the figures.
void run_soak_tests(const char* module_path, int cycles);

}  // namespace sorv_wintest
