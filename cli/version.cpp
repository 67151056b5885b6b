// `sorv --version`.
#include "cli/version.h"

#include <cstring>

#include "engine/cpu_level.h"
#include "sorv_version.h"

namespace sorv_cli {

const char* version() { return sorv::kVersion; }

std::string version_text(const Options& o) {
    // A level is offered when the engine's own chooser, capped there, picks it:
    // the listing cannot disagree with what a run would use.
    const unsigned detected = sorv::detect_cpu_flags();
    std::string offered;
    for (const sorv::CpuLevel& level : sorv::kCpuLevels)
        if (std::strcmp(sorv::level_name_for(detected & level.mask), level.name) == 0)
            offered += std::string(offered.empty() ? "" : " ") + level.name;
    std::string text = std::string("sorv ") + version() + "\n";
    text += "kernel levels on this processor: " + offered + "\n";
    text += std::string("kernel level used: ") + sorv::active_level_name();
    if (!o.cpu.empty()) text += " (--cpu " + o.cpu + ")";
    return text + "\n";
}

}  // namespace sorv_cli
