// `sorv --version`.
#include "cli/version.h"

#include <cstring>

#include "engine/cpu.h"
#include "sorv_version.h"

namespace sorv_cli {

const char* version() { return sorv::kVersion; }

std::string version_text(const Options& o) {
    // A level is offered when the engine's own chooser, capped there, picks it:
    // the listing cannot disagree with what a run would use.
    const unsigned detected = sorv::detect_cpu_flags();
    std::string offered;
    for (const char* name : {"scalar", "sse2", "avx2", "avx512"}) {
        unsigned mask;
        sorv::KernelTable table;
        if (!sorv::cpu_mask_for_level(name, &mask)) continue;
        sorv::init_kernels(&table, detected & mask);
        if (std::strcmp(table.name, name) == 0) offered += std::string(offered.empty() ? "" : " ") + name;
    }
    std::string text = std::string("sorv ") + version() + "\n";
    text += "kernel levels on this processor: " + offered + "\n";
    text += std::string("kernel level used: ") + sorv::active_kernels().name;
    if (!o.cpu.empty()) text += " (--cpu " + o.cpu + ")";
    return text + "\n";
}

}  // namespace sorv_cli
