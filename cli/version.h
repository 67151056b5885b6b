// What `sorv --version` prints: the release, the kernel levels this processor
// offers, and the one filtering will use.
#pragma once

#include <string>

#include "cli/options.h"

namespace sorv_cli {

// The release, as CMake's project() states it.
const char* version();

// Call after apply_cpu_level(), so that a --cpu cap shows in the level used.
std::string version_text(const Options& options);

}  // namespace sorv_cli
