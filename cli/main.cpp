// sorv: the engine on raw frames from the command line.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <string>

#include "cli/failure.h"
#include "cli/frame_filter.h"
#include "cli/options.h"
#include "cli/pipeline.h"
#include "cli/progress.h"
#include "cli/raw_io.h"

using namespace sorv_cli;

namespace {

int run(const Options& o, Progress& progress) {
    apply_cpu_level(o);
    RawReader source(STDIN_FILENO, o.width, o.height);
    RawWriter sink(STDOUT_FILENO);
    FrameFilter filter(o, o.width, o.height);
    const int64_t frames = run_pipeline(
        source, [&](Item* item) { filter.filter(item->pixels.data()); }, sink,
        [&](int64_t n) { progress.frame_done(n); });
    progress.finish(frames);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // A closed pipe is reported as a write error, not a silent death.
    std::signal(SIGPIPE, SIG_IGN);
    Options o;
    std::unique_ptr<Progress> progress;
    try {
        std::string help;
        if (!parse_options(argc, argv, &o, &help)) {
            std::fputs(help.c_str(), stdout);
            return 0;
        }
        progress = std::make_unique<Progress>(isatty(STDERR_FILENO) != 0, true);
        return run(o, *progress);
    } catch (const Failure& f) {
        if (progress) progress->clear();
        std::fprintf(stderr, "sorv: %s\n", f.what());
        return f.status;
    } catch (const std::bad_alloc&) {
        if (progress) progress->clear();
        std::fprintf(stderr, "sorv: out of memory\n");
        return kExitFailure;
    }
}
